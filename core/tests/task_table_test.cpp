/*
 * Checks the global task table and the small types used with it: the number list behind the
 * queues, the connection key, the packed start message and the capped notice list. Tasks are
 * numbered from 1 and keep both number and address while the table grows, which lets threads hold
 * references to their own records without a common lock. Changes to a URL, local file or list
 * order go through the table, so that its lookups stay in step with the records.
 */
#include "core/task_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace kv {
namespace {

class TaskTableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTaskTable(); }
    void TearDown() override { ResetTaskTable(); }
};

DownTaskInfo TaskWithUrl(const std::string& url, int32_t zibs = 1) {
    DownTaskInfo t;
    t.Url = url;
    t.ZibsQuan = zibs;
    // Keeps one log per zib; the thread test writes to ZibDownLogs[0], so a task needs at least
    // one.
    t.ZibDownLogs.resize(static_cast<size_t>(zibs));
    return t;
}

TEST_F(TaskTableTest, NumbersAndAddressesStayWhileTheTableGrows) {
    ASSERT_EQ(g_DownTaskInfo.Append(TaskWithUrl("http://a/1")), 1);
    // Taken before the table grows, to be compared afterwards.
    DownTaskInfo* first = &g_DownTaskInfo.At(1);
    // Grow well past several chunks.
    for (int i = 2; i <= 3 * TaskTable::kChunkSize + 5; ++i) {
        ASSERT_EQ(g_DownTaskInfo.Append(TaskWithUrl("http://a/" + std::to_string(i))), i);
    }
    // Growth must add chunks and never move records, or references held elsewhere would dangle.
    EXPECT_EQ(&g_DownTaskInfo.At(1), first);
    // At counts from 1 and the index operator from 0, so both name the same record here.
    EXPECT_EQ(&g_DownTaskInfo[0], first);
    EXPECT_EQ(g_TaskQuan.load(), 3 * TaskTable::kChunkSize + 5);
    EXPECT_EQ(g_DownTaskInfo.At(300).Url, "http://a/300");

    // Removing a task for good keeps its slot and every other number.
    g_DownTaskInfo.At(2).TaskStatus = TASK_STATUS_DELETED;
    // Deleting is only a status: the count stays and task 3 is still task 3.
    EXPECT_EQ(g_TaskQuan.load(), 3 * TaskTable::kChunkSize + 5);
    EXPECT_EQ(g_DownTaskInfo.At(3).Url, "http://a/3");

    // Find accepts 1 up to the count; 0 and one past the end give null.
    EXPECT_EQ(g_DownTaskInfo.Find(0), nullptr);
    EXPECT_EQ(g_DownTaskInfo.Find(g_TaskQuan.load() + 1), nullptr);
}

TEST_F(TaskTableTest, SetLengthGivesFreshRecords) {
    g_DownTaskInfo.Append(TaskWithUrl("http://a/1", 3));
    g_DownTaskInfo.Append(TaskWithUrl("http://a/2"));
    // Cuts off task 2 and leaves task 1 with its three logs.
    ASSERT_TRUE(g_DownTaskInfo.SetLength(1));
    EXPECT_EQ(g_TaskQuan.load(), 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).ZibDownLogs.size(), 3u);
    // Growing again reaches the slot that task 2 used, which must come back as a new record and
    // not show its old URL.
    ASSERT_TRUE(g_DownTaskInfo.SetLength(3));
    EXPECT_TRUE(g_DownTaskInfo.At(2).Url.empty());
    // -1 is the value a new record starts with, so the added slots hold defaults and not zeroed
    // memory.
    EXPECT_EQ(g_DownTaskInfo.At(3).RedirectProtocol, -1);
    // A refused length changes nothing, so the count is still 3 below.
    EXPECT_FALSE(g_DownTaskInfo.SetLength(-1));
    EXPECT_FALSE(g_DownTaskInfo.SetLength(TaskTable::kMaxTasks + 1));
    EXPECT_EQ(g_TaskQuan.load(), 3);
}

