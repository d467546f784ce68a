// The page's settings, one table per walker over one file each: which
// packets are listed, how much of each, where the walk ends.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "testsupport/temp_dir.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/tests/stream_analysis_test_util.h"

namespace kv::tools {
namespace {

using test::CapturedRun;

// Numbers of the listed packets: the digits before a line's " = " (RM) or
// "." (ASF) on packet lines.
std::vector<int> ListedPackets(const std::vector<std::string>& lines, bool rm) {
    // Collects packet numbers in memo order, so a comparison with the expected list also checks
    // the order of listing.
    std::vector<int> numbers;
    for (const auto& line : lines) {
        // The leading space and capital P matter: they keep "l_DataChunkPos = " and the verdict's
        // "pos = " from being taken for packet lines.
        if (line.find(rm ? " Pos = " : ", PckLen = ") == std::string::npos)
            continue;
        // Cuts the line at its first non-digit, so "3    = 00 00" yields 3. A matching line must
        // start with a digit, as std::stoi throws on an empty string.
        numbers.push_back(std::stoi(line.substr(0, line.find_first_not_of("0123456789"))));
    }
    return numbers;
}

// The RealMedia file of the table: video is stream 0, audio stream 1 (as
// ffmpeg writes them), 64-byte packets, one INDX with 2 records.
const std::vector<test::RmPacketSpec> kRmPackets = {
    {0, 0, 2, 52},    {1, 0, 0, 52},    {1, 500, 2, 52},  {0, 900, 0, 52},
    {0, 1000, 0, 52}, {1, 1100, 2, 52}, {0, 1500, 2, 52}, {1, 1900, 0, 52},
    {0, 2000, 2, 52}, {1, 2100, 2, 52}, {0, 2500, 0, 52}};

// Set changes a default AnalysisSettings, so a row names just what differs from the defaults.
// LastLines leaves out the verdict, which the test derives from CheckReadIndex.
struct RmSettingsCase {
    const char* Name;
    std::function<void(AnalysisSettings&)> Set;
    std::vector<int> Listed;
    std::vector<std::string> LastLines; // the memo's last lines, in order
};

// Writes and opens the same 11-packet file for each test, and keeps its bytes and DATA offset so
// that expected positions are computed rather than typed in.
class RmSettingsTest : public ::testing::TestWithParam<RmSettingsCase> {
protected:
    void SetUp() override {
        test::RmFileSpec spec;
        spec.Packets = kRmPackets;
        bytes_ = test::BuildRmFile(spec, &dataOffset_);
        dir_.Write("s.rm", bytes_);
        path_ = dir_.File("s.rm");
        ASSERT_TRUE(OpenRealMediaFile(path_, {}).Added);
    }
    // Packets count from 1 here, behind the 18-byte DATA header. Packet 3 starts at dataOffset_ +
    // 18 + 128.
    int64_t PacketPos(int n) const { return dataOffset_ + 18 + (n - 1) * 64; }
    // The place where a twelfth packet would start is the first byte behind the 11 real ones, and
    // there the INDX chunk begins.
    int64_t IndexPos() const { return PacketPos(12); }

