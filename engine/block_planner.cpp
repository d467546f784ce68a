/*
 * Shares a task's range out among its connections as blocks with inclusive bounds, counted in
 * bytes, packets or time units by protocol. The first RangeCount entries of ZibDownRanges are the
 * blocks in use; a block names its connection in ZibNo and the connection's log names the block in
 * RangeIndex, both counted from 1. The Plan methods hand blocks out up front, splitting large ones
 * or enlarging the partial file when there are too few. Later, a connection at the end of its
 * block calls TakeOverBlock or FinishBlock, which look for more work under the task's RangeLock
 * and report the outcome in a TakeOverResult. RebuildBlockRanges reduces the table to what is
 * still missing, as unowned pending blocks.
 */
#include "engine/block_planner.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "i18n/text_table.h"

namespace kv {

namespace {

// Both bounds are inclusive, so [5, 5] holds one unit and an empty block has to be written with
// Start above End, such as [200, 199].
bool IsEmpty(const ZibDownRange& r) {
    return r.Start > r.End;
}

// End - Start + 1; 0 for an empty block.
uint64_t BlockSize(const ZibDownRange& r) {
    // Widened before the subtraction result is incremented: [0, 4294967295] holds 2^32 units,
    // which would wrap to 0 in 32 bits.
    return IsEmpty(r) ? 0 : uint64_t{r.End} - r.Start + 1;
}

// Length is derived from the bounds, so it has to be refreshed after each change of Start or End.
void RecomputeLength(ZibDownRange& r) {
    r.Length = static_cast<int32_t>(BlockSize(r));
}

// Takes 64-bit values so that callers can add to a 32-bit bound without wrapping before the result
// is stored.
void SetBounds(ZibDownRange& r, uint64_t start, uint64_t end) {
    r.Start = static_cast<uint32_t>(start);
    r.End = static_cast<uint32_t>(end);
    RecomputeLength(r);
}

// Keeps End and moves Start one past it: [100, 199] becomes [200, 199] with Length 0. The entry
// stays in the table, so the numbers of the other blocks, and the RangeIndex values that refer to
// them, remain valid.
void EmptyBlock(ZibDownRange& r) {
    r.Start = r.End + 1;
    RecomputeLength(r);
}

} // namespace

BlockPlanner::BlockPlanner(DownTaskInfo& task, int32_t taskNo, int32_t connIndex,
                           int32_t protocolKind, uint8_t origin, int32_t minDataBlock,
                           BlockPlannerHost& host)
    : task_(task), taskNo_(taskNo), connIndex_(connIndex), protocolKind_(protocolKind),
      origin_(origin), minDataBlock_(minDataBlock), host_(host) {}

// minDataBlock_ is in KB, so 64 gives 65536; a negative setting counts as 0.
uint64_t BlockPlanner::MinBlockBytes() const {
    return static_cast<uint64_t>(std::max(minDataBlock_, 0)) * 1024;
}

// RangeCount is clamped to the entries held, so a stale or negative count cannot lead a loop
// outside the table.
int32_t BlockPlanner::BlocksInUse() const {
    const auto held = static_cast<int32_t>(task_.ZibDownRanges.size());
    return std::clamp(task_.RangeCount, 0, held);
}

// Numbers start at 1 and are not checked here. The reference may dangle once AppendBlock enlarges
// the table, so fetch it again after an append.
ZibDownRange& BlockPlanner::Block(int32_t number) {
    return task_.ZibDownRanges[static_cast<size_t>(number - 1)];
}

// Reuses a spare entry behind the blocks in use or enlarges the table. The entry is reset to
// defaults, so no owner, progress or proxy of an earlier block survives. After the call RangeCount
// is the new block's number.
ZibDownRange& BlockPlanner::AppendBlock() {
    const int32_t index = BlocksInUse();
    task_.RangeCount = index + 1;
    if (task_.ZibDownRanges.size() <= static_cast<size_t>(index))
        task_.ZibDownRanges.resize(static_cast<size_t>(index) + 1);
    ZibDownRange& r = task_.ZibDownRanges[static_cast<size_t>(index)];
    r = ZibDownRange{};
    return r;
}

// Sets one half of the link; the caller sets the block's ZibNo. A connection number without a log
// entry is ignored.
void BlockPlanner::SetRangeIndex(int32_t conn, int32_t block) {
    if (conn >= 1 && static_cast<size_t>(conn) <= task_.ZibDownLogs.size())
        task_.ZibDownLogs[static_cast<size_t>(conn - 1)].RangeIndex = block;
}

// The state is shared between connection threads, hence the atomic access to a plain integer
// field. A number without a log entry reads as stopped, so a block with such an owner does not
// count as being fetched.
int32_t BlockPlanner::ConnState(int32_t conn) const {
    if (conn < 1 || static_cast<size_t>(conn) > task_.ZibDownLogs.size())
        return CONN_STATE_STOPPED;
    return std::atomic_ref<int32_t>(task_.ZibDownLogs[static_cast<size_t>(conn - 1)].ZibDownOK)
        .load();
}

void BlockPlanner::SetConnState(int32_t conn, int32_t state) {
    if (conn >= 1 && static_cast<size_t>(conn) <= task_.ZibDownLogs.size())
        std::atomic_ref<int32_t>(task_.ZibDownLogs[static_cast<size_t>(conn - 1)].ZibDownOK)
            .store(state);
}

// Moves Start past what is done and clears the counter, so that Start plus progress still names
// the same position: Start 1000 with DoneAmount 300 becomes Start 1300 with 0. A fully fetched
// block ends up empty. Unlike the other methods, this one takes the block's index from 0.
// Protocols other than HTTP, FTP and MMST are left as they are.
void BlockPlanner::CommitBlockProgress(int32_t block) {
    if (block < 0 || block >= BlocksInUse())
        return;
    ZibDownRange& r = task_.ZibDownRanges[static_cast<size_t>(block)];
    if (protocolKind_ == URL_PROTO_HTTP || protocolKind_ == URL_PROTO_FTP) {
        if (r.DoneAmount != 0) {
            r.Start += static_cast<uint32_t>(r.DoneAmount);
            r.DoneAmount = 0;
            RecomputeLength(r);
        }
    } else if (protocolKind_ == URL_PROTO_MMST) {
        if (r.DonePackets > 0) {
            r.Start += static_cast<uint32_t>(r.DonePackets);
            RecomputeLength(r);
            r.DonePackets = 0;
            if (connIndex_ >= 1 && static_cast<size_t>(connIndex_) <= task_.ZibDownLogs.size())
                task_.ZibDownLogs[static_cast<size_t>(connIndex_ - 1)].BufferedBytes = 0;
        }
    }
}

// The block a planner splits for the next connection: the largest one above
// MinDataBlock KB, the first of equal ones; 0 when none.  The packet planner
// measures by Length and the packet size.
int32_t BlockPlanner::FindBlockToSplit(bool byPackets) const {
    int32_t best = 0;
    uint64_t bestSize = 0;
    for (int32_t b = 1; b <= BlocksInUse(); ++b) {
        const ZibDownRange& r = task_.ZibDownRanges[static_cast<size_t>(b - 1)];
        const uint64_t size = BlockSize(r);
        if (size < 2) // no halves to cut
            continue;
        uint64_t measure = size;
        if (byPackets) {
            // The threshold is in bytes, so packets are converted for this test while the blocks
            // are compared by packet count. With a minimum of 64 KB and 1000-byte packets, 60
            // packets (60000 bytes) are too few and 100 packets qualify.
            const int64_t bytes = int64_t{r.Length} * task_.Stream().MmsPacketSize;
            if (bytes <= 0 || static_cast<uint64_t>(bytes) <= MinBlockBytes())
                continue;
            measure = static_cast<uint64_t>(std::max(r.Length, 0));
        } else if (size <= MinBlockBytes()) {
            // The minimum applies to the block before the cut; its halves may be smaller. With 64
            // KB, a block of 100 KB is split into two of 50 KB.
            continue;
        }
        if (best == 0 || measure > bestSize) {
            best = b;
            bestSize = measure;
        }
    }
    return best;
}

// Cuts `block` in two; the new block (the larger half of an odd length) goes
// to connection `conn`.
void BlockPlanner::SplitForConnection(int32_t block, int32_t conn) {
    // The bounds are copied first because AppendBlock may move the table.
    const uint32_t s = Block(block).Start;
    const uint32_t e = Block(block).End;
    const uint64_t h = BlockSize(Block(block)) / 2;
    ZibDownRange& added = AppendBlock();
    // For [0, 100] the size is 101 and h is 50: the new block gets [50, 100] and the old one keeps
    // [0, 49].
    SetBounds(added, uint64_t{s} + h, e);
    added.ZibNo = conn;
    // Needs h of at least 1, or the end would fall below the start; FindBlockToSplit ensures it by
    // passing over blocks of fewer than two units.
    SetBounds(Block(block), s, uint64_t{s} + h - 1);
    SetRangeIndex(conn, task_.RangeCount);
}

// Enlarges the partial file by one step of n bytes; on failure the calling
// connection is marked in error.
bool BlockPlanner::AllocateStep(uint32_t& n) {
    // CreatedFileSize is not changed here. The caller still needs the old value as the start of
    // the new block and adds n afterwards.
    n = host_.GetNextAllocationSize();
    if (!host_.CreateLocalFile(1, task_.LocalFile + ".@@@", task_.CreatedFileSize + n)) {
        SetConnState(connIndex_, CONN_STATE_NET_ERROR);
        return false;
    }
    return true;
}

// Gives connections 1 to count a block each: an existing block with the same number first, then
// half of the largest block, then a newly allocated piece of the file.
void BlockPlanner::PlanByteBlocks(int32_t count) {
    count = std::min<int32_t>(count, static_cast<int32_t>(task_.ZibDownLogs.size()));
    // With a section set, its inclusive length counts: from 1000 to 1999 is 1000 bytes. Otherwise
    // it is the whole size.
    const int64_t total =
        task_.DownloadFrom != 0 ? task_.DownloadTo - task_.DownloadFrom + 1 : int64_t{task_.Size};
    for (int32_t i = 1; i <= count; ++i) {
        if (i <= BlocksInUse()) {
            ZibDownRange& r = Block(i);
            r.ZibNo = i;
            // Cleared without moving Start, so earlier progress must already be part of Start, as
            // RebuildBlockRanges leaves it; otherwise those bytes are fetched again.
            r.DoneAmount = 0;
            r.ProxyName.clear();
            SetRangeIndex(i, i);
            continue;
        }
        if (const int32_t b = FindBlockToSplit(false); b != 0) {
            SplitForConnection(b, i);
            continue;
        }
        if (int64_t{task_.CreatedFileSize} < total) {
            uint32_t n = 0;
            if (!AllocateStep(n))
                return;
            ZibDownRange& added = AppendBlock();
            // The block covers exactly the bytes just added: with 1000000 created and a step of
            // 500000 it is [1000000, 1499999].
            SetBounds(added, task_.CreatedFileSize, uint64_t{task_.CreatedFileSize} + n - 1);
            added.ZibNo = i;
            SetRangeIndex(i, task_.RangeCount);
            task_.CreatedFileSize += n;
        }
        break; // one allocation step per call, or nothing left to hand out
    }
    g_TaskDataChanged = 1;
}

// Follows the same order as PlanByteBlocks, but the bounds are packet numbers and the loop goes on
// after an allocation, so several connections can each get a step in one call.
void BlockPlanner::PlanPacketBlocks(int32_t count) {
    count = std::min<int32_t>(count, static_cast<int32_t>(task_.ZibDownLogs.size()));
    for (int32_t i = 1; i <= count; ++i) {
        if (i <= BlocksInUse()) {
            ZibDownRange& r = Block(i);
            r.ZibNo = i;
            r.DoneAmount = 0;
            SetRangeIndex(i, i);
            continue;
        }
        if (const int32_t b = FindBlockToSplit(true); b != 0) {
            SplitForConnection(b, i);
            continue;
        }
        // The stream's size in bytes, as a 32-bit product.
        const auto total = static_cast<int32_t>(static_cast<uint32_t>(
            int64_t{task_.Stream().MmsPacketCount} * task_.Stream().MmsPacketSize));
        const int64_t packetSize = task_.Stream().MmsPacketSize;
        // The packet size is tested because the bounds below are divided by it. CreatedFileSize is
        // in bytes, hence the comparison with the total in bytes.
        if (packetSize > 0 && total >= 0 && int64_t{total} > int64_t{task_.CreatedFileSize}) {
            uint32_t n = 0;
            if (!AllocateStep(n))
                return;
            const uint64_t created = task_.CreatedFileSize;
            ZibDownRange& added = AppendBlock();
            // Both ends are rounded down by the same division, so consecutive steps meet without
            // gap or overlap. With 1500-byte packets, 10000 bytes created and a step of 10000, the
            // block is [6, 12] and the next step starts at packet 13.
            SetBounds(added, created / static_cast<uint64_t>(packetSize),
                      (created + n) / static_cast<uint64_t>(packetSize) - 1);
            added.ZibNo = i;
            SetRangeIndex(i, task_.RangeCount);
            task_.CreatedFileSize += n;
        }
    }
    g_TaskDataChanged = 1;
}

// Prefers the first pending block without an owner. Failing that, it returns the largest pending
// block even though it is owned, which the caller has to split; the block's ZibNo tells the two
// cases apart. 0 means no block is pending.
int32_t BlockPlanner::PickBlockToAssign() const {
    const int32_t used = BlocksInUse();
    for (int32_t b = 1; b <= used; ++b) {
        const ZibDownRange& r = task_.ZibDownRanges[static_cast<size_t>(b - 1)];
        if (r.State == RANGE_STATE_PENDING && r.ZibNo == 0)
            return b;
    }
    int32_t best = 0;
    uint64_t bestSize = 0;
    for (int32_t b = 1; b <= used; ++b) {
        const ZibDownRange& r = task_.ZibDownRanges[static_cast<size_t>(b - 1)];
        if (r.State != RANGE_STATE_PENDING)
            continue;
        if (best == 0 || BlockSize(r) > bestSize) {
            best = b;
            bestSize = BlockSize(r);
        }
    }
    return best;
}

// Works on time units and has no minimum size: blocks are halved as long as PickBlockToAssign
// finds a pending one.
void BlockPlanner::PlanTimeBlocks(int32_t count) {
    count = std::min<int32_t>(count, static_cast<int32_t>(task_.ZibDownLogs.size()));
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t a = PickBlockToAssign();
        if (a == 0)
            break;
        if (Block(a).ZibNo < 1) {
            Block(a).ZibNo = i;
            Block(a).DoneAmount = 0;
            SetRangeIndex(i, a);
            continue;
        }
        // Copied before AppendBlock, which may move the table and leave references to the old
        // block dangling.
        const uint32_t start = Block(a).Start;
        const uint32_t end = Block(a).End;
        const std::string proxy = Block(a).ProxyName;
        // [0, 100] is cut at 50: the new block gets [50, 100] and the old one keeps [0, 49]. A
        // single unit gives a half of 0, so newStart equals start.
        const uint64_t newStart = uint64_t{start} + (BlockSize(Block(a)) >> 1);
        ZibDownRange& added = AppendBlock();
        SetBounds(added, newStart, end);
        added.ZibNo = i;
        added.ProxyName = proxy;
        SetRangeIndex(i, task_.RangeCount);
        ZibDownRange& old = Block(a);
        if (newStart > start) {
            SetBounds(old, start, newStart - 1);
        } else {
            // A block of one unit: it goes whole to the new block.  At unit 0
            // End cannot go below Start, so the emptied block moves to [1, 0].
            if (start == 0)
                old.Start = 1;
            old.End = old.Start - 1;
            RecomputeLength(old);
        }
        // The segment of the halved block is found by the block's Start
        // before the cut (an emptied block at unit 0 has moved to [1, 0]).
        for (RtspLocalFile& f : task_.EditStream().RtspLocalFiles) {
            if (f.Start >= 0 && static_cast<uint32_t>(f.Start) == start) {
                // The local file's segment has to end where the shortened block ends; in the
                // example above, the segment starting at 0 gets End 49.
                f.End = static_cast<int32_t>(old.End);
                break;
            }
        }
    }
    g_TaskDataChanged = 1;
}

