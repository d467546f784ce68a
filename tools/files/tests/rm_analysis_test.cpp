// The RealMedia walk over files made by ffmpeg, checked against ffprobe's
// view of the same file; the opening, the records and the header tree.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "media/rm_format.h"
#include "testsupport/child_process.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/rm_source_file.h"
#include "testsupport/temp_dir.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/tests/stream_analysis_test_util.h"

namespace kv::tools {
namespace {

using test::CapturedRun;

// The walk keeps its records in global tables and the tests read entry 0 as their own, so each
// test needs tables without rows from an earlier one.
class RmAnalysisTest : public ::testing::Test {
protected:
    kv::test::TempDir dir_{"kvrma"};
    test::FreshAnalysisTables tables_;
};

struct PacketLine {
    uint16_t Stream;
    uint32_t TimeStamp;
    uint8_t Flags;
    // The length as listed, with the 12-byte packet header counted in.
    int64_t Length;
};

// The packet lines of a memo written with 12 bytes shown: their headers.
std::vector<PacketLine> PacketLines(const std::vector<std::string>& lines) {
    std::vector<PacketLine> packets;
    for (const auto& line : lines) {
        // A packet line has its first " = " at column 4 and carries a packet length. Both are
        // tested because header fields are also printed with " = ".
        const size_t eq = line.find(" = ");
        const size_t len = line.find("), PckLen = ");
        if (eq == std::string::npos || len == std::string::npos || eq != 4)
            continue;
        uint8_t b[12];
        // The hex pairs start behind " = " and take three columns each, so byte 0 is read at
        // column 7 and byte 11 at column 40. The memo must show at least 12 bytes, or this reads
        // into the text behind them.
        for (int i = 0; i < 12; ++i)
            b[i] = static_cast<uint8_t>(std::stoul(line.substr(eq + 3 + 3 * i, 2), nullptr, 16));
        // In the packet header the stream number is at 4, the time stamp at 6 and the flags at 11.
        // The 12 added to `len` is the length of the searched text, which puts stoll on the first
        // digit.
        packets.push_back(
            {GetBe16(b + 4), GetBe32(b + 6), b[11], std::stoll(line.substr(len + 12))});
    }
    return packets;
}

struct FfmpegCase {
    const char* Video;
    const char* Audio;
    bool Texts;
};

// The parameter interface is mixed into the plain fixture, so these tests get the same folder and
// fresh tables as the unparameterised ones.
class RmFfmpegFileTest : public RmAnalysisTest, public ::testing::WithParamInterface<FfmpegCase> {};

TEST_P(RmFfmpegFileTest, FieldsAndPacketsAgreeWithFfprobe) {
    if (!kv::test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    const FfmpegCase c = GetParam();
    const std::string path = dir_.File("f.rm");
    // Two seconds of a 10 frames per second test picture and a sine tone. The tone's sample rate
    // depends on the audio codec: 44100 for ac3, 8000 otherwise.
    std::vector<std::string> argv = {"/usr/bin/ffmpeg",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=176x144:rate=10",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     std::string("sine=frequency=440:sample_rate=") +
                                         (std::string(c.Audio) == "ac3" ? "44100" : "8000"),
                                     "-t",
                                     "2",
                                     "-c:v",
                                     c.Video,
                                     "-c:a",
                                     c.Audio};
    if (c.Texts)
        argv.insert(argv.end(), {"-metadata", "title=A title", "-metadata", "author=Someone",
                                 "-metadata", "copyright=2026", "-metadata", "comment=Notes"});
    argv.insert(argv.end(), {"-f", "rm", path});
    ASSERT_EQ(kv::test::RunProgram(argv), 0);
    // Kept from before the analysis, to show afterwards that the walk left the file unchanged.
    const std::string bytes = kv::test::ReadFileText(path);

    ASSERT_TRUE(OpenRealMediaFile(path, {}).Added);
    AnalysisSettings settings;
    // The largest packet count keeps the walk from ending early, since the per-stream counts below
    // must cover the whole file.
    settings.DispPacketQuan = kDispPacketQuanMax;
    // Twelve bytes are exactly the packet header that PacketLines decodes.
    settings.DispByteQuan = 12;
    CapturedRun run(settings);
    const auto result = RunRtspAnalysis(path, run.Run);
    ASSERT_TRUE(result);
    EXPECT_EQ(kv::test::ReadFileText(path), bytes);

    // ffmpeg ends the file with 8 zero bytes inside a DATA size that runs
    // 10 bytes past the file.
    const int64_t tail = static_cast<int64_t>(bytes.size()) - 8;
    // The next check indexes the last line but one, and with fewer than two lines the unsigned
    // subtraction would wrap.
    ASSERT_GE(run.Lines.size(), 2u);
    EXPECT_EQ(run.Lines[run.Lines.size() - 2],
              "The file ends inside a packet, at offset " + std::to_string(tail));
    EXPECT_EQ(run.Last(), "analysis RTSP file error, pos = " + std::to_string(tail));
    // The result carries the offset where the walk ended, the same one the two last lines name.
    EXPECT_EQ(result->Result, tail);

    const RealMedia_DataStructure& record = g_RealMediaFiles[0];
    const auto format = kv::test::FfprobeOutput(
        {"-show_entries", "format=duration,nb_streams,start_time:format_tags", "-of",
         "default=nw=1", path});
    // Returns the text behind "key=" on the first line that starts with it. A key that is not
    // there gives an empty string, on which the number conversions below throw and so fail the
    // test.
    const auto value = [](const std::string& text, const std::string& key) {
        for (const auto& line : test::SplitLines(text))
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        return std::string();
    };
    // This offset counts from behind the chunk's 4-byte tag: the field lies 30 bytes into PROP,
    // hence 26 into the stored bytes. The packet count read at 22 further down is shifted in the
    // same way.
    const uint32_t propDuration = GetBe32(record.Properties.data() + 26);
    // ffprobe prints seconds and the file holds milliseconds. The product is rounded because a
    // decimal fraction may come out just below the whole number.
    EXPECT_EQ(std::llround(std::stod(value(format, "duration")) * 1000), propDuration);
    EXPECT_EQ(std::stoi(value(format, "nb_streams")), record.StreamCount);
    if (c.Texts) {
        EXPECT_EQ(value(format, "TAG:title"), record.Content.Title);
        EXPECT_EQ(value(format, "TAG:author"), record.Content.Author);
        EXPECT_EQ(value(format, "TAG:copyright"), record.Content.Copyright);
        EXPECT_EQ(value(format, "TAG:comment"), record.Content.Comment);
    }
    const auto streams = test::SplitLines(kv::test::FfprobeOutput(
        {"-count_packets", "-show_entries",
         "stream=index,bit_rate,duration,start_time,nb_read_packets", "-of", "csv=p=0", path}));
    // The loop below indexes both lists with one counter, so unequal sizes must end the test here.
    ASSERT_EQ(streams.size(), record.MediaProperties.size());
    // Packets per stream number as the walk listed them. A stream without any packet reads as 0
    // through operator[].
    std::map<uint16_t, int64_t> counted;
    for (const auto& p : PacketLines(run.Lines))
        ++counted[p.Stream];
    int64_t sum = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        // index,start_time,duration,bit_rate,nb_read_packets
        std::vector<std::string> f;
        std::string field;
        std::istringstream in(streams[i]);
        while (std::getline(in, field, ','))
            f.push_back(field);
        // An absent or extra column would shift the fields, so the row is rejected before it is
        // converted.
        ASSERT_EQ(f.size(), 5u) << streams[i];
        const RealMedia_Media_Properties& m = record.MediaProperties[i];
        EXPECT_EQ(RmValue(m.StreamNumber), std::stoul(f[0]));
        EXPECT_EQ(std::llround(std::stod(f[1]) * 1000), RmValue(m.StartTime));
        EXPECT_EQ(std::llround(std::stod(f[2]) * 1000), RmValue(m.Duration));
        EXPECT_EQ(std::stoul(f[3]), RmValue(m.AvgBitRate));
        EXPECT_EQ(counted[RmValue(m.StreamNumber)], std::stoll(f[4])) << i;
        sum += std::stoll(f[4]);
    }
    // Closes the circle: the packets ffprobe counted over all streams must add up to the packet
    // count that PROP states.
    EXPECT_EQ(sum, GetBe32(record.Properties.data() + 22));

    // Packet by packet within each stream (ffprobe hands out a stream's
    // packets in their order, the streams interleaved its own way): stream,
    // time stamp, key flag; audio sizes.
    std::map<uint16_t, std::vector<PacketLine>> listed;
    for (const auto& p : PacketLines(run.Lines))
        listed[p.Stream].push_back(p);
    std::map<uint16_t, std::vector<std::vector<std::string>>> probed;
    for (const auto& line : test::SplitLines(kv::test::FfprobeOutput(
             {"-show_entries", "packet=stream_index,pts,flags,size", "-of", "csv=p=0", path}))) {
        // stream_index,pts,size,flags
        std::vector<std::string> f;
        std::string field;
        std::istringstream in(line);
        while (std::getline(in, field, ','))
            f.push_back(field);
        ASSERT_EQ(f.size(), 4u) << line;
        probed[static_cast<uint16_t>(std::stoul(f[0]))].push_back(f);
    }
    ASSERT_EQ(listed.size(), probed.size());
    for (const auto& [stream, packets] : listed) {
        // A stream that ffprobe did not report becomes an empty list here, and the size check
        // below then fails instead of the indexing.
        const auto& theirs = probed[stream];
        ASSERT_EQ(packets.size(), theirs.size()) << stream;
        // The stream number serves as an index into the properties. That holds because the loop
        // above compared each entry's number with ffprobe's index.
        const bool audio =
            record.MediaProperties[stream].MimeType.find("audio") != std::string::npos;
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].TimeStamp, std::stoul(theirs[i][1])) << stream << " " << i;
            // Both sides are reduced to key frame or not, so a missing flag and a surplus one fail
            // alike.
            EXPECT_EQ(packets[i].Flags == kRmKeyFrameFlags,
                      theirs[i][3].find('K') != std::string::npos)
                << stream << " " << i;
            // The listed length includes the 12-byte packet header, which ffprobe's size does not.
            // Video sizes are not compared.
            if (audio)
                EXPECT_EQ(packets[i].Length - 12, std::stoll(theirs[i][2])) << stream << " " << i;
        }
    }
}

