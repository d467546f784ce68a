// The ASF walk over files made by ffmpeg, checked against a recorded memo
// and against ffprobe's view of the same file; the opening walk; the
// analysis records.
#include <gtest/gtest.h>

#include <set>

#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/tests/stream_analysis_test_util.h"

namespace kv::tools {
namespace {

using test::CapturedRun;

// The tables are global, so they are reset before and after each test to keep rows from leaking
// into another one.
class AsfAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStreamToolsTables(); }
    void TearDown() override { ResetStreamToolsTables(); }

    kv::test::TempDir dir_{"kvasf"};
};

// The wmv2/wmav2 file of MakeWmvFile: 3200-byte packets behind a 759-byte
// header.
class WmvFileTest : public AsfAnalysisTest {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests may rely on
    // the file and its bytes being there.
    void SetUp() override {
        AsfAnalysisTest::SetUp();
        if (!kv::test::HaveFfmpegTools())
            GTEST_SKIP() << "ffmpeg is not installed";
        path_ = dir_.File("a.wmv");
        ASSERT_TRUE(kv::test::MakeWmvFile(path_));
        bytes_ = kv::test::ReadFileText(path_);
    }
    std::string path_;
    std::string bytes_;
};

TEST_F(WmvFileTest, TheMemoListsEveryObjectPacketAndIndexEntryInOrder) {
    AnalysisSettings settings;
    // The default of 99 could cut the listing short; the raised limit lets every packet appear.
    settings.DispPacketQuan = kDispPacketQuanMax;
    CapturedRun run(settings);
    EXPECT_EQ(RunMmsAnalysis(path_, run.Run), AsfWalkEnd::Finished);
    const std::string golden =
        kv::test::ReadFileText(std::string(KV_TEST_DATA_DIR) + "/wmv2_wmav2.memo");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(run.Lines, test::SplitLines(golden));
    // The analysis must leave the media file byte for byte as it was.
    EXPECT_EQ(kv::test::ReadFileText(path_), bytes_);
}

TEST_F(WmvFileTest, TheMemoAgreesWithFfprobe) {
    AnalysisSettings settings;
    settings.DispPacketQuan = kDispPacketQuanMax;
    CapturedRun run(settings);
    ASSERT_EQ(RunMmsAnalysis(path_, run.Run), AsfWalkEnd::Finished);

    const auto streams = test::SplitLines(
        kv::test::FfprobeOutput({"-show_entries", "stream=index", "-of", "csv=p=0", path_}));
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(run.CountStartingWith("ASFStreamObject = "), static_cast<int>(streams.size()));

    // The Data Object follows the 759-byte header; File Properties is the
    // header's first child.
    const size_t dataStart = 759;
    // Guards the fixed offset: these are the first bytes of the Data Object's GUID as stored, so a
    // header of another length fails here and not in the sums below.
    ASSERT_EQ(bytes_.compare(dataStart, 4, std::string("\x36\x26\xB2\x75", 4)), 0);
    // The Header Object's own fields take 30 bytes, and the minimum packet size lies 92 bytes into
    // File Properties.
    const int64_t packetSize = kv::test::Le32At(bytes_, 30 + 92);
    // The packet total follows the GUID, the size and the file id, 16 + 8 + 16 = 40 bytes into the
    // Data Object.
    const uint64_t total = kv::test::Le64At(bytes_, static_cast<int64_t>(dataStart) + 40);
    EXPECT_EQ(run.CountStartingWith("ASFFileObject Min Data Packet Size = "), 1);
    int64_t listed = 0;
    for (const auto& line : run.Lines)
        listed += line.find(", PckLen = " + std::to_string(packetSize)) != std::string::npos;
    EXPECT_EQ(listed, static_cast<int64_t>(total));
    // A set, because several media packets may share one ASF packet and then report the same
    // position.
    std::set<int64_t> positions;
    for (const auto& line : test::SplitLines(
             kv::test::FfprobeOutput({"-show_entries", "packet=pos", "-of", "csv=p=0", path_})))
        positions.insert(std::stoll(line));
    ASSERT_FALSE(positions.empty());
    for (const int64_t pos : positions) {
        // 50 bytes of Data Object header precede the first packet. A position of 4009 gives 4009 -
        // 759 - 50 = 3200, the start of packet 1.
        const int64_t from = pos - static_cast<int64_t>(dataStart) - 50;
        EXPECT_EQ(from % packetSize, 0) << pos;
        EXPECT_LT(from / packetSize, static_cast<int64_t>(total)) << pos;
    }
    // The walk has to end exactly at the file's size, with no bytes left over.
    EXPECT_TRUE(run.Has("l_Pos = " + std::to_string(bytes_.size()) + ", exit"));

    // The data-error line is a byte test of every packet, sound ones too.
    for (uint64_t i = 0; i < total; ++i) {
        // Packet 2 starts at 759 + 50 + 2 * 3200 = 7209, so the bytes tested are 7218 to 7221. The
        // comparison works both ways: the line must be there when they are zero and absent
        // otherwise.
        const size_t at = dataStart + 50 + i * static_cast<size_t>(packetSize);
        const bool zero = bytes_.compare(at + 9, 4, std::string(4, '\0')) == 0;
        EXPECT_EQ(run.Has("Data error, packet = " + std::to_string(i)), zero) << i;
    }
}

