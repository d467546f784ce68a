// The lengths the Windows-Media recordings give their task, taken from a
// header, from the packets of a whole stream and from a broadcast's
// re-timed play end.
#include <gtest/gtest.h>

#include "media/asf_format.h"
#include "streaming/wm/asf_recorded_length.h"
#include "testsupport/media_fixtures.h"

namespace kv {
namespace {

TEST(AsfRecordedLength, AHeaderAnnouncesItsPlayLessThePreroll) {
    struct Case {
        const char* Name;
        uint64_t PlayMs;
        uint32_t PrerollMs;
        int64_t Cut; // header bytes left off the end (the Data Object's 50 first)
        bool NoPosition;
        uint32_t Length;
    };
    const Case cases[] = {
        {"play and preroll", 5000, 2000, 0, false, 3000},
        {"no preroll", 5000, 0, 0, false, 5000},
        {"play within the preroll", 1500, 2000, 0, false, 0},
        {"beyond 32 bits", 0x1'0000'0000ull + 7, 7, 0, false, UINT32_MAX},
        {"no File Properties known", 5000, 2000, 0, true, 0},
        {"header cut before the preroll", 5000, 2000, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::AsfFixtureSpec spec;
        spec.Live = false;
        spec.PrerollMs = c.PrerollMs;
        const test::AsfFixture fixture = test::BuildAsfRecordingHeader(spec);
        std::string header = fixture.Header;
        const int64_t fp = fixture.FilePropertiesPos;
        PutLe64(reinterpret_cast<uint8_t*>(header.data() + fp + kAsfPlayDurationOffset),
                c.PlayMs * kAsfTicksPerMillisecond);
        const size_t length =
            c.Cut < 0 ? static_cast<size_t>(fp + kAsfPrerollOffset + 7) : header.size();
        EXPECT_EQ(AnnouncedAsfLengthMs(reinterpret_cast<const uint8_t*>(header.data()), length,
                                       c.NoPosition ? 0 : fp),
                  c.Length);
    }
}

TEST(AsfRecordedLength, AWholeStreamHasReceivedItsShareOfPackets) {
    struct Case {
        int32_t Packets;
        int32_t Announced;
        uint32_t Received;
    };
    const Case cases[] = {
        {0, 10, 0}, {5, 10, 1500}, {10, 10, 3000}, {12, 10, 3000}, {5, 0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Packets);
        DownTaskInfo task;
        task.Duration = 3000;
        task.RecvDuration = 77; // an unknown packet count leaves it
        task.RecvPackets = c.Packets;
        task.EditStream().MmsPacketCount = c.Announced;
        NoteWholeStreamPackets(task);
        EXPECT_EQ(task.RecvDuration, c.Received);
    }
}

TEST(AsfRecordedLength, ABroadcastGrowsWithItsPlayEndLessThePreroll) {
    DownTaskInfo task;
    task.EditStream().AsfPreroll = 3100;
    // Within the preroll, past it, then an earlier end after a new base.
    for (const auto [playEnd, length] : {std::pair{3000u, 0u}, {5100u, 2000u}, {4000u, 2000u}}) {
        SCOPED_TRACE(playEnd);
        NoteLivePlayEnd(task, playEnd);
        EXPECT_EQ(task.Duration, length);
        EXPECT_EQ(task.RecvDuration, length);
    }
    // The closing's play duration carries the preroll again.
    EXPECT_EQ(AsfPlayDurationTicks(task.Duration, 3100), 5100u * 10000);
}

} // namespace
} // namespace kv
