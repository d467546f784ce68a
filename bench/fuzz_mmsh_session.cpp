// libFuzzer target: arbitrary server bytes, cut into reads anywhere, given
// to the MMS-over-HTTP data handler (MmshSocketDataAvailable's stages "50",
// "30" and "99") as the answer to the describe request, to the play
// request, or behind a valid play answer's header chunk (the data stage,
// the partial file in a temporary folder).  Every input must end without a
// crash, a read or write past a buffer, or undefined behaviour.
//
// Input: byte 0 chooses the answer and the start mode; byte 1 the packet
// size of the valid header (x 16 + 16); bytes 2 and 3 the read sizes; the
// rest are the server's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/fuzz_cut_reads.h"
#include "bench/fuzz_seeds.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "streaming/wm/mmsh_session.h"

namespace {

void Le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// The smallest whole ASF header: Header Object, File Properties Object and
// the Data Object's 50 bytes.
std::string AsfHeader(uint32_t packetSize, bool live) {
    static const char kHeaderGuid[] =
        "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
    static const char kFilePropertiesGuid[] =
        "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65";
    static const char kDataGuid[] =
        "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
    std::string fp(kFilePropertiesGuid, 16);
    Le(fp, 104, 8);
    fp += std::string(16, '\x11');    // file id
    Le(fp, 0, 8);                     // file size
    Le(fp, 0, 8);                     // creation date
    Le(fp, live ? UINT64_MAX : 8, 8); // data packets
    Le(fp, 0, 8);                     // play duration
    Le(fp, 0, 8);                     // send duration
    Le(fp, 0, 8);                     // preroll
    Le(fp, live ? 9 : 2, 4);          // flags
    Le(fp, packetSize, 4);
    Le(fp, packetSize, 4);
    Le(fp, 100000, 4);
    std::string header(kHeaderGuid, 16);
    Le(header, 30 + fp.size(), 8);
    Le(header, 1, 4);
    header += std::string{1, 2};
    header += fp;
    header += std::string(kDataGuid, 16);
    Le(header, 50, 8);
    header += std::string(16, '\x11');
    Le(header, 0, 8);
    header += std::string{1, 1};
    return header;
}

std::string Chunk(char type, const std::string& payload) {
    std::string body = type == 'H' || type == 'D' ? std::string(8, '\0') + payload : payload;
    std::string chunk = {'$', type};
    Le(chunk, body.size(), 2);
    return chunk + body;
}

std::string PlayAnswer(uint32_t packetSize, bool live) {
    return std::string("HTTP/1.0 200 OK\r\n") + (live ? "Pragma: features=\"broadcast\"\r\n" : "") +
           "\r\n" + Chunk('H', AsfHeader(packetSize, live));
}

struct World {
    World() {
        char pattern[] = "/tmp/kvfuzzmmshXXXXXX";
        dir = mkdtemp(pattern);
        kv::DownTaskInfo task;
        task.ZibsQuan = 1;
        task.ZibDownLogs.resize(1);
        task.ProtocolType = kv::URL_PROTO_HTTP;
        task.MmsHttpStream = 1;
        thread.TaskIndex = kv::g_DownTaskInfo.Append(std::move(task));
        thread.ConnIndex = 1;
        thread.TaskLock = std::make_shared<kv::CoreCriticalSection>();
        kv::Canceldiskspacemonitor = 1;
    }
    std::string dir;
    kv::TVuskThread thread;
};

void ResetTask(World& w, bool describe) {
    kv::DownTaskInfo& t = w.thread.Task();
    t.FileStream.reset();
    t.LocalFile = w.dir + "/rec.asf";
    t.FileName = "rec.asf";
    t.DownToPath = w.dir + "/";
    t.EditStream().MmshHeaderFetched = describe ? 0 : 1;
    t.LiveStream = 0;
    t.EditStream().MmsHeaderLength = t.EditStream().MmsPacketCount = t.EditStream().MmsPacketSize =
        t.RecvPackets = 0;
    t.Size = t.RecvTotalBytes = t.CreatedFileSize = 0;
    t.EditStream().MultiStreams.clear();
    t.EditStream().MultiStreamCount = 0;
    t.ZibDownRanges.clear();
    t.RangeCount = 0;
    w.thread.Conn().RangeIndex = 0;
}

// With KV_FUZZ_SEED_DIR set, writes seeds there: a describe answer, a play
// answer with packets, and a broadcast ending in the end chunk.
void WriteSeeds() {
    const char* dir = std::getenv("KV_FUZZ_SEED_DIR");
    if (dir == nullptr)
        return;
    const std::string header = Chunk('H', AsfHeader(256, false));
    kv::fuzz::WriteSeed(dir, "describe",
                        std::string{1, 15, 4, 1} + "HTTP/1.1 200 OK\r\nContent-Length: " +
                            std::to_string(header.size()) + "\r\n\r\n" + header);
    std::string packets;
    for (int i = 0; i < 8; ++i)
        packets += Chunk('D', std::string(200, static_cast<char>(i)));
    kv::fuzz::WriteSeed(
        dir, "play", std::string{0, 15, 2, 7} + PlayAnswer(256, false) + packets + Chunk('E', ""));
    kv::fuzz::WriteSeed(dir, "data",
                        std::string{2, 15, 1, 0} + packets + Chunk('H', AsfHeader(256, true)) +
                            packets + Chunk('E', std::string(4, '\0')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = [] {
        WriteSeeds();
        return new World;
    }();
    if (size < 4)
        return 0;
    kv::TVuskThread& thread = world->thread;
    const uint8_t control = data[0];
    const uint32_t packetSize = 16 + 16u * data[1];
    const int answer = control % 3; // 0 play answer, 1 describe answer, 2 data stage
    const bool live = (control >> 2) & 1;
    ResetTask(*world, answer == 1);
    thread.StartMode = (control >> 3) & 1 ? kv::START_MODE_RESUME : kv::START_MODE_FRESH;
    thread.SetStage(kv::STAGE_MMSH_REQUEST);
    kv::SetConnState(thread.Conn(), kv::CONN_STATE_RUNNING);
    kv::MmshSession session(thread);
    if (answer == 2) {
        thread.StartMode = kv::START_MODE_FRESH;
        const std::string prefix = PlayAnswer(packetSize, live);
        session.HandleRead(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
    }
    kv::fuzz::FeedCutReads(thread, session, data, size);
    thread.Task().FileStream.reset();
    return 0;
}
