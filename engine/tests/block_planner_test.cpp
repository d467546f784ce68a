/*
 * Checks the planner that divides a download among its connections: it splits the block table,
 * enlarges the partial file, gives a finished connection more work and rebuilds the table from
 * unfinished blocks. A test fills the task's blocks and connection logs, runs a planner on them
 * with FakeHost, and compares the table, the connection states and the calls the host recorded.
 * Block bounds are inclusive and count bytes, packets or milliseconds, depending on the protocol;
 * a block whose Start is above its End is empty. The planner changes the task in place, so several
 * steps in one test build on each other unless the table is set again.
 */
#include "engine/block_planner.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/task_table.h"

namespace kv {
namespace {

using Bounds = std::pair<uint32_t, uint32_t>;

// Records every question and wake-up the planner sends out.
class FakeHost : public BlockPlannerHost {
public:
    // The answers are scripted by the test before it calls the planner. Once this queue is used
    // up, the next allocation size is 0.
    std::deque<uint32_t> AllocationSizes;
    bool CreateSucceeds = true;
    // Nothing the planner does changes these two sets: a connection it aborts still counts as
    // running until the test says otherwise.
    std::set<int32_t> Running;
    std::set<int32_t> Waiting;
    std::map<std::string, int32_t> Proxies;

    // Calls and Logs keep their order, so comparing a whole list also proves that nothing else was
    // sent.
    std::vector<std::string> Calls;
    std::vector<std::pair<int32_t, std::string>> Logs;

    uint32_t GetNextAllocationSize() override {
        const uint32_t n = AllocationSizes.empty() ? 0 : AllocationSizes.front();
        if (!AllocationSizes.empty())
            AllocationSizes.pop_front();
        return n;
    }
    bool CreateLocalFile(int32_t append, const std::string& path, uint32_t size) override {
        // The call is recorded before the answer is given, so a refused enlargement is listed too.
        Calls.push_back("create " + std::to_string(append) + " " + path + " " +
                        std::to_string(size));
        return CreateSucceeds;
    }
    void AddLog(int32_t level, const std::string& text) override { Logs.emplace_back(level, text); }
    bool IsThreadRunning(int32_t conn) override { return Running.count(conn) != 0; }
    bool IsWaitingRetry(int32_t conn) override { return Waiting.count(conn) != 0; }
    void SignalRetryEvent(int32_t conn) override {
        Calls.push_back("signal " + std::to_string(conn));
    }
    void AbortHttpRequest(int32_t conn) override {
        Calls.push_back("abort-http " + std::to_string(conn));
    }
    void AbortFtpTransfer(int32_t conn) override {
        Calls.push_back("abort-ftp " + std::to_string(conn));
    }
    void SetNewRangeAssigned(int32_t conn) override {
        Calls.push_back("new-range " + std::to_string(conn));
    }
    int32_t FindProxyByName(const std::string& name) override {
        const auto it = Proxies.find(name);
        return it == Proxies.end() ? 0 : it->second;
    }
};

// With inclusive bounds, 0 to 10 has a Length of 11. An empty block gets Length 0 explicitly, so
// that the unsigned subtraction is not used on reversed bounds.
ZibDownRange MakeBlock(uint32_t start, uint32_t end, int32_t zibNo = 0, int32_t done = 0) {
    ZibDownRange r;
    r.Start = start;
    r.End = end;
    r.Length = start > end ? 0 : static_cast<int32_t>(end - start + 1);
    r.ZibNo = zibNo;
    r.DoneAmount = done;
    return r;
}

class BlockPlannerTest : public ::testing::Test {
protected:
    DownTaskInfo task;
    FakeHost host;

    void SetUp() override {
        // The change flag is global and outlives a test, so it is cleared here; `task` and `host`
        // are new for each test.
        g_TaskDataChanged = 0;
        task.LocalFile = "c:\\down\\file.bin";
    }