// For a connection that has reached the end of block q and may already hold `excess` units beyond
// it. An unknown block number gives a default result with nothing changed.
TakeOverResult BlockPlanner::TakeOverBlock(int32_t q, uint32_t excess) {
    if (q < 1 || q > BlocksInUse())
        return {};
    // The local shared_ptr keeps the lock object alive until the run under it is over.
    const std::shared_ptr<CoreCriticalSection> lock = task_.RangeLock;
    return UnderRunLock(lock.get(), [&] { return TakeOverLocked(q, excess); });
}

// Like TakeOverBlock, but without trying to run on into the adjoining block, so no excess is
// passed.
TakeOverResult BlockPlanner::FinishBlock(int32_t q) {
    if (q < 1 || q > BlocksInUse())
        return {};
    const std::shared_ptr<CoreCriticalSection> lock = task_.RangeLock;
    return UnderRunLock(lock.get(), [&] { return FinishBlockLocked(q); });
}

TakeOverResult BlockPlanner::TakeOverLocked(int32_t q, uint32_t excess) {
    // Tried first because the running request can simply continue across the boundary; the other
    // steps need a new range.
    if (TakeFollowingBlock(q, excess)) {
        TakeOverResult result;
        result.Taken = TakeOverResult::Step::FollowingBlock;
        return result;
    }
    return FinishBlockLocked(q);
}