// Eight threads append while each keeps updating the records it appended,
// and a reader walks the table; run under ThreadSanitizer in its own build.
TEST_F(TaskTableTest, GrowsFromEightThreadsWhileOthersUpdateTheirRecords) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // Bounded: the writers finish long before this count runs out.
        for (int round = 0; round < 50'000'000 && !done.load(); ++round) {
            // The count is read first and the record after it, so Append must raise the count only
            // when the record is complete.
            const int32_t n = g_TaskQuan.load();
            if (n > 0) {
                // A published record is fully in place.
                EXPECT_FALSE(g_DownTaskInfo.At(n).Url.empty());
            }
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([t] {
            std::vector<int32_t> mine;
            for (int i = 0; i < kPerThread; ++i) {
                const int32_t n = g_DownTaskInfo.Append(
                    TaskWithUrl("http://h" + std::to_string(t) + "/" + std::to_string(i)));
                ASSERT_GT(n, 0);
                mine.push_back(n);
                // Only the appending thread writes to these records, and the reader looks at Url
                // alone, which is not changed after the append. That is why no lock is taken.
                for (int32_t own : mine) {
                    DownTaskInfo& rec = g_DownTaskInfo.At(own);
                    rec.RecvTotalBytes += 1;
                    rec.ZibDownLogs[0].ConnRecvBytes += 1;
                }
            }
            for (size_t k = 0; k < mine.size(); ++k) {
                const DownTaskInfo& rec = g_DownTaskInfo.At(mine[k]);
                EXPECT_EQ(rec.Url, "http://h" + std::to_string(t) + "/" + std::to_string(k));
                // Record k gets one update in each round from k to the last: with 200 rounds, k =
                // 0 ends at 200 and k = 199 at 1.
                EXPECT_EQ(rec.RecvTotalBytes, static_cast<uint32_t>(kPerThread - k));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Set after the writers are joined, so the reader overlaps their whole run. The reader must be
    // joined too, as it refers to the local done.
    done.store(true);
    reader.join();
    EXPECT_EQ(g_TaskQuan.load(), kThreads * kPerThread);
    EXPECT_EQ(g_DownTaskInfo.Count(), kThreads * kPerThread);
}

// The URL and local-file indexes follow every way a record's key changes:
// appended, set, replaced and cut off by a shorter length.
TEST_F(TaskTableTest, LookupIndexesFollowTheRecords) {
    DownTaskInfo a = TaskWithUrl("http://h/A.zip");
    a.LocalFile = "c:\\d\\a.zip";
    a.ListOrder = 4;
    ASSERT_EQ(g_DownTaskInfo.Append(a), 1);
    ASSERT_EQ(g_DownTaskInfo.Append(TaskWithUrl("HTTP://H/a.zip")), 2);
    ASSERT_EQ(g_DownTaskInfo.Append(TaskWithUrl("http://h/b.zip")), 3);
    using Tasks = std::vector<int32_t>;
    // URLs are matched without regard to ASCII case, local files exactly; numbers come back in
    // ascending order.
    EXPECT_EQ(g_DownTaskInfo.TasksWithUrl("http://H/A.ZIP"), (Tasks{1, 2}));
    EXPECT_EQ(g_DownTaskInfo.TasksWithLocalFile("c:\\d\\a.zip"), (Tasks{1}));
    EXPECT_EQ(g_DownTaskInfo.TasksWithLocalFile("c:\\d\\A.zip"), Tasks{});
    EXPECT_EQ(g_DownTaskInfo.MaxListOrder(), 4);

    // SetUrl moves the task from its old key to the new one, so the lookup of a.zip must lose task
    // 1 as c.zip gains it.
    g_DownTaskInfo.SetUrl(1, "http://h/c.zip");
    g_DownTaskInfo.SetLocalFile(3, "c:\\d\\a.zip");
    g_DownTaskInfo.SetListOrder(2, 9);
    // Lowering the order from 9 to 0 must not lower the maximum.
    g_DownTaskInfo.SetListOrder(2, 0);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, "http://h/c.zip");
    EXPECT_EQ(g_DownTaskInfo.TasksWithUrl("http://h/a.zip"), (Tasks{2}));
    EXPECT_EQ(g_DownTaskInfo.TasksWithUrl("http://h/c.zip"), (Tasks{1}));
    EXPECT_EQ(g_DownTaskInfo.TasksWithLocalFile("c:\\d\\a.zip"), (Tasks{1, 3}));
    // The highest order stays the highest ever given.
    EXPECT_EQ(g_DownTaskInfo.MaxListOrder(), 9);

    // The new record has no local file, so task 1 must leave that index while it joins task 3
    // under b.zip.
    g_DownTaskInfo.Replace(1, TaskWithUrl("http://h/b.zip"));
    EXPECT_EQ(g_DownTaskInfo.TasksWithUrl("http://h/b.zip"), (Tasks{1, 3}));
    EXPECT_EQ(g_DownTaskInfo.TasksWithLocalFile("c:\\d\\a.zip"), (Tasks{3}));
    // Task 3 is cut off and must vanish from both lookups, leaving task 1 under b.zip.
    ASSERT_TRUE(g_DownTaskInfo.SetLength(2));
    EXPECT_EQ(g_DownTaskInfo.TasksWithUrl("http://h/b.zip"), (Tasks{1}));
    EXPECT_EQ(g_DownTaskInfo.TasksWithLocalFile("c:\\d\\a.zip"), Tasks{});
    g_DownTaskInfo.Clear();
    EXPECT_EQ(g_DownTaskInfo.TasksWithUrl("http://h/b.zip"), Tasks{});
    // Clearing is what takes the highest order back to 0.
    EXPECT_EQ(g_DownTaskInfo.MaxListOrder(), 0);
}

TEST_F(TaskTableTest, NoticesKeepTheNewestTheNotificationWindowCanList) {
    for (int32_t i = 1; i <= MAX_NOTIFY_QUAN + 5; ++i) {
        TRkNotify notice;
        notice.Url = "http://h/" + std::to_string(i);
        // AddNotify returns the number of notices held, which grows by one per call and then stays
        // at the maximum.
        EXPECT_EQ(AddNotify(notice), std::min(i, MAX_NOTIFY_QUAN));
    }
    ASSERT_EQ(g_NotifyInfo.size(), static_cast<size_t>(MAX_NOTIFY_QUAN));
    EXPECT_EQ(g_NotifyQuan, MAX_NOTIFY_QUAN);
    // Five more than the maximum were added, so notices 1 to 5 are gone and the sixth is the
    // oldest left.
    EXPECT_EQ(g_NotifyInfo.front().Url, "http://h/6");
    EXPECT_EQ(g_NotifyInfo.back().Url, "http://h/" + std::to_string(MAX_NOTIFY_QUAN + 5));
}

TEST(NumberListTest, QueueOperations) {
    NumberList list;
    list.Add(5);
    // Numbers and texts can be mixed, as both are stored as text.
    list.Add("7");
    list.Insert(0, "3");
    // A position past the end appends.
    list.Insert(99, "9");
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"3", "5", "7", "9"}));
    EXPECT_EQ(list.IndexOf(7), 2);
    // Whole entries are compared, so "70" does not match "7".
    EXPECT_EQ(list.IndexOf("70"), -1);
    EXPECT_TRUE(list.Remove(5));
    EXPECT_FALSE(list.Remove(5));
    // Positions outside the list are ignored: of four entries only the removed 5 is missing below.
    list.Delete(-1);
    list.Delete(10);
    EXPECT_EQ(list.Count(), 3);
}

