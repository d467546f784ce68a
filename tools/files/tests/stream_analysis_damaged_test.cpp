// Damaged files, one table for both walkers: each walk ends with the line
// that names what it met, and the file is left as it was.
#include <gtest/gtest.h>

#include <functional>

#include "testsupport/temp_dir.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/stream_analysis_texts.h"
#include "tools/files/tests/stream_analysis_test_util.h"

namespace kv::tools {
namespace {

using test::CapturedRun;

// Selects the walk for a row. Rm rows also have to open the file through OpenRealMediaFile before
// the walk can be asserted on.
enum class Walker { Asf, Rm };

// One damaged file and the ending it must produce. Bytes is called inside the test body, while the
// argument handed to Fixed is worked out when the table is built.
struct DamagedCase {
    const char* Name;
    Walker Kind;
    std::function<std::string()> Bytes;
    // The last memo line before the verdict (or the last line when there
    // is none), and the verdict ("" = none).
    std::function<std::string(const std::string& bytes)> EndLine;
    std::string Verdict;
    // Defaults serve every row except RmIndexCountOfAllOnes, which needs CheckReadIndex so that
    // the walk gets as far as the index records.
    AnalysisSettings Settings = {};
};

// Offsets of the hand-made ASF file.
constexpr int64_t kAsfStreamObject = 134;
// The stream object at 134 is 34 bytes long, so the unknown objects begin at 168. A change in the
// layout BuildAsfFile writes has to be carried into these offsets by hand.
constexpr int64_t kAsfFirstUnknown = 168;
// Each unknown object takes 28 bytes, so with the usual single one the Data Object starts at 168 +
// 28 = 196, and with 21 of them at 756.
int64_t AsfDataObject(int unknown = 1) {
    return kAsfFirstUnknown + 28 * unknown;
}

// Overwrites a little-endian field instead of inserting one, so offsets behind it still hold. The
// caller's string is untouched because bytes is taken by value.
std::string WithLe(std::string bytes, int64_t at, uint64_t value, int width) {
    bytes.replace(static_cast<size_t>(at), static_cast<size_t>(width), test::Le(value, width));
    return bytes;
}
// The big-endian twin of WithLe, since RealMedia stores its numbers with the high byte first.
std::string WithBe(std::string bytes, int64_t at, uint64_t value, int width) {
    bytes.replace(static_cast<size_t>(at), static_cast<size_t>(width), test::Be(value, width));
    return bytes;
}

std::string Asf(test::AsfFileSpec spec = {}) {
    return test::BuildAsfFile(spec);
}

// A packet is a 12-byte header plus its payload, so a payload of 20 gives the 32-byte steps used
// in the RealMedia rows.
test::RmFileSpec RmSpec() {
    test::RmFileSpec spec;
    spec.Packets = {{0, 0, 2, 20}, {1, 40, 0, 20}, {0, 80, 2, 20}};
    return spec;
}
// Builds the file once more just to learn where its DATA chunk starts. The result fits a file made
// from RmSpec(); dropping the index does not move it, as the INDX chunk lies behind the data.
int64_t RmData() {
    int64_t at = 0;
    test::BuildRmFile(RmSpec(), &at);
    return at;
}
std::string Rm(test::RmFileSpec spec = RmSpec()) {
    return test::BuildRmFile(spec);
}

std::string At(std::string_view text, int64_t offset) {
    return std::string(text) + std::to_string(offset);
}
// Wraps a line known in advance as an EndLine. Rows whose line depends on the file's length use
// their own lambda and read bytes.size().
auto Fixed(std::string line) {
    return [line](const std::string&) { return line; };
}

const std::string kAsfOk = "analysis mms file OK";
const std::string kRmOk = "analysis RTSP file OK";
std::string RmError(int64_t pos) {
    return "analysis RTSP file error, pos = " + std::to_string(pos);
}

AnalysisSettings ReadIndex() {
    AnalysisSettings s;
    s.CheckReadIndex = true;
    return s;
}

class DamagedFileTest : public ::testing::TestWithParam<DamagedCase> {
protected:
    test::FreshAnalysisTables tables_;
};

// Runs one row: write the bytes, walk the file, compare the end of the memo, then read the file
// back to prove that the walk did not write to it.
TEST_P(DamagedFileTest, EndsWithItsLineAndLeavesTheFile) {
    const DamagedCase& c = GetParam();
    kv::test::TempDir dir("kvdmg");
    const std::string bytes = c.Bytes();
    dir.Write("d", bytes);
    const std::string path = dir.File("d");
    CapturedRun run(c.Settings);
    if (c.Kind == Walker::Asf) {
        RunMmsAnalysis(path, run.Run);
    } else {
        // Opening must succeed even for damaged bytes, because the damage is expected to be
        // reported by the walk and not by the open call.
        ASSERT_TRUE(OpenRealMediaFile(path, {}).Added);
        ASSERT_TRUE(RunRtspAnalysis(path, run.Run));
    }
    ASSERT_FALSE(run.Lines.empty());
    const std::string expected = c.EndLine(bytes);
    if (c.Verdict.empty()) {
        EXPECT_EQ(run.Last(), expected) << run.Text();
    } else {
        // Guards the index below: with a single line, size() - 2 would wrap around to a huge
        // unsigned value.
        ASSERT_GE(run.Lines.size(), 2u);
        EXPECT_EQ(run.Lines[run.Lines.size() - 2], expected) << run.Text();
        EXPECT_EQ(run.Last(), c.Verdict) << run.Text();
    }
    EXPECT_EQ(kv::test::ReadFileText(path), bytes);
}

std::vector<DamagedCase> Cases() {
    using namespace texts;
    std::vector<DamagedCase> cases = {
        // --- ASF ---
        {"AsfWrongFirstBytes", Walker::Asf, [] { return "RIFF" + Asf().substr(4); },
         Fixed(std::string(kNotMmsFileLine)), ""},
        {"AsfCutInsideTheHeaderObject", Walker::Asf, [] { return Asf().substr(0, 20); },
         Fixed(At(kEndsInsideObject, 0)), ""},
        {"AsfCutInsideFileProperties", Walker::Asf, [] { return Asf().substr(0, 80); },
         Fixed(At(kEndsInsideObject, 30)), ""},
        {"AsfCutInsideAPacket", Walker::Asf,
         [] { return Asf().substr(0, static_cast<size_t>(AsfDataObject() + 50 + 2 * 64 + 10)); },
         Fixed(At(kEndsInsidePacket, AsfDataObject() + 50 + 2 * 64)), ""},
        {"AsfObjectSizeZero", Walker::Asf,
         [] { return WithLe(Asf(), kAsfStreamObject + 16, 0, 8); },
         Fixed(At(kObjectTooSmall, kAsfStreamObject)), ""},
        {"AsfObjectSizeBelowItsHeader", Walker::Asf,
         [] { return WithLe(Asf(), kAsfStreamObject + 16, 23, 8); },
         Fixed(At(kObjectTooSmall, kAsfStreamObject)), ""},
        {"AsfObjectSizePastTheEnd", Walker::Asf,
         [] { return WithLe(Asf(), kAsfFirstUnknown + 16, 1u << 30, 8); },
         Fixed("l_Pos = " + std::to_string(kAsfFirstUnknown + (1 << 30)) + ", exit"), kAsfOk},
        {"AsfTwentyOneUnknownObjects", Walker::Asf,
         [] {
             // The walk gives up at the 21st unknown object, which starts at 168 + 20 * 28 = 728,
             // and still closes with the OK verdict.
             test::AsfFileSpec spec;
             spec.UnknownObjects = 21;
             return Asf(spec);
         },
         Fixed(At(kTooManyUnknownObjects, kAsfFirstUnknown + 20 * 28)), kAsfOk},
        {"AsfLoopOfZeroSizedObjects", Walker::Asf,
         [] {
             test::AsfFileSpec spec;
             spec.UnknownObjects = 3;
             std::string bytes = Asf(spec);
             // Zeroes the size fields at 184, 212 and 240. A walk that advanced by a size of zero
             // would never leave 168, so the report has to come at the first object.
             for (int i = 0; i < 3; ++i)
                 bytes = WithLe(bytes, kAsfFirstUnknown + 28 * i + 16, 0, 8);
             return bytes;
         },
         Fixed(At(kObjectTooSmall, kAsfFirstUnknown)), ""},
        {"AsfIndexCountOfAllOnes", Walker::Asf,
         [] {
             const std::string bytes = Asf();
             // The index ends the file with 3 entries of 6 bytes, 18 in total, and the 4-byte
             // entry count sits right before them. The object's own size stays intact, so the walk
             // still arrives at the end of the file.
             return WithLe(bytes, static_cast<int64_t>(bytes.size()) - 18 - 4, 0xFFFFFFFFu, 4);
         },
         [](const std::string& bytes) {
             return "l_Pos = " + std::to_string(bytes.size()) + ", exit";
         },
         kAsfOk},
        {"AsfSizeOfTwoToThe32", Walker::Asf,
         [] { return WithLe(Asf(), kAsfStreamObject + 16, 1ull << 32, 8); },
         Fixed(At(kValueTooLarge, kAsfStreamObject + 16)), ""},
        {"AsfPacketSizeZero", Walker::Asf,
         [] {
             test::AsfFileSpec spec;
             // The packet size field lies 92 bytes into the object at 30, hence offset 122. With
             // it at zero the walk must still pass the Data Object and end at the file's length.
             return WithLe(Asf(spec), 30 + 92, 0, 4);
         },
         [](const std::string& bytes) {
             return "l_Pos = " + std::to_string(bytes.size()) + ", exit";
         },
         kAsfOk},
        // --- RealMedia ---
        {"RmWrongFirstBytes", Walker::Rm, [] { return "RIFF" + Rm().substr(4); },
         Fixed(std::string(kNotRtspFile)), ""},
        {"RmCutInsideTheFileHeader", Walker::Rm, [] { return Rm().substr(0, 10); },
         Fixed(At(kEndsInsideChunk, 0)), RmError(0)},
        {"RmCutInsidePropFields", Walker::Rm, [] { return Rm().substr(0, 40); },
         Fixed(At(kEndsInsideChunk, 18)), RmError(18)},
        {"RmCutInsideAPacket", Walker::Rm,
         [] { return Rm().substr(0, static_cast<size_t>(RmData() + 18 + 32 + 20)); },
         Fixed(At(kEndsInsidePacket, RmData() + 18 + 32)), RmError(RmData() + 18 + 32)},
        {"RmChunkSizeZero", Walker::Rm, [] { return WithBe(Rm(), 18 + 4, 0, 4); },
         Fixed(At(kChunkTooSmall, 18)), RmError(18)},
        {"RmChunkSizeBelowItsHeader", Walker::Rm, [] { return WithBe(Rm(), 18 + 4, 7, 4); },
         Fixed(At(kChunkTooSmall, 18)), RmError(18)},
        {"RmDataSizePastTheEnd", Walker::Rm,
         [] {
             // Without an index the DATA chunk ends the file. Its declared 100000 bytes promise
             // more packets after the three real ones, so the error falls at the file's end, 18 +
             // 3 * 32 bytes behind the chunk's start.
             test::RmFileSpec spec = RmSpec();
             spec.Index = false;
             return WithBe(Rm(spec), RmData() + 4, 100000, 4);
         },
         Fixed(At(kEndsInsidePacket, RmData() + 18 + 3 * 32)), RmError(RmData() + 18 + 3 * 32)},
        {"RmPacketPastItsData", Walker::Rm,
         [] { return WithBe(Rm(), RmData() + 4, 18 + 32 + 10, 4); },
         Fixed(At(kPacketPastData, RmData() + 18 + 32)), RmError(RmData() + 18 + 32)},
        {"RmLoopOfZeroLengthPackets", Walker::Rm,
         [] { return WithBe(Rm(), RmData() + 18 + 2, 0, 2); },
         Fixed(At(kPacketTooSmall, RmData() + 18)), RmError(RmData() + 18)},
        {"RmLoopOfZeroSizedChunks", Walker::Rm,
         [] {
             std::string bytes = Rm();
             // Zeroes the sizes of two neighbouring chunks: the one at 18, which is 50 bytes long,
             // and the next at 68. The report names the first, so the second is not reached.
             return WithBe(WithBe(bytes, 18 + 4, 0, 4), 18 + 50 + 4, 0, 4);
         },
         Fixed(At(kChunkTooSmall, 18)), RmError(18)},
        {"RmIndexCountOfAllOnes", Walker::Rm,
         [] {
             const std::string bytes = Rm();
             // Two 14-byte records end the file, and the record count starts 10 bytes before the
             // end of the 20-byte INDX header in front of them. The expected line gives the
             // declared 4294967295 against the 2 that fit.
             return WithBe(bytes, static_cast<int64_t>(bytes.size()) - 2 * 14 - 10, 0xFFFFFFFFu, 4);
         },
         Fixed("       4294967295" + std::string(kCountBeyondFile) + "2"), kRmOk, ReadIndex()},
        {"RmIndexWithoutReadIndex", Walker::Rm, [] { return Rm(); },
         Fixed(std::string(kFileHasError)), RmError(RmData() + 18 + 3 * 32)},
    };
    return cases;
}

// The row's Name becomes the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, DamagedFileTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Looks at the listing itself, where the table row with the same damage checks just the end of the
// memo.
TEST(DamagedAsfIndexTest, AnIndexCountBeyondTheObjectListsOnlyWhatItHolds) {
    ResetStreamToolsTables();
    kv::test::TempDir dir("kvdmi");
    std::string bytes = test::BuildAsfFile({});
    bytes = WithLe(bytes, static_cast<int64_t>(bytes.size()) - 18 - 4, 0xFFFFFFFFu, 4);
    dir.Write("i.asf", bytes);
    CapturedRun run;
    RunMmsAnalysis(dir.File("i.asf"), run.Run);
    // Entries are numbered from 0, so the three real ones end at 2, and a line for 3 would mean
    // reading past the object.
    EXPECT_EQ(run.CountStartingWith("       2: Entries Number "), 1);
    EXPECT_EQ(run.CountStartingWith("       3: Entries Number "), 0);
    EXPECT_TRUE(run.Has("       4294967295 entries are declared, the object holds only 3"));
    ResetStreamToolsTables();
}

} // namespace
} // namespace kv::tools