    // Declared before tables_, so the directory is destroyed after it.
    kv::test::TempDir dir_{"kvrms"};
    test::FreshAnalysisTables tables_;
    std::string bytes_;
    std::string path_;
    int64_t dataOffset_ = 0;
};

// 11 packets of 64 bytes make 704, and the 18-byte chunk header brings the length to 722. The
// position therefore counts packet bytes without the header.
const std::string kFinished = "Packet decomposition finished, l_DataChunkPos = 704, "
                              "l_DataChunkLen = 722";
const std::string kIndexStops = "The file has an error, the analysis stops";

TEST_P(RmSettingsTest, ListsAndEnds) {
    const RmSettingsCase& c = GetParam();
    AnalysisSettings settings;
    c.Set(settings);
    CapturedRun run(settings);
    ASSERT_TRUE(RunRtspAnalysis(path_, run.Run));
    EXPECT_EQ(ListedPackets(run.Lines, true), c.Listed) << run.Text();
    // Makes room for the expected lines plus the verdict, so that the iterator arithmetic below
    // stays inside the vector.
    ASSERT_GE(run.Lines.size(), c.LastLines.size() + 1);
    // Takes the lines directly before the verdict, leaving the verdict itself out.
    std::vector<std::string> last(run.Lines.end() - static_cast<long>(c.LastLines.size() + 1),
                                  run.Lines.end() - 1);
    EXPECT_EQ(last, c.LastLines) << run.Text();
    // The INDX chunk decides the verdict: with CheckReadIndex its records are read and the walk
    // ends well, without it the walk stops there and reports that chunk's offset as an error.
    const std::string verdict = run.Last();
    if (settings.CheckReadIndex)
        EXPECT_EQ(verdict, "analysis RTSP file OK");
    else
        EXPECT_EQ(verdict, "analysis RTSP file error, pos = " + std::to_string(IndexPos()));
    EXPECT_EQ(kv::test::ReadFileText(path_), bytes_);
}

// Numbers in Listed are positions in kRmPackets counted from 1. With DispPacketQuan at 0 the index
// message comes straight after the DATA header line. In the ReadIndex row the INDX size 00 00 00
// 30 is 48, a 20-byte header plus two 14-byte records, and 03 E8 in the second record is time
// 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, RmSettingsTest,
    ::testing::Values(
        RmSettingsCase{"Both",
                       [](AnalysisSettings&) {},
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                       {kFinished, kIndexStops}},
        RmSettingsCase{"AudioByMimeType",
                       [](AnalysisSettings& s) { s.DispMode = RmStreamChoice::Audio; },
                       {2, 3, 6, 8, 10},
                       {kFinished, kIndexStops}},
        RmSettingsCase{"VideoByMimeType",
                       [](AnalysisSettings& s) { s.DispMode = RmStreamChoice::Video; },
                       {1, 4, 5, 7, 9, 11},
                       {kFinished, kIndexStops}},
        RmSettingsCase{"AudioKeyFrames",
                       [](AnalysisSettings& s) {
                           // Both filters apply together: audio alone gives 2, 3, 6, 8 and 10, and
                           // of these packets 3, 6 and 10 carry flag 2.
                           s.DispMode = RmStreamChoice::Audio;
                           s.CheckKeyFrame = true;
                       },
                       {3, 6, 10},
                       {kFinished, kIndexStops}},
        RmSettingsCase{"KeyFramesDoNotFilterBoth",
                       [](AnalysisSettings& s) { s.CheckKeyFrame = true; },
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                       {kFinished, kIndexStops}},
        RmSettingsCase{"ShowAllDataOverridesAudio",
                       [](AnalysisSettings& s) {
                           // The expected list includes the video packets, so this flag wins over
                           // DispMode.
                           s.DispMode = RmStreamChoice::Audio;
                           s.checkdispalldata = true;
                       },
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                       {kFinished, kIndexStops}},
        // The range starts at the first flagged packet in it (6, audio);
        // packet 10 lies past its end and ends the packet walk.
        RmSettingsCase{
            "VideoWithinTheRange",
            [](AnalysisSettings& s) {
                // Packet 5 is video at exactly 1000 but has no flag, so it comes before the start
                // and is not listed. Packet 9 at exactly 2000 is listed, so the end is inclusive.
                // Audio packets 6 and 10 still start and end the range, and the count of 10
                // includes them, because DispMode filters the listing and not the walk.
                s.DispMode = RmStreamChoice::Video;
                s.AnalysisFromToCheck = true;
                s.CutStartTime = 1000;
                s.CutEndTime = 2000;
            },
            {7, 9},
            {"Number of decomposed packets = 10, last packet's time slice = 2100", kIndexStops}},
        RmSettingsCase{"RangeUncheckedListsEverything",
                       [](AnalysisSettings& s) {
                           // The cut times are set without AnalysisFromToCheck, so they have no
                           // effect and the list equals that of VideoByMimeType.
                           s.DispMode = RmStreamChoice::Video;
                           s.CutStartTime = 1000;
                           s.CutEndTime = 2000;
                       },
                       {1, 4, 5, 7, 9, 11},
                       {kFinished, kIndexStops}},
        RmSettingsCase{"NoPackets",
                       [](AnalysisSettings& s) { s.DispPacketQuan = 0; },
                       {},
                       {"Data Chunk Header(DATA) Size = 00 00 02 D2", kIndexStops}},
        RmSettingsCase{"FivePackets",
                       [](AnalysisSettings& s) { s.DispPacketQuan = 5; },
                       {1, 2, 3, 4, 5},
                       {kIndexStops}},
        RmSettingsCase{"ReadIndex",
                       [](AnalysisSettings& s) { s.CheckReadIndex = true; },
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                       {kFinished,
                        "Index Section Header(INDX) Size = 00 00 00 30 00 00 00 00 00 02 00 00 "
                        "00 00 00 00 has 2 index records",
                        "Index Record = 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                        "Index Record = 00 00 00 00 03 E8 00 00 00 00 00 00 00 01"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Packet 3 is the first with a time other than zero, so its line shows a distinct value in the
// time field. Its count of 156 includes packet 1, which belongs to the other stream.
TEST_F(RmSettingsTest, APacketLineShowsItsBytesOffsetLengthCountAndTimeStamp) {
    AnalysisSettings settings;
    CapturedRun run(settings);
    RunRtspAnalysis(path_, run.Run);
    // 3 packets of 52 payload bytes: C = 156; 156 × 8 ÷ 8000 × 1000 = 156.
    const int64_t pos = PacketPos(3);
    // The position is expected as four hex pairs, high byte first. That takes 11 characters and
    // the terminator, which fit into 16.
    char pairs[16];
    std::snprintf(pairs, sizeof pairs, "%02X %02X %02X %02X",
                  static_cast<unsigned>(pos >> 24) & 0xFF, static_cast<unsigned>(pos >> 16) & 0xFF,
                  static_cast<unsigned>(pos >> 8) & 0xFF, static_cast<unsigned>(pos) & 0xFF);
    // The ten bytes shown are the start of the packet header: 00 40 is the length 64, 00 01 the
    // stream, and 00 00 01 F4 the time 500.
    EXPECT_TRUE(run.Has("3    = 00 00 00 40 00 01 00 00 01 F4  Pos = " + std::string(pairs) + " (" +
                        std::to_string(pos) + "), PckLen = 64, Count = 156, TimeStemp = 009C"))
        << run.Text();
    EXPECT_TRUE(run.Has("l_FirstTimeOffset = 0"));
}

TEST_F(RmSettingsTest, SixtyOfSeventyBytesAreShown) {
    AnalysisSettings settings;
    // Packets are 64 bytes long, so the cut to 60 comes from a limit on the display and not from
    // the packet's end.
    settings.DispByteQuan = 70;
    CapturedRun run(settings);
    RunRtspAnalysis(path_, run.Run);
    const std::string& line = run.Lines[static_cast<size_t>(
        std::find_if(run.Lines.begin(), run.Lines.end(),
                     [](const std::string& l) { return l.rfind("1    = ", 0) == 0; }) -
        run.Lines.begin())];
    // The prefix "1    = " is 7 characters long. A shown byte takes two digits and a space, so 60
    // bytes give 180 characters.
    const std::string dump = line.substr(7, line.find(" Pos = ") - 7);
    EXPECT_EQ(dump.size(), 60u * 3);
}

TEST_F(RmSettingsTest, HeaderOnlyModeStopsAtTheDataChunk) {
    // In this mode the result is the offset of the DATA chunk. Both stream headers are already in
    // the memo by then, one MDPR for each stream, and no packet has been listed.
    CapturedRun run;
    const RmAnalysisResult result =
        AnalyseRealMediaFile(FindRealMediaFileRow(path_), RmAnalysisMode::HeaderOnly, run.Run);
    EXPECT_EQ(result.Result, dataOffset_);
    EXPECT_TRUE(result.EndedEarly);
    EXPECT_EQ(run.CountStartingWith("Media Properties Header(MDPR)"), 2);
    EXPECT_TRUE(ListedPackets(run.Lines, true).empty());
}

// The ASF file of the table: 6 packets of 64 bytes, packets 1 and 4 with
// bytes 9 to 12 at zero.
struct AsfSettingsCase {
    // ASF packets are numbered from 0, unlike the RealMedia ones. DataErrors is kept apart from
    // Listed because a packet can be reported as faulty without having a line of its own.
    const char* Name;
    std::function<void(AnalysisSettings&)> Set;
    std::vector<int> Listed;
    std::vector<int> DataErrors;
};

class AsfSettingsTest : public ::testing::TestWithParam<AsfSettingsCase> {};

TEST_P(AsfSettingsTest, ListsPacketsAndDataErrors) {
    const AsfSettingsCase& c = GetParam();
    // The tables are reset before and after the walk, so that rows do not see each other's state.
    ResetStreamToolsTables();
    kv::test::TempDir dir("kvasfs");
    const std::string bytes = test::BuildAsfFile({});
    dir.Write("s.asf", bytes);
    AnalysisSettings settings;
    c.Set(settings);
    CapturedRun run(settings);
    EXPECT_EQ(RunMmsAnalysis(dir.File("s.asf"), run.Run), AsfWalkEnd::Finished);
    EXPECT_EQ(ListedPackets(run.Lines, false), c.Listed) << run.Text();
    std::vector<int> errors;
    // The prefix is 21 characters long, which is where the packet number starts for std::stoi.
    for (const auto& line : run.Lines)
        if (line.rfind("Data error, packet = ", 0) == 0)
            errors.push_back(std::stoi(line.substr(21)));
    EXPECT_EQ(errors, c.DataErrors);
    // The Data Object is passed over whatever was listed.
    EXPECT_EQ(run.CountStartingWith("Index Object = "), 1);
    // The line before the verdict gives the file's full length, which shows that the walk went on
    // to the end even when the packet limit was 0 or 5.
    EXPECT_EQ(run.Lines[run.Lines.size() - 2],
              "l_Pos = " + std::to_string(bytes.size()) + ", exit");
    EXPECT_EQ(run.Last(), "analysis mms file OK");
    ResetStreamToolsTables();
}

// FivePackets covers packets 0 to 4 and so still meets both faulty ones, while NoPackets meets
// none. DataLinesOff hides the packet lines, but the packets are still checked and 1 and 4 are
// reported.
INSTANTIATE_TEST_SUITE_P(
    Table, AsfSettingsTest,
    ::testing::Values(
        AsfSettingsCase{"Defaults", [](AnalysisSettings&) {}, {0, 1, 2, 3, 4, 5}, {1, 4}},
        AsfSettingsCase{"NoPackets", [](AnalysisSettings& s) { s.DispPacketQuan = 0; }, {}, {}},
        AsfSettingsCase{"FivePackets",
                        [](AnalysisSettings& s) { s.DispPacketQuan = 5; },
                        {0, 1, 2, 3, 4},
                        {1, 4}},
        AsfSettingsCase{
            "DataLinesOff", [](AnalysisSettings& s) { s.DisplayDataCheck = false; }, {}, {1, 4}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A packet shorter than the requested byte count must be shown up to its own end. The filler byte
// differs per packet, 12 in packet 2 and 10 in packet 0, so a line with another packet's bytes
// would not match.
TEST(AsfPacketLineTest, ShowsTheChosenBytesAndThePacketSize) {
    ResetStreamToolsTables();
    kv::test::TempDir dir("kvasfl");
    test::AsfFileSpec spec;
    spec.PacketSize = 8; // shorter than the bytes asked for
    dir.Write("l.asf", test::BuildAsfFile(spec));
    AnalysisSettings settings;
    settings.DispByteQuan = 20;
    CapturedRun run(settings);
    RunMmsAnalysis(dir.File("l.asf"), run.Run);
    EXPECT_TRUE(run.Has("2.   82 12 12 12 12 12 12 12 , PckLen = 8")) << run.Text();
    // The default byte count also exceeds the 8-byte packet, so the same cut has to happen without
    // any setting.
    CapturedRun ten;
    RunMmsAnalysis(dir.File("l.asf"), ten.Run);
    EXPECT_TRUE(ten.Has("0.   82 10 10 10 10 10 10 10 , PckLen = 8"));
    ResetStreamToolsTables();
}

} // namespace
} // namespace kv::tools

namespace kv::tools {
namespace {

// The flag is raised before either walk begins. Headers are still read, and the stop takes effect
// at the first packet.
TEST(AnalysisStopTest, ARaisedStopFlagEndsBothWalksAtTheirNextPacket) {
    kv::test::TempDir dir("kvstop");
    test::FreshAnalysisTables tables;
    const std::string asf = test::BuildAsfFile({});
    dir.Write("s.asf", asf);
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}, {1, 10, 0}};
    int64_t dataOffset = 0;
    dir.Write("s.rm", test::BuildRmFile(spec, &dataOffset));
    const std::atomic<bool> stop{true};

    CapturedRun asfRun;
    asfRun.Run.Stop = &stop;
    EXPECT_EQ(RunMmsAnalysis(dir.File("s.asf"), asfRun.Run), AsfWalkEnd::Stopped);
    // Headers and the stream object end at 168, then come one unknown object of 28 bytes and the
    // 50-byte Data Object header, which gives 246.
    const int64_t firstPacket = 168 + 28 + 50;
    EXPECT_EQ(asfRun.Last(), "The analysis was stopped, at offset " + std::to_string(firstPacket));

    ASSERT_TRUE(OpenRealMediaFile(dir.File("s.rm"), {}).Added);
    CapturedRun rmRun;
    rmRun.Run.Stop = &stop;
    RunRtspAnalysis(dir.File("s.rm"), rmRun.Run);
    const int64_t rmFirst = dataOffset + 18;
    ASSERT_GE(rmRun.Lines.size(), 2u);
    // The RealMedia walk adds its error verdict after the stop notice, so the notice is the last
    // line but one. In the ASF run above it is the very last.
    EXPECT_EQ(rmRun.Lines[rmRun.Lines.size() - 2],
              "The analysis was stopped, at offset " + std::to_string(rmFirst));
    EXPECT_EQ(rmRun.Last(), "analysis RTSP file error, pos = " + std::to_string(rmFirst));
}

} // namespace
} // namespace kv::tools

namespace kv::tools {
namespace {

// Checks the upper bound on walked packets with a file that holds five more than the bound lets
// through.
TEST(RmWalkLimitTest, TheWalkEndsOnceItHasWalkedMoreThan199989Packets) {
    kv::test::TempDir dir("kvlimit");
    test::FreshAnalysisTables tables;
    test::RmFileSpec spec;
    // Without an index the DATA chunk ends the file, so the verdict is not turned into an error by
    // an INDX chunk.
    spec.Index = false;
    constexpr uint32_t kPackets = 199995;
    spec.Packets.reserve(kPackets);
    // Packet i gets time i and no payload, which keeps it at its 12-byte header. The time in the
    // closing line thus tells which packet was walked last.
    for (uint32_t i = 0; i < kPackets; ++i)
        spec.Packets.push_back({0, i, 0, 0});
    dir.Write("l.rm", test::BuildRmFile(spec));
    ASSERT_TRUE(OpenRealMediaFile(dir.File("l.rm"), {}).Added);
    AnalysisRun run;
    // Set to the maximum so that the display limit does not end the listing before the walk's own
    // limit does.
    run.Settings.DispPacketQuan = kDispPacketQuanMax;
    int64_t shown = 0;
    std::string last, beforeLast;
    // Counts packet lines and keeps just the latest two, so that about 200000 lines need not be
    // stored.
    run.Line = [&](const std::string& line) {
        shown += line.find(" Pos = ") != std::string::npos ? 1 : 0;
        beforeLast = last;
        last = line;
    };
    const auto result = RunRtspAnalysis(dir.File("l.rm"), run);
    ASSERT_TRUE(result);
    // Packets with times 0 to 199989 are shown, which makes 199990, and the last five of the
    // 199995 are passed over.
    EXPECT_EQ(shown, 199990);
    EXPECT_EQ(beforeLast,
              "Number of decomposed packets = 199990, last packet's time slice = 199989");
    // The chunk walk goes on behind the DATA chunk, which ends the file.
    EXPECT_EQ(last, "analysis RTSP file OK");
}

} // namespace
} // namespace kv::tools