    void Connections(int32_t count, int32_t state = CONN_STATE_RUNNING) {
        task.ZibsQuan = count;
        // All logs are replaced, so a second call within a test also resets each connection's
        // RangeIndex, not just its state.
        task.ZibDownLogs.assign(static_cast<size_t>(count), SaveZibDownLog{});
        for (auto& c : task.ZibDownLogs)
            c.ZibDownOK = state;
    }
    void Blocks(std::vector<ZibDownRange> blocks) {
        // The count is taken first, because the move on the next line leaves `blocks` without its
        // elements.
        task.RangeCount = static_cast<int32_t>(blocks.size());
        task.ZibDownRanges = std::move(blocks);
    }
    std::vector<Bounds> Table() const {
        std::vector<Bounds> out;
        // RangeCount, not the size of the vector, says how many blocks are in use.
        for (int32_t i = 0; i < task.RangeCount; ++i)
            out.emplace_back(task.ZibDownRanges[i].Start, task.ZibDownRanges[i].End);
        return out;
    }
    std::vector<int32_t> RangeIndexes() const {
        std::vector<int32_t> out;
        for (const auto& c : task.ZibDownLogs)
            out.push_back(c.RangeIndex);
        return out;
    }
    // Blocks and connections are numbered from 1, so number n sits at index n - 1; a ZibNo or
    // RangeIndex of 0 means none.
    ZibDownRange& B(int32_t number) { return task.ZibDownRanges[number - 1]; }
    int32_t& State(int32_t conn) { return task.ZibDownLogs[conn - 1].ZibDownOK; }
    // The task number is 7 and the origin 0 unless a test builds the planner itself. minDataBlock
    // is in KB, so the default 200 means 204,800 bytes.
    BlockPlanner Planner(int32_t protocol, int32_t minDataBlock = 200, int32_t conn = 1) {
        return BlockPlanner(task, 7, conn, protocol, 0, minDataBlock, host);
    }
    void ExpectLengthsConsistent() const {
        for (int32_t i = 0; i < task.RangeCount; ++i) {
            const auto& r = task.ZibDownRanges[i];
            EXPECT_EQ(r.Length, r.Start > r.End ? 0 : static_cast<int32_t>(r.End - r.Start + 1))
                << "block " << i + 1;
        }
    }
};

// --- planners --------------------------------------------------------------

TEST_F(BlockPlannerTest, BytePlanSplitsTheLargestBlockFirstOfEqualOnes) {
    task.Size = 10'000'000;
    task.CreatedFileSize = 10'000'000;
    Connections(4);
    Blocks({MakeBlock(0, 9'999'999)});
    B(1).ProxyName = "old";
    Planner(URL_PROTO_HTTP).PlanByteBlocks(4);
    // New blocks go to the end of the table, which is why it is not sorted. The first split cuts
    // at 5,000,000. Of the two equal halves the first is cut at 2,500,000 and adds block 3; then
    // block 2 is the largest, is cut at 7,500,000 and adds block 4.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{0, 2'499'999},
                                            {5'000'000, 7'499'999},
                                            {2'500'000, 4'999'999},
                                            {7'500'000, 9'999'999}}));
    EXPECT_EQ(RangeIndexes(), (std::vector<int32_t>{1, 2, 3, 4}));
    for (int32_t b = 1; b <= 4; ++b)
        EXPECT_EQ(B(b).ZibNo, b);
    // Planning by bytes clears the proxy name of a block it hands out; the packet plan below keeps
    // it.
    EXPECT_EQ(B(1).ProxyName, "");
    EXPECT_EQ(g_TaskDataChanged.load(), 1);
    // CreatedFileSize already equals Size, so the file is not enlarged.
    EXPECT_TRUE(host.Calls.empty());
    ExpectLengthsConsistent();
}

TEST_F(BlockPlannerTest, ByteSplitGivesTheLargerHalfToTheNewBlockAndNeedsMoreThanMinimum) {
    Connections(2);
    Blocks({MakeBlock(0, 10)});
    task.Size = task.CreatedFileSize = 11;
    Planner(URL_PROTO_HTTP, 0).PlanByteBlocks(2);
    // 11 bytes halve to 5, which stay with the old block, and the 6 others go to the new one.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{0, 4}, {5, 10}}));

    // exactly MinDataBlock KB: not split, and nothing else to hand out
    Connections(2);
    Blocks({MakeBlock(0, 200 * 1024 - 1)});
    task.Size = task.CreatedFileSize = 200 * 1024;
    Planner(URL_PROTO_HTTP).PlanByteBlocks(2);
    EXPECT_EQ(task.RangeCount, 1);
    EXPECT_EQ(RangeIndexes(), (std::vector<int32_t>{1, 0}));
}