TakeOverResult BlockPlanner::FinishBlockLocked(int32_t q) {
    TakeOverResult result;
    const bool ftp = protocolKind_ == URL_PROTO_FTP;
    if (ftp)
        Block(q).ZibNo = 0;
    else
        result.AbortOwnRequest = true;
    Block(q).State = RANGE_STATE_FINISHED;
    host_.AddLog(LOG_LEVEL_SUCCESS, Text(TextId::g_String1_4));

    // The order matters, as the first success ends the search: unowned work, then for FTP a failed
    // connection to revive, and last a cut into a block that another connection is working on.
    if (TakeFreeBlock(q, result) || (ftp && RestartFailedConnection(result)) ||
        TakeLargestSplit(q, result))
        return result;

    SetConnState(connIndex_, CONN_STATE_DONE);
    if (!ftp)
        Block(q).State = RANGE_STATE_FINISHED;
    result.AbortOwnRequest = true;
    result.Taken = TakeOverResult::Step::NothingToTake;
    return result;
}

// Runs on into the block that begins right after q.
bool BlockPlanner::TakeFollowingBlock(int32_t q, uint32_t excess) {
    const bool ftp = protocolKind_ == URL_PROTO_FTP;
    // Computed in 64 bits: after an End of 4294967295 the value matches no 32-bit Start, where a
    // wrapped 0 could match the first block.
    const uint64_t next = uint64_t{Block(q).End} + 1;
    int32_t found = 0;
    for (int32_t b = 1; b <= BlocksInUse() && found == 0; ++b) {
        const ZibDownRange& k = Block(b);
        // A block with progress is passed over, since running on from its Start would fetch that
        // part twice.
        if (b == q || IsEmpty(k) || k.DoneAmount != 0 || k.Start != next)
            continue;
        // FTP leaves a block alone while its owner is running. The other protocols may take it,
        // and ReleaseOwner then stops the owner.
        if (ftp && k.ZibNo > 0 && ConnState(k.ZibNo) == CONN_STATE_RUNNING)
            continue;
        found = b;
    }
    if (found == 0)
        return false;

    ZibDownRange& k = Block(found);
    ZibDownRange& own = Block(q);
    // Despite its name this is the minimum block size: a following block above it is shared, one
    // at or below it is taken whole.
    const uint64_t half = MinBlockBytes();
    bool emptied = false;
    if (!ftp) {
        // The excess has already been received, so it is cut off the front of the block. The limit
        // of End + 1 leaves the block empty when the excess covers all of it.
        k.Start = static_cast<uint32_t>(std::min(uint64_t{k.Start} + excess, uint64_t{k.End} + 1));
        RecomputeLength(k);
        const uint64_t r = BlockSize(k);
        const uint64_t oldEnd = own.End;
        if (r > half) {
            // The own block moves on to the new data. With own [0, 999], following [1000, 200999],
            // excess 1000 and a 64 KB minimum, r is 199000: own becomes [2000, 100499] and the
            // other keeps [100500, 200999].
            SetBounds(own, k.Start, oldEnd + r / 2);
            SetBounds(k, uint64_t{own.End} + 1, k.End);
        } else {
            SetBounds(own, k.Start, k.End);
            EmptyBlock(k);
            emptied = true;
        }
    } else {
        const uint64_t r = BlockSize(k);
        if (r > half) {
            // For FTP the own block is extended and keeps its Start: with the same blocks r is
            // 200000, own becomes [0, 100999] and the other keeps [101000, 200999].
            SetBounds(own, own.Start, uint64_t{own.End} + r / 2);
            SetBounds(k, uint64_t{own.End} + 1, k.End);
        } else {
            SetBounds(own, own.Start, k.End);
            EmptyBlock(k);
            emptied = true;
        }
        // The excess now lies inside the extended block, so it counts as progress there.
        own.DoneAmount += static_cast<int32_t>(excess);
    }
    own.State = RANGE_STATE_PENDING;
    if (k.ZibNo > 0)
        ReleaseOwner(k, emptied);
    task_.RecvTotalBytes += excess;
    return true;
}

