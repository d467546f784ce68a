// libFuzzer target: arbitrary server bytes given to the readers of MMS over
// HTTP (response header, chunk walk) and Windows-Media RTSP (description
// lines, interleaved frames, in-band messages).  Every input must end
// without a crash, a read past a buffer, or undefined behaviour.
//
// Input: byte 0 chooses the reader, bytes 1 and 2 the packet size; the rest
// are the server's bytes.
#include <cstdint>
#include <string_view>

#include "streaming/wm/mmsh_chunks.h"
#include "streaming/wm/mmsh_response.h"
#include "streaming/wm/wmrtsp_description.h"
#include "streaming/wm/wmrtsp_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const size_t packetSize = static_cast<size_t>(data[1] | data[2] << 8);
    const std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);
    switch (data[0] % 4) {
    case 0: {
        const kv::MmshResponseHeader header = kv::ReadMmshResponseHeader(input);
        if (header.Ended)
            (void)kv::ClassifyMmshBody(header, input);
        break;
    }
    case 1: {
        size_t at = 0;
        while (at <= input.size()) {
            const kv::MmshDataWalk walk = kv::WalkMmshData(input.substr(at));
            if (walk.StoppedBy != kv::MmshDataWalk::Stop::Header)
                break;
            const auto chunk = kv::CompleteMmshChunkAt(input.substr(at + walk.Rest));
            at += walk.Rest + chunk->Whole.size();
        }
        break;
    }
    case 2: {
        kv::WmRtspDescriptionReader reader(data[1] & 1 ? kv::DescriptionRead::Alone
                                                       : kv::DescriptionRead::WithReplyHeader);
        size_t at = 0;
        while (at < input.size()) {
            const size_t eol = input.find("\r\n", at);
            reader.Line(input.substr(at, eol == std::string_view::npos ? eol : eol - at));
            if (eol == std::string_view::npos)
                break;
            at = eol + 2;
        }
        break;
    }
    default: {
        const kv::InterleavedWalk walk = kv::WalkInterleaved(input, packetSize);
        if (walk.StoppedBy == kv::InterleavedWalk::Stop::Message)
            (void)kv::ReadInBandMessage(input.substr(walk.Rest));
        break;
    }
    }
    return 0;
}
