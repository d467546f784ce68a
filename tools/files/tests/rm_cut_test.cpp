// The time-range cut written by the full RealMedia walk: its bytes against
// the source's, what ffprobe and ffmpeg make of it, which packets it takes,
// and the targets it refuses.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <dirent.h>
#include <map>

#include "media/rm_format.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/net_util.h"
#include "testsupport/rm_source_file.h"
#include "testsupport/temp_dir.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/rm_cut.h"
#include "tools/files/tests/stream_analysis_test_util.h"

namespace kv::tools {
namespace {

using test::Be;
using test::CapturedRun;

// A folder that cannot be opened gives an empty list. Only the two standard entries are dropped,
// so a leftover hidden file would still be seen by the tests.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // readdir promises no order, and the tests compare with sorted lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Offset of the DATA chunk of a well-formed file, and its MDPR chunks.
struct SourceLayout {
    // Stays -1 when no DATA chunk is met, which ExpectCutFrame catches before it uses the offset.
    int64_t Data = -1;
    std::vector<int64_t> Mdpr;
};

SourceLayout Layout(const std::string& bytes) {
    SourceLayout layout;
    int64_t at = 0;
    // Eight bytes are needed for a chunk's tag and size.
    while (at + 8 <= static_cast<int64_t>(bytes.size())) {
        const std::string tag = bytes.substr(static_cast<size_t>(at), 4);
        // The walk must end here, as packets follow behind the DATA header and not chunks.
        if (tag == "DATA") {
            layout.Data = at;
            break;
        }
        if (tag == "MDPR")
            layout.Mdpr.push_back(at);
        const uint32_t size = kv::test::Be32At(bytes, at + 4);
        // A size counts its own 8-byte head. A smaller one is damaged, and 0 would keep the loop
        // on the same chunk for ever.
        if (size < 8)
            break;
        at += size;
    }
    return layout;
}

// Overwrites four bytes in place, so the offsets behind them stay valid.
void PatchBe32(std::string& bytes, int64_t at, uint32_t value) {
    bytes.replace(static_cast<size_t>(at), 4, Be(value, 4));
}

// The cut holds the source's header chunks with only the counts, the
// durations and the two offsets rewritten, the DATA header, `bytes` bytes
// of packets and the empty index chunk.
void ExpectCutFrame(const std::string& source, const std::string& cut, uint32_t count,
                    uint32_t duration, int64_t bytes) {
    const SourceLayout layout = Layout(source);
    ASSERT_GT(layout.Data, 0);
    const int64_t data = layout.Data;
    // The size is the headers, 18 bytes of DATA header, the packets and 20 bytes of index. It is
    // asserted first because the offsets and substrings below are derived from it. A failed
    // assertion leaves only this helper, not the calling test.
    ASSERT_EQ(static_cast<int64_t>(cut.size()), data + 18 + bytes + 20);
    std::string expected = source.substr(0, static_cast<size_t>(data));
    // PROP starts at 18, behind the .RMF chunk. Its packet count is 26 bytes in, its duration 30,
    // its index offset 38 and its data offset 42, which gives 44, 48, 56 and 60 in the file.
    PatchBe32(expected, 44, count);
    PatchBe32(expected, 48, duration);
    PatchBe32(expected, 56, static_cast<uint32_t>(cut.size() - 20));
    PatchBe32(expected, 60, static_cast<uint32_t>(data));
    for (const int64_t mdpr : layout.Mdpr)
        PatchBe32(expected, mdpr + 36, duration);
    expected +=
        "DATA" + Be(static_cast<uint64_t>(bytes + 18), 4) + Be(0, 2) + Be(count, 4) + Be(0, 4);
    // Compares up to the end of the DATA header. The packets behind it are left to the callers,
    // which read them back with CutPackets.
    EXPECT_EQ(cut.substr(0, expected.size()), expected);
    EXPECT_EQ(cut.substr(cut.size() - 20), "INDX" + Be(20, 4) + std::string(12, '\0'));
}

// One packet reduced to what a cut must preserve. The defaulted comparison lets whole lists be
// compared at once, payload included.
struct Selected {
    uint16_t Stream;
    uint32_t TimeStamp; // shifted
    uint8_t Flags;
    std::string Payload;
    bool operator==(const Selected&) const = default;
};

// The packets a cut of [from, to] takes from packets in file order: from
// the first flagged one in the range on, those in the range, their time
// stamps less the first one's (0 below it).
std::vector<Selected> Select(const std::vector<kv::test::RmSourcePacket>& packets, uint32_t from,
                             uint32_t to, size_t walked = SIZE_MAX) {
    std::vector<Selected> selected;
    // Signed and wider than a time stamp, so that -1 can mean "none yet" while 0 remains a valid
    // first time stamp.
    int64_t first = -1;
    for (size_t i = 0; i < packets.size() && i < walked; ++i) {
        const auto& p = packets[i];
        const bool inRange = p.TimeStamp >= from && p.TimeStamp <= to;
        // Any flag that is not 0 starts the cut, on any stream. The packet that sets `first`
        // passes the next test in the same round and so is itself copied, at time 0.
        if (first < 0 && inRange && p.Flags != 0)
            first = p.TimeStamp;
        // The subtraction is done in 64 bits. With a first time stamp of 1200, a later packet at
        // 1100 gives -100 and is stored as 0 instead of wrapping.
        if (first >= 0 && inRange)
            selected.push_back({p.Stream,
                                static_cast<uint32_t>(std::max<int64_t>(0, p.TimeStamp - first)),
                                p.Flags, p.Payload});
    }
    return selected;
}

// Reads the cut back into the same form as Select returns, with the time stamps as they stand in
// the file.
std::vector<Selected> CutPackets(const std::string& cut) {
    std::vector<Selected> packets;
    for (const auto& p : kv::test::ParseRmSource(cut).Packets)
        packets.push_back({p.Stream, p.TimeStamp, p.Flags, p.Payload});
    return packets;
}

class RmCutTest : public ::testing::Test {
protected:
    // Opens `path` into the records and cuts it with `settings`.
    std::optional<RmAnalysisResult> Cut(const std::string& path, AnalysisSettings settings,
                                        const std::string& target, CapturedRun* lines = nullptr) {
        // Opening a listed file a second time is refused, so a test that cuts the same source
        // repeatedly opens it only once.
        if (FindRealMediaFileRow(path) == 0)
            EXPECT_TRUE(OpenRealMediaFile(path, {}).Added);
        settings.CutToFileName = target;
        CapturedRun own(settings);
        CapturedRun& run = lines != nullptr ? *lines : own;
        // The run may come from the caller, built with other settings. Those passed to Cut replace
        // them here, target name included.
        run.Run.Settings = settings;
        return RunRtspAnalysis(path, run.Run);
    }
    kv::test::TempDir dir_{"kvrmcut"};
    test::FreshAnalysisTables tables_;
};

TEST_F(RmCutTest, ACutOfAnFfmpegFileIsTheSourcesRangeShiftedToZero) {
    if (!kv::test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string source = dir_.File("src.rm");
    ASSERT_TRUE(kv::test::MakeRmFixtureWithFfmpeg(source, "rv10", "ac3", 10));
    const std::string bytes = kv::test::ReadFileText(source);
    const kv::test::RmSourceFile parsed = kv::test::ParseRmSource(bytes);
    ASSERT_TRUE(parsed.Ok) << parsed.Error;
    uint16_t video = 0;
    for (const auto& s : parsed.Streams)
        if (s.Mime.find("video") != std::string::npos)
            video = s.Number;
    // Video key frames well inside the file, and 0.
    std::vector<uint32_t> keys = {0};
    // Takes the first two video key frames from 2500 ms on, which with the 0 already in the list
    // makes three starting points.
    for (const auto& p : parsed.Packets)
        if (p.Stream == video && p.Flags == kRmKeyFrameFlags && p.TimeStamp >= 2500 &&
            keys.size() < 3)
            keys.push_back(p.TimeStamp);
    ASSERT_EQ(keys.size(), 3u);

    for (const uint32_t k : keys) {
        SCOPED_TRACE("K = " + std::to_string(k));
        // Each start gets its own target, because the loop later opens the target too and a name
        // already listed would be refused.
        const std::string target = dir_.File("cut-" + std::to_string(k) + ".rm");
        AnalysisSettings settings;
        // Far above the default of 99 packets, which would otherwise end the cut before its range
        // does.
        settings.DispPacketQuan = 100000;
        settings.CutStartTime = k;
        settings.CutEndTime = k + 4000;
        CapturedRun run;
        const auto result = Cut(source, settings, target, &run);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->CutWritten) << run.Text();
        EXPECT_EQ(kv::test::ReadFileText(source), bytes);

        // The expectation comes from the test's own parser and selection, not from the lines or
        // the record of the walk under test.
        const std::vector<Selected> expected = Select(parsed.Packets, k, k + 4000);
        ASSERT_FALSE(expected.empty());
        uint32_t duration = 0;
        int64_t copied = 0;
        for (const auto& p : expected) {
            // The duration is the largest shifted time stamp, not the last one, since packets of
            // different streams need not be in time order.
            duration = std::max(duration, p.TimeStamp);
            // A packet takes its 12-byte header and its payload.
            copied += 12 + static_cast<int64_t>(p.Payload.size());
        }
        const std::string cut = kv::test::ReadFileText(target);
        ExpectCutFrame(bytes, cut, static_cast<uint32_t>(expected.size()), duration, copied);
        EXPECT_EQ(CutPackets(cut), expected);
        EXPECT_TRUE(run.Has("In total saved " + std::to_string(expected.size()) +
                            " packets, size: " + std::to_string(copied)))
            << run.Text();
        EXPECT_TRUE(run.Has("Write to file: " + target));

        const kv::test::ProbedMedia probed = kv::test::ProbeMedia(target);
        ASSERT_TRUE(probed.Ok) << probed.Errors;
        EXPECT_EQ(probed.StreamCount, static_cast<int>(parsed.Streams.size()));
        // Ties the duration written into the headers to the one ffprobe reports for the finished
        // cut.
        EXPECT_EQ(std::llround(probed.Duration * 1000), duration);
        const kv::test::DecodeResult decoded = kv::test::DecodeMedia(target);
        EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;

        // ffprobe's packets, per stream, are the selected ones.
        std::map<uint16_t, std::vector<std::string>> theirs, ours;
        for (const auto& line : test::SplitLines(
                 kv::test::FfprobeOutput({"-show_entries", "packet=stream_index,pts,flags,size",
                                          "-of", "csv=p=0", target}))) {
            // stream_index,pts,size,flags
            std::vector<std::string> f;
            std::string field;
            std::istringstream in(line);
            while (std::getline(in, field, ','))
                f.push_back(field);
            ASSERT_EQ(f.size(), 4u) << line;
            const auto stream = static_cast<uint16_t>(std::stoul(f[0]));
            const bool key = f[3].find('K') != std::string::npos;
            // Time stamp, key flag and, except for video, the size are joined into one text, and
            // `ours` is built below in the same form. Comparing the two maps then covers the set
            // of streams, the number of packets and their order.
            theirs[stream].push_back(f[1] + (key ? " K" : " _") +
                                     (stream == video ? std::string() : " " + f[2]));
        }
        for (const auto& p : expected)
            ours[p.Stream].push_back(
                std::to_string(p.TimeStamp) + (p.Flags == kRmKeyFrameFlags ? " K" : " _") +
                (p.Stream == video ? std::string() : " " + std::to_string(p.Payload.size())));
        EXPECT_EQ(theirs, ours);

        // The cut is a well-formed file of its own.
        AnalysisSettings again;
        again.DispPacketQuan = kDispPacketQuanMax;
        again.CheckReadIndex = true;
        CapturedRun check(again);
        ASSERT_TRUE(OpenRealMediaFile(target, {}).Added);
        ASSERT_TRUE(RunRtspAnalysis(target, check.Run));
        // The walk over the cut must come to its regular end, which shows that the rewritten sizes
        // and offsets agree with the bytes.
        EXPECT_EQ(check.Last(), "analysis RTSP file OK") << check.Text();
    }
}

struct CutCase {
    const char* Name;
    std::vector<test::RmPacketSpec> Packets;
    int64_t From, To;
    // Decides whether the walk ends at the first packet behind the range or goes on listing
    // without copying.
    bool FromToChecked;
    int32_t PacketQuan;
    std::vector<std::pair<uint16_t, uint32_t>> Copied; // stream, shifted time stamp
    uint32_t Duration;
    // Counts the packets the walk lists, copied or not, and so shows where the walk ended.
    int Walked; // packet lines listed
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.Name;
}

// Packets at 0, 10, 20 and so on, alternating between streams 0 and 1. Each tenth one is flagged,
// and as its index is even it belongs to stream 0. The first is flagged, so a cut from 0 begins
// with it.
std::vector<test::RmPacketSpec> Ramp(int count) {
    std::vector<test::RmPacketSpec> packets;
    for (int i = 0; i < count; ++i)
        packets.push_back({static_cast<uint16_t>(i % 2), static_cast<uint32_t>(i * 10),
                           static_cast<uint8_t>(i % 10 == 0 ? 2 : 0), 8});
    return packets;
}

// What a cut from 0 makes of the first `count` packets of Ramp. The first one has time stamp 0, so
// nothing is shifted.
std::vector<std::pair<uint16_t, uint32_t>> RampCopied(int count) {
    std::vector<std::pair<uint16_t, uint32_t>> copied;
    for (int i = 0; i < count; ++i)
        copied.emplace_back(static_cast<uint16_t>(i % 2), static_cast<uint32_t>(i * 10));
    return copied;
}

class RmCutCaseTest : public RmCutTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(RmCutCaseTest, CopiesTheRangeFromItsFirstFlaggedPacket) {
    const CutCase& c = GetParam();
    test::RmFileSpec spec;
    spec.Packets = c.Packets;
    const std::string bytes = test::BuildRmFile(spec);
    dir_.Write("s.rm", bytes);
    AnalysisSettings settings;
    settings.DispPacketQuan = c.PacketQuan;
    settings.CutStartTime = c.From;
    settings.CutEndTime = c.To;
    settings.AnalysisFromToCheck = c.FromToChecked;
    CapturedRun run;
    const auto result = Cut(dir_.File("s.rm"), settings, dir_.File("cut.rm"), &run);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->CutWritten) << run.Text();
    int walked = 0;
    for (const auto& line : run.Lines)
        walked += line.find(" Pos = ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(walked, c.Walked) << run.Text();

    const std::string cut = kv::test::ReadFileText(dir_.File("cut.rm"));
    std::vector<std::pair<uint16_t, uint32_t>> copied;
    int64_t copiedBytes = 0;
    for (const auto& p : CutPackets(cut)) {
        copied.emplace_back(p.Stream, p.TimeStamp);
        copiedBytes += 12 + static_cast<int64_t>(p.Payload.size());
    }
    EXPECT_EQ(copied, c.Copied);
    // The frame is checked against the source's bytes, with the count and duration from the case
    // and the byte total from the packets read back.
    ExpectCutFrame(bytes, cut, static_cast<uint32_t>(c.Copied.size()), c.Duration, copiedBytes);
    EXPECT_EQ(result->CutPackets, static_cast<int64_t>(c.Copied.size()));
    // Nothing but source and cut may be left, so a file used on the way would show here.
    EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"cut.rm", "s.rm"}));
}