// The connection that owned block k, taken or cut by the take-over, lets go.
void BlockPlanner::ReleaseOwner(ZibDownRange& k, bool emptied) {
    const int32_t z = k.ZibNo;
    const int32_t state = ConnState(z);
    if (protocolKind_ != URL_PROTO_FTP) {
        if (state != CONN_STATE_STARTING && state != CONN_STATE_RUNNING &&
            state != CONN_STATE_NET_ERROR)
            return;
        // Set before the thread is woken or its request aborted, so that it finds itself stopped
        // when it looks at its state.
        SetConnState(z, CONN_STATE_STOPPED);
        if (!host_.IsThreadRunning(z))
            return;
        // What is left of the block becomes unowned, so that TakeFreeBlock can hand it to another
        // connection.
        k.ZibNo = 0;
        // A thread waiting for its retry has no request to abort, so its event is signalled to end
        // the wait.
        if (host_.IsWaitingRetry(z))
            host_.SignalRetryEvent(z);
        else
            host_.AbortHttpRequest(z);
        return;
    }
    if (emptied) {
        SetConnState(z, CONN_STATE_STOPPED);
        if (!host_.IsThreadRunning(z))
            return;
        if (host_.IsWaitingRetry(z))
            host_.SignalRetryEvent(z);
        else
            host_.AbortFtpTransfer(z);
        return;
    }
    // The FTP owner was still starting on a block that has now been shortened, so it is told to
    // take up the new bounds rather than being aborted.
    if (state == CONN_STATE_STARTING) {
        k.DoneAmount = 0;
        if (k.Length > 0 && host_.IsThreadRunning(z))
            host_.SetNewRangeAssigned(z);
        SetConnState(z, CONN_STATE_STOPPED);
    }
}

