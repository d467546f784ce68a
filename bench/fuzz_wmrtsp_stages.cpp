// libFuzzer target: arbitrary server bytes, cut into reads anywhere, given
// to the Windows-Media RTSP stages of the streaming socket's data handler:
// the DESCRIBE reply (the partial file in a temporary folder), the
// packet-pair, SETUP and PLAY replies, and the data phase on a small file
// of the chosen packet size, fresh or resumed, live or not.  No socket is
// attached, so a keep-alive goes nowhere.  Every input must end without a
// crash, a read or write past a buffer, or undefined behaviour.
//
// Input: byte 0 chooses the stage, the start mode and a live stream;
// byte 1 the packet size (x 16 + 16); bytes 2 and 3 the read sizes; the
// rest are the server's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/fuzz_cut_reads.h"
#include "bench/fuzz_seeds.h"
#include "core/codecs.h"
#include "core/task_table.h"
#include "platform/file_stream.h"
#include "streaming/wm/mms_session.h"

namespace {

class NoStages : public kv::MmsStageHandlers {
public:
    void HeaderBytes(kv::MmsSession&, const uint8_t*, size_t) override {}
    void DataBytes(kv::MmsSession&, const uint8_t*, size_t) override {}
};

const char* const kStages[] = {"20", "21", "22", "23", "30"};
constexpr size_t kStageCount = sizeof kStages / sizeof kStages[0];
constexpr int32_t kHeaderLength = 64;

struct World {
    World() {
        char folder[] = "/tmp/kvfuzzwmrtsp.XXXXXX";
        const char* made = ::mkdtemp(folder);
        dir = made != nullptr ? made : "/tmp";
        kv::DownTaskInfo task;
        task.Url = "mms://127.0.0.1/x.asf";
        task.MmsRTSPStream = 1;
        task.ZibsQuan = 1;
        task.ZibDownLogs.resize(1);
        task.LocalFile = dir + "/x.asf";
        thread.TaskIndex = kv::g_DownTaskInfo.Append(std::move(task));
        thread.ConnIndex = 1;
        thread.TaskUrl = "mms://127.0.0.1/x.asf";
        thread.TaskLock = std::make_shared<kv::CoreCriticalSection>();
    }
    std::string dir;
    kv::TVuskThread thread;
    NoStages stages;
};

std::string Frame(uint32_t timestamp, size_t packetLength) {
    std::string body = {'\x80', '\x60', 0, 1};
    for (int shift = 24; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>(timestamp >> shift));
    body += std::string("\x54\xf3\x38\x38\x40\0\0\0", 8);
    std::string packet(packetLength, 'p');
    packet[0] = '\x82';
    packet[1] = packet[2] = 0;
    packet[3] = 0x48;
    body += packet;
    return std::string{'$', 0, static_cast<char>(body.size() >> 8),
                       static_cast<char>(body.size())} +
           body;
}

// With KV_FUZZ_SEED_DIR set, writes seeds there: a DESCRIBE reply with a
// header-like Base64 text, the other replies, and frames with the ends.
void WriteSeeds() {
    const char* dir = std::getenv("KV_FUZZ_SEED_DIR");
    if (dir == nullptr)
        return;
    std::string header(120, '\0');
    const std::string headerGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                                 16);
    header.replace(0, 16, headerGuid);
    header[16] = 70;
    const std::string sdp = "v=0\r\na=range:npt=0.000-12.5\r\n"
                            "a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64," +
                            kv::Base64Encode(header) +
                            "\r\nm=audio 0 RTP/AVP 96\r\na=control:audio\r\n"
                            "m=video 0 RTP/AVP 96\r\na=control:video\r\n";
    const std::string describe = "RTSP/1.0 200 OK\r\nX-Playlist-Gen-Id: 17\r\nContent-Length: " +
                                 std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    kv::fuzz::WriteSeed(dir, "describe", std::string{0, 4, 0, 0} + describe);
    kv::fuzz::WriteSeed(dir, "describe-alone", std::string{5, 4, 3, 90} + describe);
    kv::fuzz::WriteSeed(dir, "packet-pair",
                        std::string{1, 4, 0, 0} + "RTSP/1.0 200 OK\r\nContent-Length: 16\r\n\r\n" +
                            std::string(16, '\x01'));
    kv::fuzz::WriteSeed(dir, "setup",
                        std::string{2, 4, 0, 0} +
                            "RTSP/1.0 200 OK\r\nSession: 81736;timeout=60\r\n\r\n");
    std::string frames;
    for (uint32_t i = 0; i < 4; ++i)
        frames += Frame(i * 100, 50 + i * 10);
    kv::fuzz::WriteSeed(dir, "play", std::string{3, 4, 0, 0} + "RTSP/1.0 200 OK\r\n\r\n" + frames);
    kv::fuzz::WriteSeed(dir, "stream-end",
                        std::string{4, 4, 1, 1} + frames + "RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n" +
                            frames +
                            "SET_PARAMETER rtsp://h/x RTSP/1.0\r\nX-Notice: 2101 \"End-of-Stream "
                            "Reached\"\r\n\r\n");
    kv::fuzz::WriteSeed(dir, "resume-live", std::string{14, 4, 0, 0} + frames + frames);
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
    kv::DownTaskInfo& task = thread.Task();
    const std::string stage = kStages[data[0] % kStageCount];
    const bool resume = (data[0] / kStageCount) & 1;
    const bool live = (data[0] / kStageCount) & 2;
    thread.StartMode = resume ? kv::START_MODE_RESUME : kv::START_MODE_FRESH;
    thread.SetStage(stage);
    task.FileStream.reset();
    task.LiveStream = live ? 1 : 0;
    task.Size = 0;
    task.Duration = 0;
    task.RecvDuration = 0;
    task.RecvPackets = 0;
    task.RecvTotalBytes = 0;
    task.EditStream().MmsPacketSize = data[1] * 16 + 16;
    task.EditStream().MmsHeaderLength = kHeaderLength;
    if (stage == kv::STAGE_WMRTSP_STREAMING) {
        // A file holding the header and two packets.
        task.FileStream =
            kv::plat::TFileStream::TryOpen(task.LocalFile + ".@@@", kv::plat::FileMode::Create);
        if (!task.FileStream)
            return 0;
        const std::string bytes(kHeaderLength + 2 * task.Stream().MmsPacketSize, 'h');
        task.FileStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    kv::MmsSession session(thread, world->stages);
    session.Rtsp.ResumeMatching = resume ? 1 : 0;
    kv::SetConnState(thread.Conn(), kv::CONN_STATE_RUNNING);
    kv::fuzz::FeedCutReads(thread, session, data, size);
    task.FileStream.reset();
    return 0;
}
