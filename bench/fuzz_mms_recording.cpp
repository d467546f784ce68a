// libFuzzer target: arbitrary server bytes, cut into reads anywhere, given
// to the MMS recording stages: the header stage "15" in each start mode
// (the partial file in a temporary folder) and the data stage "99" on a
// small block of a small file.  Every input must end without a crash, a
// read or write past a buffer, or undefined behaviour.
//
// Input: byte 0 chooses the stage, the start mode, a broadcast and
// stepwise allocation; byte 1 the packet size (x 16 + 16); bytes 2 and 3
// the read sizes; the rest are the server's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/fuzz_cut_reads.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "platform/file_stream.h"
#include "streaming/wm/mms_recording.h"

namespace {

struct World {
    World() {
        char pattern[] = "/tmp/kvfuzzrecXXXXXX";
        dir = mkdtemp(pattern);
        kv::DownTaskInfo task;
        task.ZibsQuan = 1;
        task.ZibDownLogs.resize(1);
        task.ProtocolType = kv::URL_PROTO_MMST;
        thread.TaskIndex = kv::g_DownTaskInfo.Append(std::move(task));
        thread.ConnIndex = 1;
        thread.TaskLock = std::make_shared<kv::CoreCriticalSection>();
        kv::Canceldiskspacemonitor = 1;
    }
    std::string dir;
    kv::TVuskThread thread;
    kv::MmsRecordingStages stages;
};

void ResetTask(World& w, uint8_t control, uint8_t sizeByte) {
    kv::DownTaskInfo& t = w.thread.Task();
    t.FileStream.reset();
    t.LocalFile = w.dir + "/rec.asf";
    t.DownToPath = w.dir + "/";
    t.EditStream().MmsHeaderLength = 0;
    t.EditStream().MmsPacketSize = 16 + 16 * sizeByte;
    t.EditStream().MmsPacketCount = 64;
    t.LiveStream = (control >> 3) & 1;
    t.RecvPackets = 0;
    t.CreatedFileSize = 0;
    t.SaveDataToMultiFiles = 0;
    t.SubTaskType = 0;
    t.RunningZibs = 1;
    t.FinishRate = 0;
    t.EditStream().MultiStreams.clear();
    t.EditStream().MultiStreamCount = 0;
    kv::g_AllocateInSteps = (control >> 4) & 1;
}

// A data phase on packets 8..39 of a file of 64 packets behind a 100-byte
// header.
void StartData(World& w, kv::MmsSession& session) {
    kv::DownTaskInfo& t = w.thread.Task();
    t.EditStream().MmsHeaderLength = 100;
    t.CreatedFileSize = static_cast<uint32_t>(100 + (kv::g_AllocateInSteps == 1 ? 40 : 64) *
                                                        t.Stream().MmsPacketSize);
    kv::ZibDownRange r;
    r.Start = 8;
    r.End = 39;
    r.Length = 32;
    r.ZibNo = 1;
    t.ZibDownRanges = {r};
    t.RangeCount = 1;
    w.thread.Conn().RangeIndex = 1;
    session.StartPosition = 8;
    session.EndPosition = 39;
    const std::string partial = t.LocalFile + ".@@@";
    kv::plat::TFileStream(partial, kv::plat::FileMode::Create).SetSize(t.CreatedFileSize);
    t.FileStream = kv::plat::TFileStream::TryOpen(partial, kv::plat::FileMode::OpenReadWrite);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < 4)
        return 0;
    kv::TVuskThread& thread = world->thread;
    const uint8_t control = data[0];
    ResetTask(*world, control, data[1]);
    const int32_t modes[] = {kv::START_MODE_FRESH, kv::START_MODE_RESUME, kv::START_MODE_BLOCK};
    thread.StartMode = modes[(control >> 1) % 3];
    kv::MmsSession session(thread, world->stages);
    session.Broadcast = (control >> 3) & 1;
    if (control & 1) {
        thread.SetStage(kv::STAGE_DATA);
        StartData(*world, session);
    } else {
        thread.SetStage(kv::STAGE_MMS_READ_BLOCK);
    }
    kv::SetConnState(thread.Conn(), kv::CONN_STATE_RUNNING);
    kv::fuzz::FeedCutReads(thread, session, data, size);
    thread.Task().FileStream.reset();
    return 0;
}