// Takes the first unowned block in table order, whatever its size. FTP also requires it to be
// pending.
bool BlockPlanner::TakeFreeBlock(int32_t q, TakeOverResult& result) {
    const bool ftp = protocolKind_ == URL_PROTO_FTP;
    for (int32_t b = 1; b <= BlocksInUse(); ++b) {
        ZibDownRange& k = Block(b);
        if (b == q || IsEmpty(k) || k.ZibNo != 0 || (ftp && k.State != RANGE_STATE_PENDING))
            continue;
        ZibDownRange& own = Block(q);
        // The range moves into entry q instead of the connection moving to entry b, so its
        // RangeIndex stays right. The copy must come before EmptyBlock, which changes k.Start.
        SetBounds(own, k.Start, k.End);
        EmptyBlock(k);
        own.DoneAmount = 0;
        own.State = ftp ? RANGE_STATE_FETCHING : RANGE_STATE_PENDING;
        // The new range is this connection's, whoever held the block before:
        // a block that looks free is never handed out twice.
        own.ZibNo = connIndex_;
        host_.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_5) + " from " +
                                         std::to_string(own.Start) + " to " +
                                         std::to_string(own.End));
        result.NewRangeAssigned = true;
        // The state is the same as when no work is left; NewRangeAssigned tells the two outcomes
        // apart.
        SetConnState(connIndex_, CONN_STATE_DONE);
        result.StartModeBlock = ftp;
        result.AbortOwnRequest = true;
        result.Taken = TakeOverResult::Step::FreeBlock;
        return true;
    }
    return false;
}