TEST(ConnectionKeyTest, ThirteenDigits) {
    // Fields of five, three and five digits padded with zeros: 00012, 003, 00045.
    EXPECT_EQ(MakeConnectionKey(12, 3, 45), "0001200300045");
    // The largest values that fill the fields exactly.
    EXPECT_EQ(MakeConnectionKey(99999, 999, 99999), "9999999999999");
}

TEST(ConnStartInfoTest, PackedAtItsOffsets) {
    ConnStartInfo info;
    info.TaskNo = 0x01020304;
    info.Flag = 7;
    info.ZibNo = 2;
    info.StartMode = START_MODE_RESUME;
    info.ProxyNo = -1;
    info.Origin = 1;
    const auto bytes = PackConnStartInfo(info);
    // Numbers are stored low byte first, so 0x01020304 begins with 0x04 and has 0x01 at offset 3.
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], 7);
    // ZibNo follows the one-byte Flag directly at offset 5; an ordinary padded struct would put it
    // at 8.
    EXPECT_EQ(bytes[5], 2);
    EXPECT_EQ(bytes[9], START_MODE_RESUME);
    // The last byte of ProxyNo, which fills offsets 13 to 16; -1 is FF throughout.
    EXPECT_EQ(bytes[16], 0xFF);
    EXPECT_EQ(bytes[17], 1);

    ConnStartInfo back;
    ASSERT_TRUE(UnpackConnStartInfo(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.TaskNo, info.TaskNo);
    EXPECT_EQ(back.ZibNo, 2);
    EXPECT_EQ(back.StartMode, START_MODE_RESUME);
    EXPECT_EQ(back.ProxyNo, -1);
    EXPECT_EQ(back.Origin, 1);
    // The message is 18 bytes, so one byte less is refused, and so is a null pointer.
    EXPECT_FALSE(UnpackConnStartInfo(bytes.data(), 17, &back));
    EXPECT_FALSE(UnpackConnStartInfo(nullptr, 18, &back));
}

} // namespace
} // namespace kv
