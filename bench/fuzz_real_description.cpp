// libFuzzer target: any bytes read as a RealMedia session description by
// any server version, start mode and content kind, then the SMIL link scan,
// must end in a result, never in a crash or a read past the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "streaming/rm/real_description.h"
#include "streaming/rm/real_session_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    kv::DownTaskInfo task;
    task.FileName = "x";
    task.LiveStream = data[0] & 1;
    kv::RealDescriptionContext context;
    context.ServerVersion = (data[0] & 2) != 0 ? 9 : 8;
    context.StartMode = 1 + (data[0] >> 2) % 3;
    context.ContentKind = (data[0] & 0x20) != 0 ? kv::CONTENT_KIND_SMIL : 0;
    const std::string sdp(reinterpret_cast<const char*>(data + 1), size - 1);
    kv::ReadRealDescription(task, sdp, context);
    if (task.Stream().RtspStreams.size() > 255)
        std::abort();
    for (const kv::RtspStreamInfo& s : task.Stream().RtspStreams)
        if (s.OpaqueData.size() > 2048 || s.StreamName.size() > 255 || s.MimeType.size() > 255)
            std::abort();
    kv::SmilClipLinks(sdp, "rtsp://h/a/b.smil", (data[0] & 0x40) != 0);
    return 0;
}
