#include "tools/net/spool_reader.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/startup_values.h"
#include "platform/ui_queue.h"
#include "testsupport/temp_dir.h"
#include "tools/net/spool_file.h"
#include "tools/net/tests/capture_frames.h"

namespace kv {
namespace {

using test::GetRequest;
using test::RecordSpec;
using test::SpoolBytes;
using test::TcpFrame;

std::vector<uint8_t> Get(const std::string& path) {
    return TcpFrame(GetRequest(path, "h"));
}
std::string Url(const std::string& path) {
    return "http://h" + path;
}

class SpoolReaderTest : public ::testing::Test {
protected:
    void SetUp() override { g_SpoolFileQuan = 0; }
    void TearDown() override {
        g_OsKind = 0;
        g_SpoolFileQuan = 0;
    }

    void WriteSpool(int32_t n, const std::vector<uint8_t>& bytes) {
        std::ofstream(SpoolFileName(folder(), n), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::string folder() const { return dir_.path() + "/"; }

    // One round over the files up to `count`, as the reader's loop runs it.
    std::vector<std::string> Round(TReadPacketThread& reader, int32_t count) {
        reader.SpoolCount = count;
        got_.clear();
        if (reader.NextSpoolNo <= reader.SpoolCount)
            reader.ParseSpoolFile();
        return got_;
    }
    std::shared_ptr<TReadPacketThread> MakeReader() {
        return std::make_shared<TReadPacketThread>(folder(), [this](const auto& urls) {
            got_.insert(got_.end(), urls.begin(), urls.end());
        });
    }

    test::TempDir dir_{"kvspool"};
    std::vector<std::string> got_;
};

struct SpoolCase {
    const char* name;
    uint32_t header; // 20, or 18 for g_OsKind 1
    std::vector<RecordSpec> records;
    std::vector<std::string> urls;
    bool endsRound = false;
};

void PrintTo(const SpoolCase& c, std::ostream* os) {
    *os << c.name;
}

class SpoolWalkTest : public ::testing::TestWithParam<SpoolCase> {};

TEST_P(SpoolWalkTest, WalksTheRecords) {
    const SpoolCase& c = GetParam();
    const auto bytes = SpoolBytes(c.records, c.header);
    const SpoolWalk walk = WalkSpoolRecords(bytes.data(), bytes.size(), c.header);
    EXPECT_EQ(walk.Urls, c.urls);
    EXPECT_EQ(walk.EndsRound, c.endsRound);
}

RecordSpec Rec(std::vector<uint8_t> frame) {
    return RecordSpec{std::move(frame)};
}
RecordSpec WithLengths(std::vector<uint8_t> frame, uint32_t captured, uint32_t wire,
                       uint32_t header = 0xFFFFFFFF) {
    return RecordSpec{std::move(frame), captured, wire, header};
}

const SpoolCase kSpoolCases[] = {
    {"Header20", 20, {Rec(Get("/1.wmv")), Rec(Get("/2.wmv"))}, {Url("/1.wmv"), Url("/2.wmv")}},
    {"Header18", 18, {Rec(Get("/1.wmv")), Rec(Get("/2.wmv"))}, {Url("/1.wmv"), Url("/2.wmv")}},
    // Frames of 1, 2 and 3 bytes past a multiple of 4 exercise every padding.
    {"Padding",
     20,
     {Rec(Get("/a.wmv")), Rec(Get("/ab.wmv")), Rec(Get("/abc.wmv")), Rec(Get("/abcd.wmv"))},
     {Url("/a.wmv"), Url("/ab.wmv"), Url("/abc.wmv"), Url("/abcd.wmv")}},
    {"ZeroCapturedLengthEndsTheRound",
     20,
     {Rec(Get("/1.wmv")), WithLengths({}, 0, 60), Rec(Get("/2.wmv"))},
     {Url("/1.wmv")},
     true},
    {"ZeroWireLengthEndsTheRound",
     20,
     {Rec(Get("/1.wmv")), WithLengths(Get("/2.wmv"), 0xFFFFFFFF, 0)},
     {Url("/1.wmv")},
     true},
    {"LengthPastTheEnd",
     20,
     {Rec(Get("/1.wmv")), WithLengths(Get("/2.wmv"), 5000, 5000)},
     {Url("/1.wmv")}},
    {"LengthFFFFFFFF",
     20,
     {Rec(Get("/1.wmv")), WithLengths(Get("/2.wmv"), 0xFFFFFFFE, 1)},
     {Url("/1.wmv")}},
    {"HeaderLengthFieldPastTheEnd",
     20,
     {Rec(Get("/1.wmv")), WithLengths(Get("/2.wmv"), 0xFFFFFFFF, 80, 0xFFFF)},
     {Url("/1.wmv")}},
    // The frame is read at the fixed header length; the next record is sought
    // by the field, inside the frame just read, where nothing is found.
    {"HeaderLengthZero",
     20,
     {WithLengths(Get("/1.wmv"), 0xFFFFFFFF, 80, 0), Rec(Get("/2.wmv"))},
     {Url("/1.wmv")}},
    {"RtspRequestEndsTheFile",
     20,
     {Rec(Get("/1.wmv")), Rec(TcpFrame("DESCRIBE rtsp://h/a.rm RTSP/1.0\r\n\r\n")),
      Rec(Get("/2.wmv"))},
     {Url("/1.wmv"), "rtsp://h/a.rm"},
     true},
};

INSTANTIATE_TEST_SUITE_P(Records, SpoolWalkTest, ::testing::ValuesIn(kSpoolCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpoolWalk, AShortTailIsNoRecord) {
    auto bytes = SpoolBytes({Rec(Get("/1.wmv"))}, 20);
    bytes.resize(bytes.size() + 17, 0xFF); // less than a record header after padding
    EXPECT_EQ(WalkSpoolRecords(bytes.data(), bytes.size(), 20).Urls,
              std::vector<std::string>{Url("/1.wmv")});
}

TEST(SpoolWalk, TakesAtMostAThousandRecords) {
    std::vector<RecordSpec> records(1001, Rec(TcpFrame("x")));
    records[999] = Rec(Get("/999.wmv"));
    records[1000] = Rec(Get("/1000.wmv"));
    const auto bytes = SpoolBytes(records, 20);
    EXPECT_EQ(WalkSpoolRecords(bytes.data(), bytes.size(), 20).Urls,
              std::vector<std::string>{Url("/999.wmv")});
}

// A file of 102,401 bytes: a filler record, then a request whose record ends
// at byte `requestEnd`, then zeros up to the size.
std::vector<uint8_t> FileEndingAt(size_t requestEnd, std::string& url) {
    std::string path = "/x.wmv";
    while ((20 + Get(path).size()) % 4 != requestEnd % 4)
        path.insert(1, "x");
    url = Url(path);
    const size_t requestStart = requestEnd - 20 - Get(path).size();
    auto bytes = SpoolBytes({Rec(std::vector<uint8_t>(requestStart - 20, 0)), Rec(Get(path))}, 20);
    bytes.resize(102401, 0);
    return bytes;
}

TEST_F(SpoolReaderTest, ReadsTheFirst102400BytesAndDeletesTheFile) {
    std::string inside, outside;
    WriteSpool(1, FileEndingAt(102400, inside));
    WriteSpool(2, FileEndingAt(102401, outside));
    auto reader = MakeReader();
    EXPECT_EQ(Round(*reader, 2), std::vector<std::string>{inside});
    EXPECT_EQ(reader->NextSpoolNo, 3);
    EXPECT_FALSE(std::ifstream(SpoolFileName(folder(), 1)).good());
    EXPECT_FALSE(std::ifstream(SpoolFileName(folder(), 2)).good());
}

TEST_F(SpoolReaderTest, PassesOverMissingAndUnreadableFiles) {
    WriteSpool(1, SpoolBytes({Rec(Get("/1.wmv"))}, 20));
    WriteSpool(3, SpoolBytes({Rec(Get("/3.wmv"))}, 20));
    ASSERT_EQ(::mkdir(SpoolFileName(folder(), 4).c_str(), 0700), 0); // opens, cannot be read
    WriteSpool(5, SpoolBytes({Rec(Get("/5.wmv"))}, 20));
    auto reader = MakeReader();
    // The read that fails ends the round; its followers wait for none.
    EXPECT_EQ(Round(*reader, 5), (std::vector<std::string>{Url("/1.wmv"), Url("/3.wmv")}));
    EXPECT_EQ(reader->NextSpoolNo, 6);
}

TEST_F(SpoolReaderTest, AZeroLengthLeavesTheNextFileForTheNextRound) {
    WriteSpool(1, SpoolBytes({Rec(Get("/1.wmv")), WithLengths({}, 0, 0)}, 20));
    WriteSpool(2, SpoolBytes({Rec(Get("/2.wmv"))}, 20));
    auto reader = MakeReader();
    EXPECT_EQ(Round(*reader, 2), std::vector<std::string>{Url("/1.wmv")});
    EXPECT_EQ(reader->NextSpoolNo, 1);
    EXPECT_EQ(Round(*reader, 2), std::vector<std::string>{Url("/2.wmv")});
    EXPECT_EQ(reader->NextSpoolNo, 3);
}

TEST_F(SpoolReaderTest, Header18WhenTheSystemKindIsOne) {
    g_OsKind = 1;
    WriteSpool(1, SpoolBytes({Rec(Get("/1.wmv")), Rec(Get("/2.wmv"))}, 18));
    auto reader = MakeReader();
    EXPECT_EQ(Round(*reader, 1), (std::vector<std::string>{Url("/1.wmv"), Url("/2.wmv")}));
}

TEST_F(SpoolReaderTest, TheThreadReadsEachFileOnceTheCountHasTakenIt) {
    plat::UiQueue::Instance().BindToCurrentThread();
    WriteSpool(1, SpoolBytes({Rec(Get("/1.wmv"))}, 20));
    WriteSpool(2, SpoolBytes({Rec(Get("/2.wmv"))}, 20));
    auto reader = MakeReader();
    reader->FreeOnTerminate = true;
    reader->Resume();
    g_SpoolFileQuan = 1;
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil([&] { return got_.size() == 1; }, 5000));
    EXPECT_TRUE(std::ifstream(SpoolFileName(folder(), 2)).good());
    g_SpoolFileQuan = 2;
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil([&] { return got_.size() == 2; }, 5000));
    EXPECT_EQ(got_, (std::vector<std::string>{Url("/1.wmv"), Url("/2.wmv")}));
    reader->Stop();
    EXPECT_EQ(reader->State(), READER_STATE_STOP);
    reader->WaitFor();
    plat::UiQueue::Instance().Reopen();
}

} // namespace
} // namespace kv