// The two rows differ in everything: the first has ac3 at 44100 Hz and no texts, the second
// real_144 at 8000 Hz with all four texts.
INSTANTIATE_TEST_SUITE_P(Codecs, RmFfmpegFileTest,
                         ::testing::Values(FfmpegCase{"rv10", "ac3", false},
                                           FfmpegCase{"rv20", "real_144", true}));

TEST_F(RmAnalysisTest, OpeningWalksTheHeaderToDataAndBuildsTheTree) {
    int64_t dataOffset = 0;
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}, {1, 100, 0}};
    dir_.Write("h.rm", test::BuildRmFile(spec, &dataOffset));
    CapturedRun run;
    const RmOpenResult open = OpenRealMediaFile(dir_.File("h.rm"), run.Run);
    ASSERT_TRUE(open.Added);
    // Opening ends at the DATA chunk: the result is that chunk's offset and no line is listed for
    // it.
    EXPECT_EQ(open.Analysis.Result, dataOffset);
    EXPECT_EQ(run.CountStartingWith("Data Chunk Header(DATA)"), 0);
    EXPECT_EQ(run.Lines.front(),
              "Total file length Size = " + std::to_string(test::BuildRmFile(spec).size()));
    ASSERT_EQ(g_MmsFileInfoQuan, 1);
    // The opening walk reads no packets, so the count is still 0 although the file holds two.
    EXPECT_EQ(g_MmsFileInfos[0].PacketCount, 0);
    EXPECT_EQ(g_MmsFileInfos[0].FileRowMarker, 1);

    ASSERT_TRUE(open.Analysis.Tree);
    const RmHeaderTree& tree = *open.Analysis.Tree;
    ASSERT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree[0].Caption, ".RMF");
    EXPECT_EQ(tree[0].Values,
              (std::vector<std::string>{"Size = 00 00 00 12 (18)", "object version = 00 00 (0)",
                                        "file version = 00 00 00 00 (0)",
                                        "num headers = 00 00 00 06 (6)"}));
    EXPECT_EQ(tree[1].Caption, "PROP");
    ASSERT_EQ(tree[1].Values.size(), 12u);
    EXPECT_EQ(tree[1].Values[6], "num packets = 00 00 00 02 (2)");
    EXPECT_EQ(tree[1].Values[11], "num streams = 00 02 (2)");
    EXPECT_EQ(tree[2].Caption, "CONT");
    // The size can be checked by hand: 10 bytes of tag, size and version, four 2-byte text
    // lengths, and 5 + 2 + 0 + 1 bytes of text make 26. An empty text keeps its line, with nothing
    // behind the equals sign.
    EXPECT_EQ(tree[2].Values, (std::vector<std::string>{
                                  "Size = 00 00 00 1A (26)", "object version = 00 00 (0)",
                                  "title = Title", "author = Au", "copyright = ", "comment = C"}));
    EXPECT_EQ(tree[4].Caption, "MDPR(2)");
    ASSERT_EQ(tree[4].Values.size(), 13u);
    EXPECT_EQ(tree[4].Values[2], "stream number = 00 01 (1)");
    // 0x0BB8 is 3000, the value that the duration offsets are checked against below.
    EXPECT_EQ(tree[4].Values[9], "duration = 00 00 0B B8 (3000)");
    EXPECT_EQ(tree[4].Values[10], "Stream name = Stream1");
    EXPECT_EQ(tree[4].Values[11], "Mime type = audio/x-pn-realaudio");
    EXPECT_EQ(tree[4].Values[12], "OpequData = xyz");
    // Rows are counted from 1, so row 1 is entry 0 of the table. Row 2 does not exist here and
    // gives an empty tree.
    EXPECT_EQ(ShowRealMediaHeaderTree(1).size(), 5u);
    EXPECT_TRUE(ShowRealMediaHeaderTree(2).empty());

    // Each stream's duration field is where the cut will rewrite it.
    const std::string bytes = test::BuildRmFile(spec);
    ASSERT_EQ(g_RealMediaFiles[0].DurationOffsets.size(), 2u);
    // The offsets count from the start of the file, not of the chunk, so they can be applied
    // directly to the file's bytes.
    for (const int64_t at : g_RealMediaFiles[0].DurationOffsets)
        EXPECT_EQ(kv::test::Be32At(bytes, at), 3000u);
}