// FTP: asks for the first failed connection whose thread has ended to be
// started again on its block.
bool BlockPlanner::RestartFailedConnection(TakeOverResult& result) {
    const auto slots =
        std::min<int32_t>(task_.ZibsQuan, static_cast<int32_t>(task_.ZibDownLogs.size()));
    for (int32_t j = 1; j <= slots; ++j) {
        const SaveZibDownLog& conn = task_.ZibDownLogs[static_cast<size_t>(j - 1)];
        // A failed connection whose thread is still running is left alone, so that no second
        // thread is asked for beside it.
        if (ConnState(j) != CONN_STATE_NET_ERROR || host_.IsThreadRunning(j))
            continue;
        if (conn.RangeIndex < 1 || conn.RangeIndex > BlocksInUse())
            continue; // names no block: nothing to start it on
        const std::string proxyName = j <= BlocksInUse() ? Block(j).ProxyName : std::string();
        result.Restart.TaskNo = taskNo_;
        result.Restart.Flag = 0;
        result.Restart.ZibNo = Block(conn.RangeIndex).ZibNo;
        result.Restart.StartMode = START_MODE_BLOCK;
        result.Restart.ProxyNo = proxyName.empty() ? 0 : host_.FindProxyByName(proxyName);
        result.Restart.Origin = origin_;
        // Set while the lock is held, so that another connection finishing now does not pick the
        // same one for a restart.
        SetConnState(j, CONN_STATE_STARTING);
        SetConnState(connIndex_, CONN_STATE_DONE);
        result.Taken = TakeOverResult::Step::RestartFailed;
        return true;
    }
    return false;
}