TEST_F(BlockPlannerTest, BytePlanAddsAtMostOneAllocationStepPerCall) {
    task.Size = 100'000'000;
    task.CreatedFileSize = 40'000'000;
    Connections(3);
    Blocks({MakeBlock(0, 39'999'999)});
    host.AllocationSizes = {40'000'000, 20'000'000};
    // The minimum of 50,000 KB is 51,200,000 bytes, more than the 40,000,000 of the only block, so
    // new work can come only from enlarging the file.
    Planner(URL_PROTO_HTTP, 50'000).PlanByteBlocks(3); // nothing large enough to split
    EXPECT_EQ(Table(), (std::vector<Bounds>{{0, 39'999'999}, {40'000'000, 79'999'999}}));
    // Connection 3 stays without a block although the host has a second step of 20,000,000 ready.
    EXPECT_EQ(RangeIndexes(), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(task.CreatedFileSize, 80'000'000u);
    // The host is given the new total size, 40,000,000 + 40,000,000, not the step, and the path of
    // the partial file.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"create 1 c:\\down\\file.bin.@@@ 80000000"}));
    EXPECT_EQ(g_TaskDataChanged.load(), 1);
}

TEST_F(BlockPlannerTest, ByteTotalOfAPartDownloadIsItsRange) {
    task.Size = 100'000'000;
    task.DownloadFrom = 1'000;
    // Measured against Size, 60,000,000 bytes would still seem to be unallocated; measured against
    // the part's range, nothing is left to add.
    task.DownloadTo = 40'000'999; // 40,000,000 bytes, all allocated
    task.CreatedFileSize = 40'000'000;
    Connections(2);
    Blocks({MakeBlock(0, 39'999'999)});
    Planner(URL_PROTO_FTP, 50'000).PlanByteBlocks(2);
    EXPECT_TRUE(host.Calls.empty());
    EXPECT_EQ(task.RangeCount, 1);
}

TEST_F(BlockPlannerTest, PacketPlanAddsOneStepPerRemainingConnection) {
    task.EditStream().MmsPacketSize = 1'000;
    task.EditStream().MmsPacketCount = 100'000;
    task.CreatedFileSize = 40'000'000;
    Connections(4);
    Blocks({MakeBlock(0, 39'999)});
    B(1).ProxyName = "kept";
    host.AllocationSizes = {40'000'000, 20'000'000};
    Planner(URL_PROTO_MMST, 50'000).PlanPacketBlocks(4);
    // A step in bytes becomes packets by dividing by the packet size of 1,000: 40,000,000 bytes
    // give packets 40,000 to 79,999, and the second step of 20,000,000 gives the last 20,000. The
    // file then holds all 100,000 packets, so connection 4 gets nothing.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{0, 39'999}, {40'000, 79'999}, {80'000, 99'999}}));
    EXPECT_EQ(RangeIndexes(), (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(B(1).ProxyName, "kept");
    EXPECT_EQ(task.CreatedFileSize, 100'000'000u);
    EXPECT_EQ(host.Calls.size(), 2u);
}

TEST_F(BlockPlannerTest, PacketSplitMeasuresPacketsInBytes) {
    task.EditStream().MmsPacketSize = 2'000;
    task.EditStream().MmsPacketCount = 1'000;
    task.CreatedFileSize = 2'000'000;
    Connections(3);
    // 101 packets = 202,000 bytes, not above 200 KB; 103 packets are
    Blocks({MakeBlock(0, 100), MakeBlock(101, 203), MakeBlock(204, 999)});
    B(3).Length = 50; // the split looks at Length, as the sessions keep it
    Planner(URL_PROTO_MMST).PlanPacketBlocks(4);
    // The argument 4 is larger than the number of connections, and no fourth block is made for it.
    EXPECT_EQ(task.RangeCount, 3); // three existing blocks, one per connection
    Connections(4);
    Planner(URL_PROTO_MMST).PlanPacketBlocks(4);
    // Block 2 is the only one above 204,800 bytes, with 103 * 2,000 = 206,000. It keeps 51
    // packets, 101 to 151, and the new block at the end of the table takes the other 52.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{0, 100}, {101, 151}, {204, 999}, {152, 203}}));
}

TEST_F(BlockPlannerTest, FailedEnlargementMarksTheCallerAndLeavesTheFlag) {
    task.Size = 100'000'000;
    task.CreatedFileSize = 40'000'000;
    Connections(3);
    Blocks({MakeBlock(0, 39'999'999)});
    host.AllocationSizes = {40'000'000};
    host.CreateSucceeds = false;
    // The host refuses the larger file, so no block may be added for space that does not exist:
    // table and CreatedFileSize stay as they were. Block 1 was already handed out and stays with
    // connection 1.
    Planner(URL_PROTO_HTTP, 50'000, 1).PlanByteBlocks(3);
    EXPECT_EQ(State(1), CONN_STATE_NET_ERROR);
    EXPECT_EQ(task.RangeCount, 1);
    EXPECT_EQ(task.CreatedFileSize, 40'000'000u);
    EXPECT_EQ(RangeIndexes(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(g_TaskDataChanged.load(), 0);

    task.EditStream().MmsPacketSize = 1'000;
    task.EditStream().MmsPacketCount = 100'000;
    // The first half left connection 1 in the error state and used up the scripted step. Both are
    // set again, or the packet half would prove nothing.
    State(1) = CONN_STATE_RUNNING;
    Blocks({MakeBlock(0, 39'999)});
    host.AllocationSizes = {40'000'000};
    Planner(URL_PROTO_MMST, 50'000, 1).PlanPacketBlocks(3);
    EXPECT_EQ(State(1), CONN_STATE_NET_ERROR);
    EXPECT_EQ(task.RangeCount, 1);
    EXPECT_EQ(g_TaskDataChanged.load(), 0);
}

TEST_F(BlockPlannerTest, TimePlanHandsOutFreeBlocksThenHalvesTheLargest) {
    Connections(3);
    Blocks({MakeBlock(0, 60'000)});
    task.EditStream().RtspLocalFiles = {RtspLocalFile{}};
    task.EditStream().RtspLocalFiles[0].Start = 0;
    task.EditStream().RtspLocalFiles[0].End = 60'000;
    B(1).ProxyName = "p";
    Planner(URL_PROTO_RTSP).PlanTimeBlocks(3);
    // 0 to 60,000 is 60,001 ms, so the first block keeps 30,000 and the new one gets 30,001. That
    // makes the new one the largest, and it is halved next, into 15,000 and 15,001.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{0, 29'999}, {30'000, 44'999}, {45'000, 60'000}}));
    EXPECT_EQ(RangeIndexes(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(B(3).ZibNo, 3);
    // The name went from block 1 to block 2 and from there to block 3: a halved block passes its
    // proxy on.
    EXPECT_EQ(B(3).ProxyName, "p");
    // The local file segment that ended with block 1 is shortened to the same cut, so its End
    // still matches the block's.
    EXPECT_EQ(task.Stream().RtspLocalFiles[0].End, 29'999);
    EXPECT_EQ(g_TaskDataChanged.load(), 1);
    ExpectLengthsConsistent();
}

TEST_F(BlockPlannerTest, TimeHalvingOfOneMillisecondMovesItWhole) {
    for (const uint32_t at : {5u, 0u}) {
        SCOPED_TRACE(at);
        Connections(2);
        Blocks({MakeBlock(at, at)});
        // The segment of the block that follows is not the halved block's.
        task.EditStream().RtspLocalFiles = {RtspLocalFile{}, RtspLocalFile{}};
        task.EditStream().RtspLocalFiles[1].Start = static_cast<int32_t>(at) + 1;
        task.EditStream().RtspLocalFiles[1].End = 9;
        Planner(URL_PROTO_RTSP).PlanTimeBlocks(2);
        ASSERT_EQ(task.RangeCount, 2);
        // Half of 1 ms is 0, so the old block keeps nothing. At 0 its End cannot simply become
        // Start - 1: as an unsigned value that wraps to 4,294,967,295, and the block would look
        // huge instead of empty.
        EXPECT_GT(B(1).Start, B(1).End); // emptied
        EXPECT_EQ(B(1).Length, 0);
        EXPECT_EQ(Table()[1], Bounds(at, at));
        EXPECT_EQ(task.Stream().RtspLocalFiles[1].End, 9);
    }
}

TEST_F(BlockPlannerTest, PickBlockToAssign) {
    Connections(1);
    auto pick = [&](std::vector<ZibDownRange> blocks) {
        Blocks(std::move(blocks));
        return Planner(URL_PROTO_RTSP).PickBlockToAssign();
    };
    ZibDownRange done = MakeBlock(0, 10);
    done.State = RANGE_STATE_FINISHED;
    ZibDownRange fetching = MakeBlock(0, 500, 1);
    fetching.State = RANGE_STATE_FETCHING;
    // The result is a block number, 0 for none. Block 3 wins with 11 ms over 100 because it has no
    // owner; `done` has none either but is finished. In the third case the block being fetched is
    // passed over although its 501 ms are the most.
    EXPECT_EQ(pick({MakeBlock(0, 99, 1), done, MakeBlock(200, 210)}), 3);        // free first
    EXPECT_EQ(pick({MakeBlock(0, 99, 1), MakeBlock(100, 199, 2), done}), 1);     // equal: first
    EXPECT_EQ(pick({MakeBlock(0, 99, 1), MakeBlock(100, 299, 2), fetching}), 2); // largest pending
    EXPECT_EQ(pick({done, fetching}), 0);
}

TEST_F(BlockPlannerTest, CommitMovesStartPastReceivedUnits) {
    Connections(1);
    Blocks({MakeBlock(0, 999, 1, 100)});
    B(1).DonePackets = 7;
    auto http = Planner(URL_PROTO_HTTP);
    // The argument here is an index from 0, unlike the block numbers of TakeOverBlock; an index
    // outside the table is ignored.
    http.CommitBlockProgress(0);
    EXPECT_EQ(Table()[0], Bounds(100, 999));
    EXPECT_EQ(B(1).DoneAmount, 0);
    EXPECT_EQ(B(1).Length, 900);
    http.CommitBlockProgress(1); // beyond RangeCount
    http.CommitBlockProgress(-1);

    task.ZibDownLogs[0].BufferedBytes = 4096;
    // MMS counts progress in packets: Start goes from 100 to 107 by DonePackets. The bytes still
    // buffered are dropped with it, since the block now starts anew at packet 107.
    Planner(URL_PROTO_MMST).CommitBlockProgress(0);
    EXPECT_EQ(Table()[0], Bounds(107, 999));
    EXPECT_EQ(B(1).DonePackets, 0);
    EXPECT_EQ(task.ZibDownLogs[0].BufferedBytes, 0);

    B(1).DoneAmount = 50;
    // For RTSP the commit leaves the bounds alone, although DoneAmount is 50.
    Planner(URL_PROTO_RTSP).CommitBlockProgress(0);
    EXPECT_EQ(Table()[0], Bounds(107, 999));
}

// --- take-over -------------------------------------------------------------

TEST_F(BlockPlannerTest, HttpRunsOnIntoTheFollowingBlock) {
    Connections(2);
    // q's Start has been moved past its End by the data handler
    Blocks({MakeBlock(5'000'000, 4'999'999, 1), MakeBlock(5'000'000, 9'999'999, 2)});
    host.Running = {2};
    task.RecvTotalBytes = 10;
    // The 1,000 bytes were received beyond block 1 and already belong to block 2. They move Start
    // to 5,001,000 and count towards the task's total. Of the 4,999,000 bytes left in block 2,
    // half, 2,499,500, is added to the old End of 4,999,999, which gives 7,499,499.
    const TakeOverResult r = Planner(URL_PROTO_HTTP).TakeOverBlock(1, 1'000);
    EXPECT_EQ(r.Taken, TakeOverResult::Step::FollowingBlock);
    EXPECT_FALSE(r.AbortOwnRequest);
    EXPECT_EQ(Table(), (std::vector<Bounds>{{5'001'000, 7'499'499}, {7'499'500, 9'999'999}}));
    // The owner of the cut block loses it: it is stopped, its block is freed and its request
    // aborted. Connection 1 goes on reading its own response, so AbortOwnRequest is false and no
    // finish is logged.
    EXPECT_EQ(State(2), CONN_STATE_STOPPED);
    EXPECT_EQ(B(2).ZibNo, 0);
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"abort-http 2"}));
    EXPECT_EQ(task.RecvTotalBytes, 1'010u);
    EXPECT_TRUE(host.Logs.empty());
    ExpectLengthsConsistent();
}

TEST_F(BlockPlannerTest, FtpRunsOnIntoTheFollowingBlockKeepingItsStart) {
    Connections(2, CONN_STATE_STARTING);
    Blocks({MakeBlock(2'500'000, 4'999'999, 1, 2'500'000), MakeBlock(5'000'000, 9'999'999, 2)});
    host.Running = {2};
    const TakeOverResult r = Planner(URL_PROTO_FTP).TakeOverBlock(1, 1'000);
    EXPECT_EQ(r.Taken, TakeOverResult::Step::FollowingBlock);
    EXPECT_EQ(Table(), (std::vector<Bounds>{{2'500'000, 7'499'999}, {7'500'000, 9'999'999}}));
    // FTP keeps its progress in DoneAmount and leaves Start alone, so the excess is added there:
    // 2,500,000 + 1,000.
    EXPECT_EQ(B(1).DoneAmount, 2'501'000);
    // the starting owner of the cut block starts over with its shorter block
    EXPECT_EQ(State(2), CONN_STATE_STOPPED);
    EXPECT_EQ(B(2).ZibNo, 2);
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"new-range 2"}));
}

TEST_F(BlockPlannerTest, SmallFollowingBlockIsTakenWholeAndItsOwnerReleased) {
    struct Case {
        int32_t Protocol;
        int32_t OwnerState;
        bool Running;
        bool Waiting;
        bool Taken;
        int32_t StateAfter;
        std::vector<std::string> Calls;
    };
    // A block of 100 KB is below the minimum of 200 KB and is not worth cutting. A running owner
    // that waits for a retry is woken by its event, one that is connecting or transferring is
    // aborted, and one without a thread is only set to stopped. An owner already done keeps its
    // state. FTP does not take the block from an owner that is transferring.
    const Case cases[] = {
        {URL_PROTO_HTTP,
         CONN_STATE_STARTING,
         true,
         false,
         true,
         CONN_STATE_STOPPED,
         {"abort-http 2"}},
        {URL_PROTO_HTTP, CONN_STATE_RUNNING, true, true, true, CONN_STATE_STOPPED, {"signal 2"}},
        {URL_PROTO_HTTP, CONN_STATE_NET_ERROR, false, false, true, CONN_STATE_STOPPED, {}},
        {URL_PROTO_HTTP, CONN_STATE_DONE, true, false, true, CONN_STATE_DONE, {}},
        {URL_PROTO_FTP,
         CONN_STATE_STARTING,
         true,
         false,
         true,
         CONN_STATE_STOPPED,
         {"abort-ftp 2"}},
        {URL_PROTO_FTP, CONN_STATE_NET_ERROR, true, true, true, CONN_STATE_STOPPED, {"signal 2"}},
        {URL_PROTO_FTP, CONN_STATE_NET_ERROR, false, false, true, CONN_STATE_STOPPED, {}},
        {URL_PROTO_FTP, CONN_STATE_RUNNING, true, false, false, CONN_STATE_RUNNING, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Protocol << " state " << c.OwnerState << " running " << c.Running);
        host = FakeHost{};
        Connections(2);
        State(2) = c.OwnerState;
        // Block 1 is complete in both cases, but the protocols show it differently: HTTP has moved
        // Start past End, while FTP has a DoneAmount equal to the Length.
        const uint32_t qStart = c.Protocol == URL_PROTO_HTTP ? 1'000'000 : 0;
        Blocks({MakeBlock(qStart, 999'999, 1, c.Protocol == URL_PROTO_FTP ? 1'000'000 : 0),
                MakeBlock(1'000'000, 1'000'000 + 100 * 1024 - 1, 2)});
        if (c.Running)
            host.Running = {2};
        if (c.Waiting)
            host.Waiting = {2};
        const TakeOverResult r = Planner(c.Protocol).TakeOverBlock(1, 0);
        EXPECT_EQ(r.Taken == TakeOverResult::Step::FollowingBlock, c.Taken);
        EXPECT_EQ(State(2), c.StateAfter);
        EXPECT_EQ(host.Calls, c.Calls);
        if (c.Taken) {
            // Block 1 now reaches to the old end of block 2, and block 2 must be empty, or the
            // same bytes would be fetched twice.
            EXPECT_EQ(Table()[0].second, 1'000'000u + 100 * 1024 - 1);
            EXPECT_GT(B(2).Start, B(2).End);
            // HTTP frees the block of a woken thread; FTP leaves its number
            const bool freed =
                c.Protocol == URL_PROTO_HTTP && c.Running && c.OwnerState != CONN_STATE_DONE;
            EXPECT_EQ(B(2).ZibNo, freed ? 0 : 2);
        }
    }
}

TEST_F(BlockPlannerTest, HttpExcessBeyondTheFollowingBlockStopsAtItsEnd) {
    Connections(2, CONN_STATE_DONE);
    Blocks({MakeBlock(100, 99, 1), MakeBlock(100, 149, 2)});
    task.RecvTotalBytes = 0;
    // The excess of 80 bytes is longer than the 50 of the following block, so Start stops at 150,
    // one past the end, instead of running to 180. The received total still counts all 80.
    Planner(URL_PROTO_HTTP).TakeOverBlock(1, 80);
    EXPECT_EQ(Table()[1], Bounds(150, 149));
    EXPECT_EQ(Table()[0], Bounds(150, 149)); // nothing left for q either
    EXPECT_EQ(task.RecvTotalBytes, 80u);
}

TEST_F(BlockPlannerTest, FinishedConnectionTakesAFreeBlock) {
    for (const int32_t protocol : {URL_PROTO_HTTP, URL_PROTO_FTP}) {
        SCOPED_TRACE(protocol);
        host = FakeHost{};
        Connections(3);
        Blocks({MakeBlock(500, 499, 1), MakeBlock(0, 199, 2), MakeBlock(1'000, 1'999, 0)});
        // Block 2 starts at 0 and so does not follow on block 1, which ended at 499; the free
        // block 3 is the next choice.
        const TakeOverResult r = Planner(protocol, 200, 1).TakeOverBlock(1, 0);
        EXPECT_EQ(r.Taken, TakeOverResult::Step::FreeBlock);
        EXPECT_TRUE(r.AbortOwnRequest);
        EXPECT_TRUE(r.NewRangeAssigned);
        EXPECT_EQ(r.StartModeBlock, protocol == URL_PROTO_FTP);
        // The free block's bounds move into the finished connection's own entry, and the entry
        // they came from is emptied so that nobody else takes it.
        EXPECT_EQ(Table()[0], Bounds(1'000, 1'999));
        EXPECT_GT(B(3).Start, B(3).End);
        EXPECT_EQ(B(1).State,
                  protocol == URL_PROTO_FTP ? RANGE_STATE_FETCHING : RANGE_STATE_PENDING);
        EXPECT_EQ(B(1).ZibNo, 1);
        // The state is DONE even though there is more to fetch: NewRangeAssigned is what tells the
        // caller to go on.
        EXPECT_EQ(State(1), CONN_STATE_DONE);
        EXPECT_EQ(host.Logs, (std::vector<std::pair<int32_t, std::string>>{
                                 {LOG_LEVEL_SUCCESS, "this thread is finished"},
                                 {LOG_LEVEL_INFO, "continue download, from 1000 to 1999"}}));
    }
}

TEST_F(BlockPlannerTest, FtpRestartsAFailedConnectionWhoseThreadEnded) {
    Connections(3);
    // Block 2 starts at 2,000, not at 1,000, so there is nothing to run on into, and with a
    // minimum of 4,000 KB no block is large enough to cut. Only the failed connections are left to
    // help.
    Blocks({MakeBlock(0, 999, 1, 1'000), MakeBlock(2'000, 2'999, 2), MakeBlock(5'000, 5'999, 3)});
    B(3).ProxyName = "backup";
    host.Proxies = {{"backup", 4}};
    State(2) = CONN_STATE_NET_ERROR;
    host.Running = {1, 2}; // connection 2's thread still runs: not restarted
    State(3) = CONN_STATE_NET_ERROR;
    task.ZibDownLogs[2].RangeIndex = 3;
    const TakeOverResult r =
        BlockPlanner(task, 7, 1, URL_PROTO_FTP, 1, 4'000, host).TakeOverBlock(1, 0);
    EXPECT_EQ(r.Taken, TakeOverResult::Step::RestartFailed);
    EXPECT_FALSE(r.AbortOwnRequest);
    // The planner does not start the thread itself; it returns the parameters for the caller. The
    // origin 1 is the one given to the constructor, and proxy 4 is looked up by the name stored in
    // block 3.
    EXPECT_EQ(r.Restart.TaskNo, 7);
    EXPECT_EQ(r.Restart.Flag, 0);
    EXPECT_EQ(r.Restart.ZibNo, 3);
    EXPECT_EQ(r.Restart.StartMode, START_MODE_BLOCK);
    EXPECT_EQ(r.Restart.ProxyNo, 4);
    EXPECT_EQ(r.Restart.Origin, 1);
    // Setting the state to STARTING at once, under the same call, is what keeps the next finishing
    // connection from restarting it too.
    EXPECT_EQ(State(3), CONN_STATE_STARTING);
    EXPECT_EQ(State(1), CONN_STATE_DONE);
    EXPECT_EQ(B(1).ZibNo, 0);
    EXPECT_EQ(B(1).State, RANGE_STATE_FINISHED);

    // a second finishing connection does not start connection 3 again
    const TakeOverResult again = Planner(URL_PROTO_FTP, 4'000, 1).TakeOverBlock(1, 0);
    EXPECT_EQ(again.Taken, TakeOverResult::Step::NothingToTake);
}

TEST_F(BlockPlannerTest, FinishedConnectionTakesHalfOfTheLargestRest) {
    Connections(3);
    Blocks({MakeBlock(11'000'000, 10'999'999, 1), MakeBlock(0, 9'999'999, 2, 1'000'000),
            MakeBlock(10'000'000, 10'899'999, 3)});
    const TakeOverResult r = Planner(URL_PROTO_HTTP).TakeOverBlock(1, 0);
    EXPECT_EQ(r.Taken, TakeOverResult::Step::LargestSplit);
    EXPECT_TRUE(r.NewRangeAssigned);
    EXPECT_TRUE(r.AbortOwnRequest);
    // What counts is the rest, not the Length: block 2 has 1,000,000 of its bytes, so 9,000,000
    // are left against 900,000 in block 3. The cut lies half the rest beyond the point reached, at
    // 1,000,000 + 4,500,000.
    EXPECT_EQ(Table()[0], Bounds(5'500'000, 9'999'999));
    EXPECT_EQ(Table()[1], Bounds(0, 5'499'999));
    EXPECT_EQ(B(1).State, RANGE_STATE_PENDING);
    EXPECT_EQ(State(1), CONN_STATE_DONE);
    // Connection 2 keeps running and is sent nothing; only the End of its block has moved, from
    // 9,999,999 to 5,499,999.
    EXPECT_EQ(State(2), CONN_STATE_RUNNING); // not told
    EXPECT_EQ(g_TaskDataChanged.load(), 1);
    EXPECT_EQ(host.Logs, (std::vector<std::pair<int32_t, std::string>>{
                             {LOG_LEVEL_SUCCESS, "this thread is finished"}}));
    ExpectLengthsConsistent();

    Blocks({MakeBlock(0, 999, 1, 1'000), MakeBlock(1'100'000, 9'999'999, 2, 1'000'000)});
    const TakeOverResult f = Planner(URL_PROTO_FTP, 200, 1).TakeOverBlock(1, 0);
    EXPECT_EQ(f.Taken, TakeOverResult::Step::LargestSplit);
    EXPECT_TRUE(f.StartModeBlock);
    EXPECT_EQ(B(1).ZibNo, 1);
    // The rest is 8,900,000 - 1,000,000 = 7,900,000 bytes; half of it beyond the point reached
    // gives a Start of 6,050,000.
    EXPECT_EQ(Table()[0], Bounds(1'100'000 + 1'000'000 + 3'950'000, 9'999'999));
}

TEST_F(BlockPlannerTest, NothingToTakeEndsTheConnection) {
    Connections(2);
    // the other block's rest is exactly MinDataBlock KB: too small to cut
    Blocks({MakeBlock(1'000, 999, 1), MakeBlock(2'000, 2'000 + 200 * 1024 + 99, 2, 100)});
    const TakeOverResult r = Planner(URL_PROTO_HTTP).TakeOverBlock(1, 0);
    EXPECT_EQ(r.Taken, TakeOverResult::Step::NothingToTake);
    EXPECT_TRUE(r.AbortOwnRequest);
    EXPECT_FALSE(r.NewRangeAssigned);
    EXPECT_EQ(State(1), CONN_STATE_DONE);
    EXPECT_EQ(B(1).State, RANGE_STATE_FINISHED);
    EXPECT_EQ(host.Logs, (std::vector<std::pair<int32_t, std::string>>{
                             {LOG_LEVEL_SUCCESS, "this thread is finished"}}));
    EXPECT_EQ(Planner(URL_PROTO_HTTP).TakeOverBlock(3, 0).Taken,
              TakeOverResult::Step::NothingToTake); // no such block: nothing changes
}

// A connection whose block was done before it asked for it has no
// response to run on: it never follows into the next block (nor releases
// that block's owner) but finishes and takes a free block or a part of the
// largest rest, which becomes its own; a block that looked free is never
// handed out twice.
TEST_F(BlockPlannerTest, FinishingABlockWithoutAResponseNeverFollowsOn) {
    struct Case {
        const char* name;
        ZibDownRange third;
        TakeOverResult::Step taken;
        Bounds own;
    };
    const Case cases[] = {
        {"free block",
         MakeBlock(800'000, 999'999, 0),
         TakeOverResult::Step::FreeBlock,
         {800'000, 999'999}},
        {"largest rest",
         MakeBlock(800'000, 1'799'999, 3),
         TakeOverResult::Step::LargestSplit,
         {1'300'000, 1'799'999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeHost{};
        Connections(3, CONN_STATE_STARTING);
        // Block 1 was run into by connection 2; block 2 follows right after.
        Blocks({MakeBlock(500'000, 499'999, 0), MakeBlock(500'000, 799'999, 2), c.third});
        host.Running = {2, 3};
        const TakeOverResult r = Planner(URL_PROTO_HTTP).FinishBlock(1);
        EXPECT_EQ(r.Taken, c.taken);
        EXPECT_TRUE(r.NewRangeAssigned);
        // In the second case 1,000,000 bytes from 800,000 on are cut in the middle, at 1,300,000.
        // Block 2 could be cut too, but its 300,000 bytes are fewer.
        EXPECT_EQ(Table()[0], c.own);
        EXPECT_EQ(B(1).ZibNo, 1);
        // The following block and its starting owner stay untouched, and no connection is woken or
        // aborted.
        EXPECT_EQ(Table()[1], Bounds(500'000, 799'999));
        EXPECT_EQ(State(2), CONN_STATE_STARTING);
        EXPECT_TRUE(host.Calls.empty());
        ExpectLengthsConsistent();
    }
}

TEST_F(BlockPlannerTest, TakeOverHoldsTheTaskLock) {
    Connections(2);
    Blocks({MakeBlock(1'000, 999, 1), MakeBlock(1'000, 1'999, 2)});
    task.RangeLock = std::make_shared<CoreCriticalSection>();
    // re-entrant: a data handler that already holds the lock may call it
    CoreLockGuard held(*task.RangeLock);
    EXPECT_EQ(Planner(URL_PROTO_HTTP).TakeOverBlock(1, 0).Taken,
              TakeOverResult::Step::FollowingBlock);
}

// --- rebuild ---------------------------------------------------------------

TEST_F(BlockPlannerTest, RebuildKeepsUnfinishedBlocksFreedAtTheFront) {
    task.ProtocolType = URL_PROTO_HTTP;
    Blocks({MakeBlock(0, 99, 1, 100), MakeBlock(100, 199, 2, 99), MakeBlock(200, 299, 3)});
    B(3).State = RANGE_STATE_FETCHING;
    B(3).SegmentNo = 4;
    RebuildBlockRanges(task);
    // Block 1 has all its 100 bytes and is dropped. Block 2 lacks only its last byte and is cut
    // down to 199, which also shows that a rest of one byte is not lost.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{199, 199}, {200, 299}}));
    EXPECT_EQ(task.ZibDownRanges.size(), 2u);
    // Owners and states from the last run mean nothing once its threads are gone, so even the
    // block that was being fetched becomes free and pending. The segment number is part of the
    // block and is kept.
    for (int32_t b = 1; b <= 2; ++b) {
        EXPECT_EQ(B(b).ZibNo, 0);
        EXPECT_EQ(B(b).State, RANGE_STATE_PENDING);
        EXPECT_EQ(B(b).DoneAmount, 0);
    }
    EXPECT_EQ(B(2).SegmentNo, 4);
    ExpectLengthsConsistent();
}

TEST_F(BlockPlannerTest, RebuildByProtocol) {
    // Rebuilding changes the table in place, so each protocol starts from a new copy.
    auto blocks = [] {
        std::vector<ZibDownRange> b = {MakeBlock(0, 9, 1, 5), MakeBlock(10, 19, 2),
                                       MakeBlock(30, 29)};
        b[0].DonePackets = 10;
        b[1].DonePackets = 3;
        b[1].SessionPackets = 8;
        return b;
    };
    task.ProtocolType = URL_PROTO_MMSU;
    Blocks(blocks());
    RebuildBlockRanges(task);
    // With MMS the packets decide: block 1 has all 10 and goes, in spite of its DoneAmount of 5,
    // and block 2 starts at 10 + 3 = 13. The block from 30 to 29 is empty and goes too.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{13, 19}}));
    EXPECT_EQ(B(1).SessionPackets, 0);
    EXPECT_EQ(B(1).DonePackets, 0);

    task.ProtocolType = URL_PROTO_PNM;
    Blocks(blocks());
    RebuildBlockRanges(task);
    // For PNM only the empty block goes; the bounds stay, and block 1 is kept even though its
    // DonePackets is 10.
    EXPECT_EQ(Table(), (std::vector<Bounds>{{0, 9}, {10, 19}}));
    EXPECT_EQ(B(1).DoneAmount, 5); // the position reached stays with its block

    task.ProtocolType = URL_PROTO_UNKNOWN;
    Blocks(blocks());
    RebuildBlockRanges(task);
    // With an unknown protocol the table is left as it is, including the empty block and the
    // owners.
    EXPECT_EQ(task.RangeCount, 3);
    EXPECT_EQ(B(1).ZibNo, 1);
}

TEST_F(BlockPlannerTest, RebuildByTaskNumber) {
    // The task table is global, so it is emptied before the test and again at its end.
    g_DownTaskInfo.Clear();
    DownTaskInfo record;
    record.RangeCount = 1;
    record.ZibDownRanges = {MakeBlock(0, 9, 0, 10)};
    const int32_t n = g_DownTaskInfo.Append(record);
    // 0 and n + 1 lie just outside the valid numbers and must be ignored. The complete block of 10
    // bytes disappears only when the task's own number is given.
    RebuildBlockRanges(0);
    RebuildBlockRanges(n + 1);
    EXPECT_EQ(g_DownTaskInfo.At(n).RangeCount, 1);
    RebuildBlockRanges(n);
    EXPECT_EQ(g_DownTaskInfo.At(n).RangeCount, 0);
    g_DownTaskInfo.Clear();
}

} // namespace
} // namespace kv