TEST_F(RmAnalysisTest, AListedFileIsRefusedUntilItsRecordIsRemovedAndNamesCompareExactly) {
    test::RmFileSpec spec;
    dir_.Write("r.rm", test::BuildRmFile(spec));
    const std::string path = dir_.File("r.rm");
    ASSERT_TRUE(OpenRealMediaFile(path, {}).Added);
    const RmOpenResult again = OpenRealMediaFile(path, {});
    EXPECT_FALSE(again.Added);
    EXPECT_EQ(again.Message, "This file already exists");
    // A found row is counted from 1, which leaves 0 free for "not listed". The second lookup
    // differs only in the case of one letter.
    EXPECT_EQ(FindRealMediaFileRow(path), 1);
    EXPECT_EQ(FindRealMediaFileRow(dir_.File("R.rm")), 0);

    // The status is set by hand to put the record in the removed state. A removed record gives
    // neither a result nor a line, unlike the busy one below, which reports its status.
    g_RealMediaFiles[0].Status = kRmFileStatusRemoved;
    CapturedRun removed;
    EXPECT_FALSE(RunRtspAnalysis(path, removed.Run));
    EXPECT_TRUE(removed.Lines.empty());
    const RmOpenResult reused = OpenRealMediaFile(path, {});
    EXPECT_TRUE(reused.Added);
    // The reopened file takes over the removed record's row, so the table still counts one file.
    EXPECT_EQ(reused.Row, 1);
    EXPECT_EQ(g_RealMediaFileQuan, 1);
    EXPECT_EQ(g_RealMediaFiles[0].Status, kRmFileStatusIdle);
    EXPECT_EQ(g_MmsFileInfoQuan, 2); // rows are only appended

    g_RealMediaFiles[0].Status = kRmFileStatusBusy;
    CapturedRun busy;
    EXPECT_FALSE(RunRtspAnalysis(path, busy.Run));
    EXPECT_EQ(busy.Lines, std::vector<std::string>{"The file is being processed, t_Status = 1"});
}

