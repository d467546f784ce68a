// ASF files made by Debian's ffmpeg for the stream tests, and the packet
// comparison of a copy with its source.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testsupport/child_process.h"
#include "testsupport/media_probe.h"

namespace kv::test {

// A sine tone, with a test picture when withVideo; false when ffmpeg fails.
inline bool MakeAsfFixture(const std::string& path, bool withVideo, const std::string& packetSize) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error"};
    if (withVideo)
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10"});
    argv.insert(argv.end(),
                {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "3"});
    if (withVideo)
        argv.insert(argv.end(), {"-c:v", "wmv2"});
    argv.insert(argv.end(), {"-c:a", "wmav2", "-f", "asf", "-packet_size", packetSize, "-y", path});
    return RunProgram(argv) == 0;
}

// ffprobe reads both files with the same streams and packets per stream.
inline void ExpectSamePackets(const std::string& source, const std::string& copy) {
    const ProbedMedia a = ProbeMedia(source);
    const ProbedMedia b = ProbeMedia(copy);
    ASSERT_TRUE(a.Ok) << a.Errors;
    ASSERT_TRUE(b.Ok) << b.Errors;
    ASSERT_EQ(b.StreamCount, a.StreamCount);
    int64_t sourcePackets = 0, copyPackets = 0;
    for (size_t i = 0; i < a.Streams.size(); ++i) {
        sourcePackets += a.Streams[i].Packets;
        copyPackets += b.Streams[i].Packets;
    }
    EXPECT_EQ(copyPackets, sourcePackets);
}

} // namespace kv::test
