// libFuzzer target: arbitrary bytes as an ASF header for both header
// parsers (in each start mode), as an object walk, and as a live data
// packet to re-time.  Every input must end without a crash, a read or write
// past a buffer, or undefined behaviour.
//
// Input: byte 0 chooses the start mode and the re-timing rule; the rest is
// the header (or packet).
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/task_table.h"
#include "media/asf_objects.h"
#include "streaming/wm/asf_header_parse.h"
#include "streaming/wm/asf_packet_retiming.h"

namespace {

struct World {
    World() {
        kv::DownTaskInfo task;
        task.ZibDownLogs.resize(1);
        thread.TaskIndex = kv::g_DownTaskInfo.Append(std::move(task));
        thread.ConnIndex = 1;
        thread.Origin = 1; // no local file is named or opened
        thread.TaskLock = std::make_shared<kv::CoreCriticalSection>();
    }
    kv::TVuskThread thread;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < 1)
        return 0;
    kv::TVuskThread& thread = world->thread;
    const uint8_t control = data[0];
    // The copy lets the sanitizers see the end of the bytes.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const int32_t modes[] = {kv::START_MODE_FRESH, kv::START_MODE_RESUME, kv::START_MODE_BLOCK};
    thread.StartMode = modes[control % 3];
    kv::DownTaskInfo& task = thread.Task();
    task.EditStream().MultiStreams.clear();
    task.EditStream().MultiStreamCount = 0;
    task.EditStream().StreamBitrates.clear();
    task.LiveStream = (control >> 2) & 1;
    kv::SetConnState(thread.Conn(), kv::CONN_STATE_RUNNING);
    kv::AsfParseNotes notes;
    kv::ParseAsfHeaderObjects(thread, notes, bytes.data(), bytes.size());

    kv::SetConnState(thread.Conn(), kv::CONN_STATE_RUNNING);
    task.EditStream().MultiStreams.emplace_back();
    for (int64_t pos = 0; pos >= 0 && static_cast<size_t>(pos) < bytes.size();) {
        const int64_t next = kv::ParseAsfObject(thread, notes, bytes.data(), bytes.size(),
                                                static_cast<size_t>(pos), 0);
        if (next <= pos)
            break;
        pos = next;
    }

    kv::AsfObjectWalker walk(bytes.data(), 0, bytes.size());
    while (walk.Next()) {
    }

    kv::AsfRetimingBases bases;
    uint32_t duration = 0;
    const auto rule = (control >> 3) & 1 ? kv::AsfRetimingRule::WmRtsp : kv::AsfRetimingRule::Mms;
    kv::RetimeLivePacket(bytes.data(), bytes.size(), rule, bases, control, duration);
    kv::RetimeLivePacket(bytes.data(), bytes.size(), rule, bases, control, duration);
    return 0;
}