// In the first case 1100 is the first flagged time stamp in the range, so 1100, 1200 and 1500
// become 0, 100 and 400, and the two packets at 1000 are left out. The limit of 99 ends Ramp at
// index 98, hence a duration of 980. The two range check cases share their packets: with the
// check, the walk ends after listing the one at 1200, without it the flagged one at 1400 is listed
// too but does not start a new cut. An end of 0 is a real bound, not "no end".
INSTANTIATE_TEST_SUITE_P(
    Cases, RmCutCaseTest,
    ::testing::Values(
        CutCase{
            "UnflaggedPacketsBeforeTheFirstFlaggedOneAreLeft",
            {{0, 1000, 0}, {1, 1000, 0}, {0, 1100, 2}, {1, 1200, 0}, {0, 1500, 0}, {1, 2500, 0}},
            1000,
            2000,
            false,
            99,
            {{0, 0}, {1, 100}, {0, 400}},
            400,
            6},
        CutCase{"AnotherStreamsPacketBelowTheFirstOffsetIsCopiedAtZero",
                {{0, 900, 0}, {1, 1200, 2}, {0, 1100, 0}, {1, 1300, 0}},
                1000,
                2000,
                false,
                99,
                {{1, 0}, {0, 0}, {1, 100}},
                100,
                4},
        CutCase{"TheDefaultPacketCountLimitsTheCutToTheFirst99", Ramp(150), 0, 100000, false, 99,
                RampCopied(99), 980, 99},
        CutCase{"WithoutTheRangeCheckTheWalkGoesOnButCopiesNothingMore",
                {{0, 0, 2}, {1, 600, 0}, {0, 1200, 0}, {1, 1400, 2}},
                0,
                1000,
                false,
                99,
                {{0, 0}, {1, 600}},
                600,
                4},
        CutCase{"WithTheRangeCheckTheWalkEndsBehindTheRange",
                {{0, 0, 2}, {1, 600, 0}, {0, 1200, 0}, {1, 1400, 2}},
                0,
                1000,
                true,
                99,
                {{0, 0}, {1, 600}},
                600,
                3},
        CutCase{"StartAndEndZeroKeepTheTimeZeroPackets",
                {{0, 0, 2}, {1, 0, 0}, {0, 100, 0}, {1, 100, 0}},
                0,
                0,
                false,
                99,
                {{0, 0}, {1, 0}},
                0,
                4},
        CutCase{"NoFlaggedPacketGivesAnEmptyCut",
                {{0, 100, 0}, {1, 200, 0}},
                0,
                1000,
                false,
                99,
                {},
                0,
                2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RmCutTest, ASourceWithoutContGivesACutWithoutIt) {
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}, {1, 50, 0}};
    std::string bytes = test::BuildRmFile(spec);
    const size_t cont = bytes.find("CONT");
    // The chunk's size field counts its tag and size as well, so exactly one whole chunk is
    // removed. PROP lies in front of it and keeps the offsets that ExpectCutFrame patches.
    bytes.erase(cont, kv::test::Be32At(bytes, static_cast<int64_t>(cont) + 4));
    dir_.Write("n.rm", bytes);
    AnalysisSettings settings;
    settings.CutEndTime = 1000;
    const auto result = Cut(dir_.File("n.rm"), settings, dir_.File("cut.rm"));
    ASSERT_TRUE(result && result->CutWritten);
    const std::string cut = kv::test::ReadFileText(dir_.File("cut.rm"));
    EXPECT_EQ(cut.find("CONT"), std::string::npos);
    // Two packets of 12 header and 8 payload bytes each.
    ExpectCutFrame(bytes, cut, 2, 50, 2 * 20);
}

