// kv-block-map-bench: one block-map refresh of a 1.9 GB download with
// BlockSize 1 (one cell per byte), scrolled to its last row: the copy of
// the task's blocks and the painting of the visible rows only.
//
//   kv-block-map-bench [--refreshes N]
//
// Prints the median and the slowest refresh; exits 1 when the median is
// 16 ms or more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/text.h"
#include "ui/detail/block_map_render.h"

namespace {

constexpr uint32_t kSize = 1900u * 1000u * 1000u;
constexpr int kBlocks = 8;
constexpr double kLimitMs = 16.0;

int32_t AddTask() {
    kv::DownTaskInfo task;
    task.Url = "http://127.0.0.1/big.iso";
    task.TaskStatus = kv::TASK_STATUS_DOWNLOADING;
    task.Size = kSize;
    task.CreatedFileSize = kSize;
    const uint32_t part = kSize / kBlocks;
    for (int i = 0; i < kBlocks; ++i) {
        kv::ZibDownRange block;
        block.Start = part * static_cast<uint32_t>(i);
        block.End = i + 1 == kBlocks ? kSize - 1 : block.Start + part - 1;
        block.DoneAmount = static_cast<int32_t>(part / 2);
        task.ZibDownRanges.push_back(block);
    }
    task.RangeCount = kBlocks;
    return kv::g_DownTaskInfo.Append(std::move(task));
}

} // namespace

int main(int argc, char** argv) {
    int refreshes = 50;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--refreshes")
            refreshes = std::max(1, kv::plat::StrToIntDef(argv[i + 1], refreshes));

    kv::ResetSettings();
    kv::BlockSize = 1;
    kv::DispBlockMode = 1;
    kv::BlockCellWidth = 8;
    kv::BlockCellHeight = 10;
    const int32_t task = AddTask();

    constexpr int32_t kWidth = 1000, kHeight = 300;
    const int64_t columns = (kWidth - 16 - 5) / kv::BlockCellWidth;
    const int64_t rows = (int64_t{kSize} + columns - 1) / columns;
    // The scroll bar's last position puts the last row at the top; a full
    // area ends with it.
    struct Position {
        const char* what;
        int64_t topRow;
        double median = 0, slowest = 0;
    };
    Position positions[] = {{"last row at the top", rows},
                            {"full area ending with the last row", rows - kHeight / 10 + 1}};
    int64_t drawnRows = 0;
    bool fast = true;
    for (Position& at : positions) {
        std::vector<double> times;
        for (int i = 0; i < refreshes; ++i) {
            const auto start = std::chrono::steady_clock::now();
            drawnRows = kv::ui::RenderBlockMapOffscreen(task, kWidth, kHeight, at.topRow);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(times.begin(), times.end());
        at.median = times[times.size() / 2];
        at.slowest = times.back();
        fast = fast && at.median < kLimitMs;
        std::printf("block map of %u cells in %lld rows, %s: median %.3f ms, slowest %.3f ms "
                    "over %d refreshes (limit %.0f ms)\n",
                    kSize, static_cast<long long>(drawnRows), at.what, at.median, at.slowest,
                    refreshes, kLimitMs);
    }
    return drawnRows == rows && fast ? 0 : 1;
}