// Takes the second half of the rest of the largest block another connection
// is still fetching.
bool BlockPlanner::TakeLargestSplit(int32_t q, TakeOverResult& result) {
    const bool ftp = protocolKind_ == URL_PROTO_FTP;
    int32_t best = 0;
    int64_t bestRest = 0;
    for (int32_t b = 1; b <= BlocksInUse(); ++b) {
        const ZibDownRange& k = Block(b);
        if (b == q || IsEmpty(k) || k.ZibNo <= 0)
            continue;
        // Measured by what is still to fetch, not by block size: a large block that is nearly done
        // offers little to share.
        const int64_t rest = static_cast<int64_t>(BlockSize(k)) - k.DoneAmount;
        if (rest <= 0 || static_cast<uint64_t>(rest) <= MinBlockBytes())
            continue;
        if (best == 0 || rest > bestRest) {
            best = b;
            bestRest = rest;
        }
    }
    if (best == 0)
        return false;
    ZibDownRange& k = Block(best);
    ZibDownRange& own = Block(q);
    // For [0, 999999] with 200000 done, the rest is 800000: own gets [600000, 999999] and the
    // other block keeps [0, 599999] with its owner and progress. The own bounds are set first
    // because they need k.End before it is cut.
    SetBounds(own, uint64_t{k.Start} + static_cast<uint64_t>(k.DoneAmount) + bestRest / 2, k.End);
    SetBounds(k, k.Start, uint64_t{own.Start} - 1);
    own.DoneAmount = 0;
    own.State = RANGE_STATE_PENDING;
    own.ZibNo = connIndex_;
    result.NewRangeAssigned = true;
    SetConnState(connIndex_, CONN_STATE_DONE);
    if (ftp)
        result.StartModeBlock = true;
    else
        g_TaskDataChanged = 1;
    result.AbortOwnRequest = true;
    result.Taken = TakeOverResult::Step::LargestSplit;
    return true;
}