TEST_F(RmAnalysisTest, TheCommandChecksTheRangeAndTheFileFirst) {
    AnalysisSettings settings;
    settings.AnalysisFromToCheck = true;
    settings.CutStartTime = 2000;
    settings.CutEndTime = 1000;
    CapturedRun range(settings);
    // x.rm is never created, yet only the range is reported. The range is therefore tested first,
    // and the missing file shows up only in the second run, which has no range to check.
    EXPECT_FALSE(RunRtspAnalysis(dir_.File("x.rm"), range.Run));
    EXPECT_EQ(range.Lines, std::vector<std::string>{"The analysis range is unreasonable"});
    CapturedRun missing;
    EXPECT_FALSE(RunRtspAnalysis(dir_.File("x.rm"), missing.Run));
    EXPECT_EQ(missing.Lines, std::vector<std::string>{dir_.File("x.rm") + " file is not exist"});
}

TEST_F(RmAnalysisTest, AnMdprBeyondTheStreamCountIsListedButNotKept) {
    test::RmFileSpec spec;
    // Three MDPR chunks against the two streams that PROP is built with by default.
    spec.Mimes = {"video/x-pn-realvideo", "audio/x-pn-realaudio", "audio/x-pn-realaudio"};
    spec.Packets = {{0, 0, 2}};
    const std::string path = dir_.File("m.rm");
    dir_.Write("m.rm", test::BuildRmFile(spec));
    ASSERT_TRUE(OpenRealMediaFile(path, {}).Added);
    CapturedRun run;
    RunRtspAnalysis(path, run.Run);
    EXPECT_EQ(run.CountStartingWith("Media Properties Header(MDPR)"), 3);
    EXPECT_EQ(run.CountStartingWith("       This MDPR lies beyond"), 1);
    // The headers have been walked twice by now, once on opening and once by the analysis. Two
    // entries in each list show that the second walk does not append to the first one's.
    EXPECT_EQ(g_RealMediaFiles[0].MediaProperties.size(), 2u);
    EXPECT_EQ(g_RealMediaFiles[0].DurationOffsets.size(), 2u);
}

