// The ASF header parsers on byte-built headers: what the task takes from
// each object, the slide over unknown bytes, the block mode and the
// version and packet-size checks; and the re-timing of live packets.
#include <gtest/gtest.h>

#include "core/connection_log.h"
#include "engine/tests/engine_test_env.h"
#include "media/asf_format.h"
#include "media/asf_objects.h"
#include "streaming/wm/asf_header_parse.h"
#include "streaming/wm/asf_packet_retiming.h"

namespace kv {
namespace {

using K = AsfObjectKind;

// Writes the n lowest bytes of v, lowest first: Le(0x0103, 2) gives 03 01. Higher bytes are
// dropped, and n may be at most 8, or the shift would exceed the width of v.
std::string Le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string Guid(K kind) {
    return std::string(reinterpret_cast<const char*>(AsfGuidBytes(kind)), 16);
}

// The size field counts the whole object, its 16-byte GUID and the 8-byte field included, hence
// the 24. A body of 80 bytes is stored with size 104.
std::string Object(K kind, const std::string& body) {
    return Guid(kind) + Le(24 + body.size(), 8) + body;
}

struct FileProps {
    uint64_t Count = 100;
    uint32_t MinSize = 3200;
    uint32_t MaxSize = 3200;
    uint32_t Preroll = 3100;
};

// The body has 80 bytes, so the object has 104. The packet count lies 56 bytes from the object's
// start: 24 of object header, 16 of File ID and two 8-byte fields. The tests rely on both numbers.
std::string FileProperties(const FileProps& f) {
    std::string body;
    for (int i = 0; i < 16; ++i)
        body.push_back(static_cast<char>(i)); // File ID 00 01 .. 0F
    body += Le(0, 8) + Le(0, 8) + Le(f.Count, 8) + Le(0, 8) + Le(0, 8) + Le(f.Preroll, 8) +
            Le(2, 4) + Le(f.MinSize, 4) + Le(f.MaxSize, 4) + Le(128000, 4);
    return Object(K::FileProperties, body);
}

// Always 82 bytes: 24 of object header, two GUIDs of 16 and 26 zero bytes. Position checks below
// use this length.
std::string StreamProperties(K type) {
    return Object(K::StreamProperties,
                  Guid(type) + Guid(K::NoErrorCorrection) + std::string(26, 0));
}

// The 64 zero bytes are the fixed fields. Their name and extension counts are zero too, so the
// embedded object follows them directly.
std::string ExtendedStreamProperties(const std::string& embedded) {
    return Object(K::ExtendedStreamProperties, std::string(64, 0) + embedded);
}

std::string HeaderExtension(const std::string& subs) {
    return Object(K::HeaderExtension, Guid(K::Reserved1) + Le(6, 2) + Le(subs.size(), 4) + subs);
}

// Each bitrate is 1000 times its flags word, so a record read from the wrong place shows up: the
// third, 0x0103 or 259, must give 259000.
std::string Bitrates() {
    std::string body = Le(3, 2);
    for (uint16_t flags : {0x0001, 0x8002, 0x0103})
        body += Le(flags, 2) + Le(1000u * flags, 4);
    return Object(K::StreamBitrateProperties, body);
}

// The objects start at offset 30. The object count is fixed at 4 whatever is passed in, and the 50
// zero bytes at the end lie outside the declared size.
std::string Header(const std::string& objects) {
    return Guid(K::Header) + Le(30 + objects.size(), 8) + Le(4, 4) + "\x01\x02" + objects +
           std::string(50, 0);
}

// Gives each test one task with one running connection, and a thread_ that points at both.
// ConnIndex counts from 1, so connection 1 is ZibDownLogs[0]. The running state set here lets a
// test see when the parser turns it into a network error.
class AsfHeaderParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEngineState();
        DownTaskInfo t;
        t.ZibDownLogs.resize(1);
        task_ = g_DownTaskInfo.Append(std::move(t));
        thread_.TaskIndex = task_;
        thread_.ConnIndex = 1;
        thread_.TaskLock = std::make_shared<CoreCriticalSection>();
        SetConnState(Task().ZibDownLogs[0], CONN_STATE_RUNNING);
    }
    void TearDown() override { ResetTaskTable(); }

