// Block planning and block take-over of a segmented task.
//
// A task that several connections fetch at once is cut into blocks
// (DownTaskInfo.ZibDownRanges, RangeCount of them in use, 1-based block
// numbers as SaveZibDownLog.RangeIndex holds them).  The planners hand the
// connections their blocks when a task starts or resumes: bytes (HTTP, FTP),
// ASF packets (MMS) or milliseconds (RealMedia).  The take-over rule decides
// what a connection does when its block is full.
//
// BlockPlanner works on one task record for one connection thread; what it
// needs of the world outside the record (the partial file, the log, the
// other connections' threads) it asks through BlockPlannerHost, which the
// connection thread implements and tests replace with a fake.
#pragma once

#include <cstdint>
#include <string>

#include "core/task_records.h"

namespace kv {

class BlockPlannerHost {
public:
    virtual ~BlockPlannerHost() = default;

    // --- the calling connection's partial file and log ------------------
    // Size of the next allocation step of the partial file.
    virtual uint32_t GetNextAllocationSize() = 0;
    // Creates or enlarges (append 1) the partial file to `size` bytes;
    // false on failure (the low-space message is logged by the callee).
    virtual bool CreateLocalFile(int32_t append, const std::string& path, uint32_t size) = 0;
    // One line in the calling connection's log.
    virtual void AddLog(int32_t level, const std::string& text) = 0;

    // --- other connections of the task (1-based numbers) ----------------
    // Whether connection `conn`'s thread (its g_ThreadTable entry) still runs.
    // The take-over wakes, aborts or flags only running threads.
    virtual bool IsThreadRunning(int32_t conn) = 0;
    // TVuskThread.WaitingRetry of the running thread.
    virtual bool IsWaitingRetry(int32_t conn) = 0;
    // Signals TVuskThread.RetryEvent of the running thread.
    virtual void SignalRetryEvent(int32_t conn) = 0;
    // THttpCli.AbortRequest of its HttpClient; failures are ignored.
    virtual void AbortHttpRequest(int32_t conn) = 0;
    // Abort of its FtpClient when it has one; failures are ignored.
    virtual void AbortFtpTransfer(int32_t conn) = 0;
    // TVuskThread.NewRangeAssigned := 1 for the running thread.
    virtual void SetNewRangeAssigned(int32_t conn) = 0;
    // The proxy entry (1-based) named `name`; 0 when none.
    virtual int32_t FindProxyByName(const std::string& name) = 0;
};

// What the calling connection has to do after a take-over; the planner
// changes the block table and the other connections itself.
struct TakeOverResult {
    enum class Step {
        FollowingBlock, // the running request or retrieval goes on into the new range
        FreeBlock,      // took a free block; start over at its Start
        RestartFailed,  // (FTP) asked for a failed connection to be started again
        LargestSplit,   // took the second half of the largest remaining block
        NothingToTake,  // the connection's work is over
    };
    Step Taken = Step::NothingToTake;
    // Abort the connection's own request (HTTP: and release the client's
    // receive stream) or retrieval.
    bool AbortOwnRequest = false;
    // TVuskThread.NewRangeAssigned := 1 for the calling connection.
    bool NewRangeAssigned = false;
    // TVuskThread.StartMode := START_MODE_BLOCK (FTP).
    bool StartModeBlock = false;
    // RestartFailed: the connection start to send with SendStartConnection
    // once DownTaskInfo.RangeLock is released (no thread waits on the
    // user-interface thread while it holds a task lock).  The connection's
    // state is already CONN_STATE_STARTING, so no second take-over starts
    // it again meanwhile.
    ConnStartInfo Restart;
};

class BlockPlanner {
public:
    // `task` is task number `taskNo`, `connIndex` the calling connection
    // (1-based), `protocolKind` its TVuskThread.ProtocolKind, `origin` its
    // TVuskThread.Origin, `minDataBlock` the MinDataBlock setting (KB).
    BlockPlanner(DownTaskInfo& task, int32_t taskNo, int32_t connIndex, int32_t protocolKind,
                 uint8_t origin, int32_t minDataBlock, BlockPlannerHost& host);

    // Moves block `block`'s (0-based) Start past what the session received
    // into it (bytes for HTTP/FTP, packets for MMS).
    void CommitBlockProgress(int32_t block);

    // Give connections 1..count a block each (HTTP/FTP, MMS, RealMedia).
    void PlanByteBlocks(int32_t count);
    void PlanPacketBlocks(int32_t count);
    void PlanTimeBlocks(int32_t count);
    // The 1-based block the time planner hands out next; 0 when none.
    int32_t PickBlockToAssign() const;

    // The take-over rule for an HTTP or FTP connection whose block `q`
    // (1-based) is full, with `excess` bytes of the last chunk lying beyond
    // its End.  Runs under DownTaskInfo.RangeLock (taken here; re-entrant).
    TakeOverResult TakeOverBlock(int32_t q, uint32_t excess);
    // The same rule from its second step on, for a connection whose block
    // `q` has nothing left to fetch before it asks the server for it (the
    // block was done, or run into by a neighbour): it finishes the block and
    // takes a free block or a part of the largest remaining one, or its work
    // is over.  It never follows on into the next block: no response runs.
    TakeOverResult FinishBlock(int32_t q);

private:
    uint64_t MinBlockBytes() const;
    int32_t BlocksInUse() const;
    ZibDownRange& Block(int32_t number); // 1-based
    ZibDownRange& AppendBlock();         // RangeCount += 1
    void SetRangeIndex(int32_t conn, int32_t block);
    int32_t ConnState(int32_t conn) const;
    void SetConnState(int32_t conn, int32_t state);
    int32_t FindBlockToSplit(bool byPackets) const;
    void SplitForConnection(int32_t block, int32_t conn);
    bool AllocateStep(uint32_t& n);

    TakeOverResult TakeOverLocked(int32_t q, uint32_t excess);
    TakeOverResult FinishBlockLocked(int32_t q);
    bool TakeFollowingBlock(int32_t q, uint32_t excess);
    void ReleaseOwner(ZibDownRange& k, bool emptied);
    bool TakeFreeBlock(int32_t q, TakeOverResult& result);
    bool RestartFailedConnection(TakeOverResult& result);
    bool TakeLargestSplit(int32_t q, TakeOverResult& result);

    DownTaskInfo& task_;
    int32_t taskNo_;
    int32_t connIndex_;
    int32_t protocolKind_;
    uint8_t origin_;
    int32_t minDataBlock_;
    BlockPlannerHost& host_;
};

// Keeps only the unfinished blocks of `task`, freed and pending, moved to the
// front in their order, ready for a resume.
void RebuildBlockRanges(DownTaskInfo& task);
// The same for task number `task` of g_DownTaskInfo; nothing for a number
// below 1 or beyond the table.
void RebuildBlockRanges(int32_t task);

} // namespace kv