TEST_F(WmvFileTest, OpeningAddsARowWithTheFilePropertiesCountAndSize) {
    const MmsOpenResult open = OpenMmsFile(path_);
    ASSERT_TRUE(open.Added) << open.Message;
    ASSERT_EQ(g_MmsFileInfoQuan, 1);
    const TMmsFileInfo& row = g_MmsFileInfos[0];
    const int64_t fileProperties = 30; // the first child of this header
    EXPECT_EQ(row.FileName, path_);
    EXPECT_EQ(row.PacketCount, static_cast<int64_t>(kv::test::Le64At(bytes_, fileProperties + 56)));
    EXPECT_EQ(row.PacketSize, kv::test::Le32At(bytes_, fileProperties + 92));
    // The line before compares with the file itself; this one pins the number, so a fixture with
    // another packet size is noticed.
    EXPECT_EQ(row.PacketSize, 3200);
    EXPECT_EQ(row.Flag, 0);
    EXPECT_EQ(row.FileRowMarker, 1);
    EXPECT_EQ(row.Image, 0);
}

// Two runs over one file must share a single record, and a name that differs only in case must not
// find it.
TEST_F(WmvFileTest, AnAnalysisKeepsRawCopiesInTheRecordFoundByItsExactName) {
    CapturedRun run;
    RunMmsAnalysis(path_, run.Run);
    RunMmsAnalysis(path_, run.Run);
    ASSERT_EQ(g_MmsFileFormatQuan, 1);
    EXPECT_EQ(FindMmsFileRow(path_), 1);
    EXPECT_EQ(FindMmsFileRow(dir_.File("A.wmv")), 0);
    const MmsFileFormat& record = g_MmsFileFormats[0];
    // The size is stored low byte first: 0x02F7 is 2 * 256 + 247 = 759, the header's length.
    EXPECT_EQ(record.HeaderObjectSize[0], 0xF7);
    EXPECT_EQ(record.HeaderObjectSize[1], 0x02);
    // The stored copy begins after the 16-byte GUID, so index 0 is the low byte of the object's
    // size.
    EXPECT_EQ(record.FileProperties[0], 0x68); // its size, 104
    // Again without the GUID: offset 40 in the object becomes 40 - 16 = 24.
    EXPECT_EQ(record.DataObject[24], 32);      // Total Data Packets
    EXPECT_EQ(record.SimpleIndexGuid[0], 0x90);
}

// The short file keeps 40 bytes of File Properties, too few to reach the packet count at 56. The
// message names where that object starts, not where the file ends.
TEST_F(AsfAnalysisTest, OpeningRefusesOtherFilesAndNamesTheEndOfAShortOne) {
    kv::test::AsfFixtureSpec spec;
    const kv::test::AsfFixture fixture = kv::test::BuildAsfRecordingHeader(spec);
    dir_.Write("other.bin", "RIFF" + std::string(60, 'x'));
    dir_.Write("short.asf",
               fixture.Header.substr(0, static_cast<size_t>(fixture.FilePropertiesPos) + 40));
    EXPECT_EQ(OpenMmsFile(dir_.File("other.bin")).Message, "This file is not mms file type");
    const MmsOpenResult cut = OpenMmsFile(dir_.File("short.asf"));
    EXPECT_FALSE(cut.Added);
    EXPECT_EQ(cut.Message, dir_.File("short.asf") +
                               ": the file ends before its File Properties Object, at offset " +
                               std::to_string(fixture.FilePropertiesPos));
    EXPECT_EQ(OpenMmsFile(dir_.File("none.asf")).Message,
              dir_.File("none.asf") + " file is not exist");
    // None of the three refusals may leave a row behind.
    EXPECT_EQ(g_MmsFileInfoQuan, 0);
}

// A missing file gives one line and a failed result, and no analysis record is created for it.
TEST_F(AsfAnalysisTest, TheCommandNamesAMissingFile) {
    CapturedRun run;
    EXPECT_EQ(RunMmsAnalysis(dir_.File("gone.asf"), run.Run), AsfWalkEnd::Failed);
    EXPECT_EQ(run.Lines, std::vector<std::string>{dir_.File("gone.asf") + " file is not exist"});
    EXPECT_EQ(g_MmsFileFormatQuan, 0);
}

} // namespace
} // namespace kv::tools