    DownTaskInfo& Task() { return g_DownTaskInfo.At(task_); }
    std::string Log() {
        std::string out;
        // Keeps the text after the first bar. A line without one stays whole, because npos + 1
        // wraps to 0.
        for (const auto& l : CurrentLogLines(task_, 1))
            out += l.substr(l.find('|') + 1) + "\n";
        return out;
    }
    // Does not clear notes_ or the task, so what one call leaves behind is still there for the
    // next call in the same test.
    void Parse(const std::string& h, int32_t mode = START_MODE_FRESH) {
        thread_.StartMode = mode;
        ParseAsfHeaderObjects(thread_, notes_, reinterpret_cast<const uint8_t*>(h.data()),
                              h.size());
    }

    int32_t task_ = 0;
    TVuskThread thread_;
    AsfParseNotes notes_;
};

// There are five top-level objects although the header declares 4, and the bitrates in the fifth
// must still be read. The second audio stream counted is the one nested in the Header Extension
// Object.
TEST_F(AsfHeaderParseTest, TheWholeHeaderFillsTheTask) {
    const std::string objects =
        std::string("\x11\x22\x33", 3) + FileProperties({}) + StreamProperties(K::AudioMedia) +
        StreamProperties(K::VideoMedia) +
        HeaderExtension(ExtendedStreamProperties(StreamProperties(K::AudioMedia))) + Bitrates();
    Parse(Header(objects));
    const DownTaskInfo& t = Task();
    EXPECT_EQ(t.Stream().MmsPacketCount, 100);
    EXPECT_EQ(t.Stream().MmsPacketSize, 3200);
    EXPECT_EQ(t.Stream().AsfPreroll, 3100);
    EXPECT_EQ(t.Stream().AsfFileID, "000102030405060708090A0B0C0D0E0F");
    EXPECT_EQ(t.Stream().AsfAudioStreamCount, 2);
    EXPECT_EQ(t.Stream().AsfVideoStreamCount, 1);
    ASSERT_EQ(t.Stream().StreamBitrateCount, 3);
    EXPECT_EQ(t.Stream().StreamBitrates[1].StreamNo, 0x8002);
    EXPECT_EQ(t.Stream().StreamBitrates[2].Bitrate, 0x103 * 1000);
    // The header's 30 bytes plus the 3 unknown ones give 33; the packet count follows 56 bytes
    // later, at 89.
    EXPECT_EQ(thread_.AsfPositions.AsfFilePropertiesPos, 33); // after the 3 unknown bytes
    EXPECT_EQ(thread_.AsfPositions.AsfPacketCountPos, 33 + 56);
    EXPECT_EQ(notes_.FilePropertiesSeen, 1);
}

TEST_F(AsfHeaderParseTest, FilePropertiesCases) {
    struct Case {
        FileProps props;
        int32_t mode;
        int32_t count;
        uint8_t live;
        int32_t size;
        bool refused;
    };
    // In order: a count with all bits set means live and is stored as 0; only the low 32 bits of a
    // larger count are kept, so 2^32 + 7 gives 7; unequal sizes pass here and the minimum is
    // taken; 40960 is the largest size accepted; 40961 is stored but refused; block mode leaves
    // the task's values alone.
    const Case cases[] = {
        {{UINT64_MAX, 3200, 3200}, START_MODE_FRESH, 0, 1, 3200, false},
        {{(uint64_t{1} << 32) + 7, 3200, 3200}, START_MODE_FRESH, 7, 0, 3200, false},
        {{100, 3200, 3201}, START_MODE_FRESH, 100, 0, 3200, false},
        {{100, 40960, 40960}, START_MODE_FRESH, 100, 0, 40960, false},
        {{100, 40961, 40961}, START_MODE_FRESH, 100, 0, 40961, true},
        {{100, 3200, 3200}, START_MODE_BLOCK, -5, 0, -6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props.MinSize);
        // Odd negative values, so that a field the parser did not write can be told from one it
        // set. The other fields are reset as well, or a result of the previous case could pass for
        // this one.
        Task().EditStream().MmsPacketCount = -5;
        Task().EditStream().MmsPacketSize = -6;
        Task().LiveStream = 0;
        Task().EditStream().AsfAudioStreamCount = 0;
        SetConnState(Task().ZibDownLogs[0], CONN_STATE_RUNNING);
        thread_.AsfPositions = {};
        Parse(Header(StreamProperties(K::AudioMedia) + FileProperties(c.props)), c.mode);
        EXPECT_EQ(Task().Stream().MmsPacketCount, c.count);
        EXPECT_EQ(Task().Stream().MmsPacketSize, c.size);
        EXPECT_EQ(Task().LiveStream, c.live);
        // Holds for every case, so the position is recorded in block mode and for a refused size
        // too. The Stream Properties Object before it takes 82 bytes.
        EXPECT_EQ(thread_.AsfPositions.AsfFilePropertiesPos, 30 + 82);
        EXPECT_EQ(GetConnState(Task().ZibDownLogs[0]) == CONN_STATE_NET_ERROR, c.refused);
        if (c.refused)
            EXPECT_NE(Log().find("packet size is too large,download cancel"), std::string::npos);
    }
    // Depends on the block mode case being the last in the table, as the count is reset before
    // each case.
    EXPECT_EQ(Task().Stream().AsfAudioStreamCount, 0) << "block mode counts no streams";
}