TEST_F(RmCutTest, ACutOverAnEarlierFileReplacesIt) {
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}, {1, 50, 0}};
    dir_.Write("s.rm", test::BuildRmFile(spec));
    // Longer than the cut that replaces it, so bytes left over from the old file would show.
    dir_.Write("cut.rm", std::string(5000, 'x'));
    ::chmod(dir_.File("cut.rm").c_str(), 0640);
    AnalysisSettings settings;
    settings.CutEndTime = 1000;
    ASSERT_TRUE(Cut(dir_.File("s.rm"), settings, dir_.File("cut.rm"))->CutWritten);
    EXPECT_EQ(kv::test::ParseRmSource(kv::test::ReadFileText(dir_.File("cut.rm"))).Packets.size(),
              2u);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.File("cut.rm").c_str(), &st), 0);
    // The new file must carry the permissions of the one it replaces.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"cut.rm", "s.rm"}));
}

TEST_F(RmCutTest, ACutOntoTheAnalysedFileIsRefused) {
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}, {1, 50, 0}};
    dir_.Write("s.rm", test::BuildRmFile(spec));
    const std::string path = dir_.File("s.rm");
    ASSERT_EQ(::link(path.c_str(), dir_.File("hard.rm").c_str()), 0);
    const std::string hash = kv::test::FileSha256(path);
    AnalysisSettings settings;
    settings.CutEndTime = 1000;
    // Three ways to name the source: its own path, the same path with a "./" in it, and a hard
    // link. The link has a different name in the folder, so comparing names, even cleaned up,
    // would not find it; the files themselves must be compared.
    for (const std::string& target : {path, dir_.path() + "/./s.rm", dir_.File("hard.rm")}) {
        SCOPED_TRACE(target);
        CapturedRun run;
        std::vector<std::string> messages;
        run.Run.Message = [&messages](const std::string& m) { messages.push_back(m); };
        EXPECT_FALSE(Cut(path, settings, target, &run));
        EXPECT_EQ(messages, std::vector<std::string>{
                                "The cut file is the analysed file, please choose another "
                                "file name"});
        // The refusal comes before the walk, so it is given as a message and nothing is listed.
        EXPECT_TRUE(run.Lines.empty());
        EXPECT_EQ(kv::test::FileSha256(path), hash);
        EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"hard.rm", "s.rm"}));
    }
}