TEST_F(RmAnalysisTest, AStreamCountAboveTheMdprChunksKeepsOnlyTheChunksThere) {
    test::RmFileSpec spec;
    // The largest value a 16-bit count can hold. StreamCount keeps it as read, so a loop over the
    // streams must be bounded by the size of MediaProperties and not by this count.
    spec.PropStreams = 65535;
    spec.Packets = {{0, 0, 2}};
    dir_.Write("c.rm", test::BuildRmFile(spec));
    const RmOpenResult open = OpenRealMediaFile(dir_.File("c.rm"), {});
    ASSERT_TRUE(open.Added);
    EXPECT_EQ(g_RealMediaFiles[0].StreamCount, 65535);
    EXPECT_EQ(g_RealMediaFiles[0].MediaProperties.size(), 2u);
    ASSERT_TRUE(open.Analysis.Tree);
    EXPECT_EQ(open.Analysis.Tree->size(), 5u);
}

TEST_F(RmAnalysisTest, AnMdprBeforePropIsListedButNotKept) {
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2}};
    int64_t dataOffset = 0;
    std::string bytes = test::BuildRmFile(spec, &dataOffset);
    // PROP moved behind the MDPR chunks.
    const std::string prop = bytes.substr(18, 50);
    bytes.erase(18, 50);
    // Taking PROP out moved DATA forward by 50 bytes, so this position is the end of the MDPR
    // chunks. Putting the same 50 bytes back leaves DATA at its old offset.
    bytes.insert(static_cast<size_t>(dataOffset) - 50, prop);
    const std::string path = dir_.File("p.rm");
    dir_.Write("p.rm", bytes);
    CapturedRun run;
    ASSERT_TRUE(OpenRealMediaFile(path, run.Run).Added);
    // Both MDPR chunks are met before a stream count has been read, so neither has a place. The
    // count still arrives afterwards, but the chunks passed over are not picked up again.
    EXPECT_EQ(run.CountStartingWith("       This MDPR lies beyond"), 2);
    EXPECT_TRUE(g_RealMediaFiles[0].MediaProperties.empty());
    EXPECT_EQ(g_RealMediaFiles[0].StreamCount, 2);
}

} // namespace
} // namespace kv::tools