TEST_F(AsfHeaderParseTest, ParseAsfObjectChecksTheVersionAndWalksOneObject) {
    thread_.StartMode = START_MODE_FRESH;
    thread_.Origin = 1;
    // The video stream is expected in the last entry of MultiStreams, so one has to exist before
    // the parse.
    Task().EditStream().MultiStreams.emplace_back();
    const std::string buffer = std::string(12, 0) + FileProperties({100, 3200, 3201}) + "xy" +
                               StreamProperties(K::VideoMedia);
    const auto* d = reinterpret_cast<const uint8_t*>(buffer.data());
    // Unlike the header walk above, this parser refuses a minimum size that differs from the
    // maximum. The position stays 0, yet the packet count of 100 has already been noted.
    EXPECT_EQ(ParseAsfObject(thread_, notes_, d, buffer.size(), 12), -1);
    EXPECT_NE(Log().find("the version is error, now only support ASF 1.0"), std::string::npos);
    EXPECT_EQ(thread_.AsfPositions.AsfFilePropertiesPos, 0);
    EXPECT_EQ(notes_.HeaderPacketCount, 100);
    // The object at 12 ends at 116, where the unknown "x" stands: the parser moves on by one byte,
    // to 117. From 118 it takes the whole 82-byte stream object and returns 200, the buffer's end.
    EXPECT_EQ(ParseAsfObject(thread_, notes_, d, buffer.size(), 12 + 104), 12 + 105);
    EXPECT_EQ(ParseAsfObject(thread_, notes_, d, buffer.size(), 12 + 106),
              static_cast<int64_t>(buffer.size()));
    EXPECT_EQ(Task().Stream().MultiStreams.back().VideoStreams, 1);
}

TEST_F(AsfHeaderParseTest, AWalkEndsAtAnObjectOfSizeZeroOrAtItsRange) {
    // An object of size 0 gives the walk no way forward, so it has to stop there and not reach the
    // File Properties Object behind it.
    std::string zero = Guid(K::Padding) + Le(0, 8);
    Parse(Header(zero + FileProperties({})));
    EXPECT_EQ(notes_.FilePropertiesSeen, 0);
    std::string h = Header(FileProperties({}));
    // The object starts at 30 and needs 104 bytes, but only 30 are left, although the header still
    // declares the full size. Nothing may be taken from it.
    Parse(h.substr(0, 60)); // cut inside the File Properties Object
    EXPECT_EQ(Task().Stream().MmsPacketSize, 0);
    EXPECT_EQ(AsfKnownGuids().size(), 58u);
    // Entry i must hold kind i, so the table has to keep the order of the enum when a kind is
    // added.
    for (size_t i = 0; i < AsfKnownGuids().size(); ++i)
        EXPECT_EQ(static_cast<size_t>(AsfKnownGuids()[i].Kind), i);
    // The two strings differ only in the last digit, which shows that all 16 bytes are compared up
    // to the end.
    EXPECT_TRUE(IsKnownAsfGuid("3026B2758E66CF11A6D900AA0062CE6C"));
    EXPECT_FALSE(IsKnownAsfGuid("3026B2758E66CF11A6D900AA0062CE6D"));
}