TEST_F(RmCutTest, ATargetThatCannotBeCreatedGivesTheErrorLineAndLeavesNothing) {
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}, {1, 50, 0}};
    dir_.Write("s.rm", test::BuildRmFile(spec));
    dir_.Write("plain", "a plain file");
    AnalysisSettings settings;
    settings.CutEndTime = 1000;
    CapturedRun run;
    // The target's folder is a plain file. Creating a file there fails for any user, root
    // included, which a folder without write permission would not ensure.
    const auto result = Cut(dir_.File("s.rm"), settings, dir_.File("plain/cut.rm"), &run);
    ASSERT_TRUE(result);
    // A failed cut still returns a result, so callers must look at CutWritten and not only at
    // whether there is a result.
    EXPECT_FALSE(result->CutWritten);
    EXPECT_TRUE(run.Has("An error occurred while writing to the file")) << run.Text();
    // The walk ends with the failure and never gets to list the DATA chunk.
    EXPECT_EQ(run.CountStartingWith("Data Chunk Header"), 0);
    EXPECT_EQ(run.Last().rfind("analysis RTSP file error, pos = ", 0), 0u);
    EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"plain", "s.rm"}));
    EXPECT_EQ(kv::test::ReadFileText(dir_.File("plain")), "a plain file");
}

