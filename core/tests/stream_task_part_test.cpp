#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "core/task_records.h"

namespace kv {
namespace {

DownTaskInfo RecordingWithTwoStreams() {
    DownTaskInfo t;
    t.Url = "rtsp://media.example/live.rm";
    StreamTaskInfo& s = t.EditStream();
    s.StreamCount = 2;
    s.RtspStreams.resize(2);
    s.RtspStreams[0].StreamName = "audio";
    s.RtspStreams[0].IndexEntries = {{0, 1000, 40, 1}};
    s.RtspLocalFiles = {{0, 1, 0, 5000, 10}};
    s.RmTitle = "title";
    s.MmsPacketSize = 1400;
    return t;
}

TEST(StreamTaskPartTest, ReadsGiveTheEmptyPartUntilTheFirstWrite) {
    DownTaskInfo t;
    EXPECT_EQ(t.ExistingStream(), nullptr);
    EXPECT_EQ(t.Stream().MmsPacketSize, 0);
    EXPECT_TRUE(t.Stream().RtspStreams.empty());
    EXPECT_TRUE(t.Stream().RmTitle.empty());
    EXPECT_EQ(t.ExistingStream(), nullptr); // reading made nothing

    t.EditStream().MmsPacketSize = 1400;
    ASSERT_NE(t.ExistingStream(), nullptr);
    EXPECT_EQ(t.Stream().MmsPacketSize, 1400);
    EXPECT_EQ(&t.Stream(), t.ExistingStream());

    // Another record still reads the empty part.
    const DownTaskInfo other;
    EXPECT_EQ(other.Stream().MmsPacketSize, 0);
}

TEST(StreamTaskPartTest, CopiesOwnTheirStreamData) {
    const DownTaskInfo original = RecordingWithTwoStreams();

    DownTaskInfo copy = original;
    ASSERT_NE(copy.ExistingStream(), nullptr);
    EXPECT_NE(&copy.Stream(), &original.Stream());
    copy.EditStream().RtspStreams[0].StreamName = "changed";
    copy.EditStream().RtspStreams[0].IndexEntries.clear();
    copy.EditStream().RmTitle = "other";
    EXPECT_EQ(original.Stream().RtspStreams[0].StreamName, "audio");
    EXPECT_EQ(original.Stream().RtspStreams[0].IndexEntries.size(), 1u);
    EXPECT_EQ(original.Stream().RmTitle.str(), "title");

    // Assigning over a record with data of its own replaces that data; a
    // record without stream data assigned over one leaves it with none.
    DownTaskInfo assigned = RecordingWithTwoStreams();
    assigned.EditStream().MmsPacketSize = 9;
    assigned = original;
    EXPECT_EQ(assigned.Stream().MmsPacketSize, 1400);
    EXPECT_NE(&assigned.Stream(), &original.Stream());
    assigned = DownTaskInfo{};
    EXPECT_EQ(assigned.ExistingStream(), nullptr);
    const DownTaskInfo plain;
    DownTaskInfo plainCopy = plain;
    EXPECT_EQ(plainCopy.ExistingStream(), nullptr);

    // A move hands the data over.
    DownTaskInfo source = RecordingWithTwoStreams();
    const StreamTaskInfo* data = source.ExistingStream();
    DownTaskInfo moved = std::move(source);
    EXPECT_EQ(moved.ExistingStream(), data);
    EXPECT_EQ(moved.Stream().RtspLocalFiles.size(), 1u);
}

// Connection threads make the part under the locks they hold while other
// threads read it; every writer gets the one part made, readers see either
// the empty part or that one.  Run under ThreadSanitizer in its own build.
TEST(StreamTaskPartTest, ThreadsMakingThePartAtOnceShareOnePart) {
    for (int round = 0; round < 50; ++round) {
        DownTaskInfo t;
        constexpr int kWriters = 6;
        std::vector<StreamTaskInfo*> made(kWriters, nullptr);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                made[static_cast<size_t>(i)] = &t.EditStream();
            });
        }
        std::thread reader([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int n = 0; n < 100; ++n)
                EXPECT_TRUE(t.Stream().RtspStreams.empty());
        });
        go.store(true);
        for (auto& thread : threads)
            thread.join();
        reader.join();
        for (StreamTaskInfo* part : made)
            EXPECT_EQ(part, t.ExistingStream());
    }
}

} // namespace
} // namespace kv