// A live packet of three payloads (length-type flags 0x01), each with
// 8 bytes of replicated data.
std::string ThreePayloadPacket(uint32_t send, uint32_t pres) {
    // The send time is at offset 5 and the payloads start at 12. Each takes 27 bytes with its
    // presentation time at offset 11, so the first of these times is at 23. They lie 40 apart:
    // 73000, 73040 and 73080.
    std::string p = std::string("\x82\x00\x00\x01\x5D", 5) + Le(send, 4) + Le(100, 2) + "\x83";
    for (int i = 0; i < 3; ++i)
        p += std::string("\x81\x01", 2) + Le(0, 4) + "\x08" + Le(10, 4) + Le(pres + 40 * i, 4) +
             Le(10, 2) + std::string(10, 'a');
    return p;
}

TEST(AsfPacketRetimingTest, LivePacketsStartAtZeroWithThePreroll) {
    AsfRetimingBases bases;
    uint32_t duration = 0;
    std::string first = ThreePayloadPacket(70000, 73000);
    std::string later = ThreePayloadPacket(72000, 75000);
    std::string early = ThreePayloadPacket(72000, 60000);
    // The order counts: the bases are shared, and the first packet sets what the later ones are
    // measured from.
    for (std::string* p : {&first, &later, &early})
        RetimeLivePacket(reinterpret_cast<uint8_t*>(p->data()), p->size(), AsfRetimingRule::Mms,
                         bases, 3000, duration);
    auto at = [](const std::string& p, size_t offset) {
        return GetLe32(reinterpret_cast<const uint8_t*>(p.data()) + offset);
    };
    const size_t presAt[] = {23, 23 + 27, 23 + 54}; // payloads of 27 bytes
    EXPECT_EQ(at(first, 5), 0u);
    EXPECT_EQ(at(first, presAt[0]), 3000u);
    EXPECT_EQ(at(first, presAt[1]), 3040u);
    EXPECT_EQ(at(first, presAt[2]), 3080u);
    EXPECT_EQ(at(later, 5), 2000u);
    EXPECT_EQ(at(later, presAt[0]), 5000u);
    // 60000 lies 13000 before the first payload's 73000. The preroll of 3000 cannot make up for
    // that, so the time stops at 0 and does not wrap round in its unsigned field.
    EXPECT_EQ(at(early, presAt[0]), 0u) << "more than the preroll before the first";
    // The latest time written, from the last payload of the second packet: 75080 is 2080 after
    // 73000, plus 3000. The early packet does not lower it.
    EXPECT_EQ(duration, 5080u);
}

// Over RTSP every payload runs from the first send time, no preroll added;
// the packets of several payloads come with a packet length (flags 0x41).
TEST(AsfPacketRetimingTest, RtspPacketsOfSeveralPayloadsRunFromTheFirstSendTime) {
    for (const uint8_t flags : {uint8_t{0x01}, uint8_t{0x41}}) {
        SCOPED_TRACE(static_cast<int>(flags));
        auto packet = [flags](uint32_t send, uint32_t pres) {
            std::string p = ThreePayloadPacket(send, pres);
            p[3] = static_cast<char>(flags);
            // The stored length counts the two bytes being added: the packet has 93 bytes, so the
            // field says 95. Everything from the send time on moves by 2, which shift makes up for
            // when reading.
            if (flags == 0x41) // the packet length before the send time
                p.insert(5, Le(static_cast<uint32_t>(p.size() + 2), 2));
            return p;
        };
        const size_t shift = flags == 0x41 ? 2 : 0;
        AsfRetimingBases bases;
        uint32_t playEnd = 0;
        std::string first = packet(70000, 73000);
        std::string later = packet(72000, 75000);
        for (std::string* p : {&first, &later})
            RetimeLivePacket(reinterpret_cast<uint8_t*>(p->data()), p->size(),
                             AsfRetimingRule::WmRtsp, bases, 0, playEnd);
        auto at = [shift](const std::string& p, size_t offset) {
            return GetLe32(reinterpret_cast<const uint8_t*>(p.data()) + offset + shift);
        };
        EXPECT_EQ(at(first, 5), 0u);
        EXPECT_EQ(at(later, 5), 2000u);
        for (int i = 0; i < 3; ++i) {
            // Measured from the first send time, 73000 - 70000 gives 3000 without a preroll, and
            // the second packet gives 75000 - 70000 = 5000. The 40 between payloads is kept.
            EXPECT_EQ(at(first, 23 + 27 * i), 3000u + 40 * i);
            EXPECT_EQ(at(later, 23 + 27 * i), 5000u + 40 * i);
        }
        EXPECT_EQ(playEnd, 5080u);
    }
}

} // namespace
} // namespace kv