TEST_F(RmCutTest, AWriteThatFailsLeavesTheEarlierTargetAsItWas) {
    test::RmFileSpec spec;
    spec.Packets = Ramp(40);
    dir_.Write("s.rm", test::BuildRmFile(spec));
    const std::string earlier(5000, 'x');
    dir_.Write("cut.rm", earlier);
    // Opened before the limit is lowered, so that only the cut itself runs under it.
    ASSERT_TRUE(OpenRealMediaFile(dir_.File("s.rm"), {}).Added);
    // Files may grow to 400 bytes: the headers fit, the packets do not.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the cut can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // afterwards.
    small.rlim_cur = 400;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    AnalysisSettings settings;
    settings.CutEndTime = 100000;
    CapturedRun run;
    const auto result = Cut(dir_.File("s.rm"), settings, dir_.File("cut.rm"), &run);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal handling are put back before the checks, since they apply to the whole
    // process and a failed assertion would return past the restoring.
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->CutWritten);
    EXPECT_TRUE(run.Has("An error occurred while writing to the file")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("In total saved"), 0);
    // The old target keeps all its bytes although the cut had begun writing, so an unfinished cut
    // must not touch the target's name.
    EXPECT_EQ(kv::test::ReadFileText(dir_.File("cut.rm")), earlier);
    EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"cut.rm", "s.rm"}));
}