// Drops finished and empty blocks and closes the gaps, which renumbers the rest. RangeIndex values
// in the connection logs are not adjusted and no lock is taken, so run it while no connection
// works on the task and plan the blocks again afterwards. Other protocols leave the table
// untouched.
void RebuildBlockRanges(DownTaskInfo& task) {
    enum class Kind { Bytes, Packets, Time };
    Kind kind;
    switch (task.ProtocolType) {
    case URL_PROTO_HTTP:
    case URL_PROTO_FTP:
        kind = Kind::Bytes;
        break;
    case URL_PROTO_MMST:
    case URL_PROTO_MMSU:
    case URL_PROTO_MMS:
        kind = Kind::Packets;
        break;
    case URL_PROTO_RTSP:
    case URL_PROTO_PNM:
        kind = Kind::Time;
        break;
    default:
        return;
    }
    const auto used = static_cast<size_t>(
        std::clamp(task.RangeCount, 0, static_cast<int32_t>(task.ZibDownRanges.size())));
    size_t kept = 0;
    for (size_t i = 0; i < used; ++i) {
        ZibDownRange r = std::move(task.ZibDownRanges[i]);
        // Time blocks carry no progress count that could move their Start, so they are kept whole.
        const int64_t done = kind == Kind::Bytes     ? r.DoneAmount
                             : kind == Kind::Packets ? r.DonePackets
                                                     : 0;
        // For [1000, 1999], 1000 done gives 2000 and the block is dropped; 400 done leaves [1400,
        // 1999] with Length 600. The sum is taken in 64 bits so that it cannot wrap near the upper
        // limit.
        if (int64_t{r.Start} + done > int64_t{r.End})
            continue;
        r.Start = static_cast<uint32_t>(int64_t{r.Start} + done);
        if (kind == Kind::Bytes) {
            r.DoneAmount = 0;
        } else {
            r.DonePackets = 0;
            if (kind == Kind::Packets) {
                r.SessionPackets = 0;
                r.SessionBytes = 0;
            }
        }
        r.ZibNo = 0;
        r.State = RANGE_STATE_PENDING;
        RecomputeLength(r);
        // kept never passes i, so this overwrites an entry that has already been read.
        task.ZibDownRanges[kept++] = std::move(r);
    }
    // Also removes the spare entries behind RangeCount, so that table size and count agree.
    task.ZibDownRanges.resize(kept);
    task.RangeCount = static_cast<int32_t>(kept);
}

// Does nothing for a number below 1 or one that has no record in the task table.
void RebuildBlockRanges(int32_t task) {
    if (task < 1)
        return;
    if (DownTaskInfo* record = g_DownTaskInfo.Find(task))
        RebuildBlockRanges(*record);
}

} // namespace kv
