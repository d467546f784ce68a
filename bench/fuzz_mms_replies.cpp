// libFuzzer target: arbitrary server bytes, cut into reads anywhere, given
// to the MMS reply handler in each stage a reply can be awaited in.  Every
// input must end without a crash, a read or write past a buffer, or
// undefined behaviour.
//
// Input: byte 0 chooses the stage, byte 1 the authentication kind and NTLM
// round, bytes 2 and 3 the read sizes; the rest are the server's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/fuzz_seeds.h"
#include "core/task_table.h"
#include "streaming/wm/mms_session.h"

namespace {

// The header and data stages walk the command messages among packets of
// 8-byte prefix and length, as the real ones do.
class PassStages : public kv::MmsStageHandlers {
public:
    void HeaderBytes(kv::MmsSession& s, const uint8_t* d, size_t total) override {
        Pass(s, d, total);
    }
    void DataBytes(kv::MmsSession& s, const uint8_t* d, size_t total) override {
        Pass(s, d, total);
    }

private:
    static void Pass(kv::MmsSession& s, const uint8_t* d, size_t total) {
        size_t p = 0;
        while (p < total) {
            const kv::MmsCommandResult r = s.DataCommand(d, total, p);
            if (r.Step == kv::MmsCommandStep::Continue) {
                p = r.Next;
                continue;
            }
            if (r.Step != kv::MmsCommandStep::NotCommand)
                return;
            if (total - p < 8) {
                s.KeepRemainder(d + p, total - p);
                return;
            }
            const size_t length = size_t{d[p + 6]} | size_t{d[p + 7]} << 8;
            if (length < 8)
                return;
            if (p + length > total) {
                s.KeepRemainder(d + p, total - p);
                return;
            }
            p += length;
        }
    }
};

const char* const kStages[] = {"01", "18", "02", "05", "1A", "15", "33", "07", "98", "99"};
constexpr size_t kStageCount = sizeof kStages / sizeof kStages[0];

struct World {
    World() {
        kv::DownTaskInfo task;
        task.Url = "mms://127.0.0.1/x.asf";
        task.ZibsQuan = 1;
        task.ZibDownLogs.resize(1);
        thread.TaskIndex = kv::g_DownTaskInfo.Append(std::move(task));
        thread.ConnIndex = 1;
        thread.TaskLock = std::make_shared<kv::CoreCriticalSection>();
    }
    kv::TVuskThread thread;
    PassStages stages;
};

// With KV_FUZZ_SEED_DIR set, writes seeds there: a report for each
// handshake stage, and packets with a ping and the end of the stream.
void WriteSeeds() {
    const char* dir = std::getenv("KV_FUZZ_SEED_DIR");
    if (dir == nullptr)
        return;
    auto report = [](uint8_t id, uint32_t result, size_t fields) {
        std::string m = {1, 0, 0, 0, '\xCE', '\xFA', '\x0B', '\xB0'};
        const auto length = static_cast<uint32_t>(20 + 4 + fields);
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<char>(length >> (8 * i)));
        m += "MMS ";
        m += std::string(20, '\0');
        m += std::string{static_cast<char>(id), 0, 4, 0};
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<char>(result >> (8 * i)));
        return m + std::string(fields, '\0');
    };
    const struct {
        uint8_t stage;
        uint8_t id;
        size_t fields;
    } seeds[] = {{0, 0x01, 96}, {1, 0x15, 36},  {2, 0x02, 44}, {2, 0x03, 4},  {3, 0x06, 108},
                 {3, 0x1A, 8},  {4, 0x06, 108}, {6, 0x21, 4},  {7, 0x05, 28}, {8, 0x20, 4}};
    int n = 0;
    for (const auto& s : seeds) {
        kv::fuzz::WriteSeed(dir, "report" + std::to_string(n++),
                            std::string{static_cast<char>(s.stage), 1, 0, 0} +
                                report(s.id, 0, s.fields));
    }
    std::string packets;
    for (int i = 0; i < 3; ++i)
        packets += std::string{static_cast<char>(i), 0, 0, 0, 0, 0, 40, 0} + std::string(32, 'd');
    kv::fuzz::WriteSeed(dir, "data",
                        std::string{9, 0, 30, 50} + packets + report(0x1B, 0, 4) + packets +
                            report(0x1E, 0, 4) + report(0x20, 0, 4));
    kv::fuzz::WriteSeed(dir, "late-switch",
                        std::string{7, 0, 0, 0} + report(0x21, 0, 4) + report(0x05, 0, 28) +
                            packets);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < 4)
        return 0;
    kv::TVuskThread& thread = world->thread;
    kv::MmsSession session(thread, world->stages);
    thread.SetStage(kStages[data[0] % kStageCount]);
    session.AuthKind = data[1] & 3;
    session.NtlmRound = (data[1] >> 2) & 3;
    kv::SetConnState(thread.Conn(), kv::CONN_STATE_RUNNING);
    const size_t cuts[] = {size_t{data[2]} * 64 + 1, size_t{data[3]} * 64 + 1};
    data += 4;
    size -= 4;
    for (size_t i = 0; size > 0; ++i) {
        const size_t n = std::min(size, cuts[i % 2]);
        session.HandleRead(data, n);
        if (kv::GetConnState(thread.Conn()) != kv::CONN_STATE_RUNNING)
            kv::SetConnState(thread.Conn(), kv::CONN_STATE_RUNNING);
        data += n;
        size -= n;
    }
    return 0;
}