TEST_F(RmCutTest, AStartAboveTheEndIsRefusedBeforeTheWalk) {
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}};
    dir_.Write("s.rm", test::BuildRmFile(spec));
    AnalysisSettings settings;
    // The order of start and end is only tested when the range check is on.
    settings.AnalysisFromToCheck = true;
    settings.CutStartTime = 2000;
    settings.CutEndTime = 1000;
    CapturedRun run;
    EXPECT_FALSE(Cut(dir_.File("s.rm"), settings, dir_.File("cut.rm"), &run));
    EXPECT_EQ(run.Lines, std::vector<std::string>{"The analysis range is unreasonable"});
    EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"s.rm"});
}

TEST_F(RmCutTest, AStoppedWalkLeavesNoCut) {
    test::RmFileSpec spec;
    spec.Packets = Ramp(20);
    dir_.Write("s.rm", test::BuildRmFile(spec));
    ASSERT_TRUE(OpenRealMediaFile(dir_.File("s.rm"), {}).Added);
    std::atomic<bool> stop{false};
    AnalysisSettings settings;
    settings.CutEndTime = 1000;
    // Set before the run is built, because the run takes its settings at construction.
    settings.CutToFileName = dir_.File("cut.rm");
    CapturedRun run(settings);
    run.Run.Stop = &stop;
    int packets = 0;
    // Replaces the handler that collects the lines. It raises the flag from inside the walk, at
    // the fifth of 20 packets, so the stop falls in the middle of the copying without depending on
    // timing.
    run.Run.Line = [&](const std::string& line) {
        if (line.find(" Pos = ") != std::string::npos && ++packets == 5)
            stop = true;
    };
    const auto result = RunRtspAnalysis(dir_.File("s.rm"), run.Run);
    ASSERT_TRUE(result);
    // A stopped walk returns a result too, but an incomplete cut is given up: no target and no
    // partial file remain.
    EXPECT_FALSE(result->CutWritten);
    EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"s.rm"});
}

} // namespace
} // namespace kv::tools
