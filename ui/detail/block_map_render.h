// The block map of a task rendered without a window, as the Downloads
// page's area of areaWidth x areaHeight pixels shows it with row `topRow`
// (1-based) at its top: the copy of the task and the painting of the
// visible rows.  Returns the grid's row count, 0 when nothing is drawn.
// For benchmarks; no Qt type in the interface.
#pragma once

#include <cstdint>

namespace kv::ui {

int64_t RenderBlockMapOffscreen(int32_t task, int32_t areaWidth, int32_t areaHeight,
                                int64_t topRow);

} // namespace kv::ui
