/*
 * Repeats what the on-screen area does for one refresh, with the same margins and cell sizes but
 * its own image, which is dropped at the end; only the row count comes back.
 */
#include "ui/detail/block_map_render.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "core/settings.h"
#include "ui/detail/block_map.h"

namespace kv::ui {

int64_t RenderBlockMapOffscreen(int32_t task, int32_t areaWidth, int32_t areaHeight,
                                int64_t topRow) {
    constexpr int32_t kScrollBarWidth = 16;
    BlockMapFrame frame;
    // An area 500 pixels wide leaves 479 for the grid, which is 47 columns of 10.
    frame.Width = std::max(0, areaWidth - kScrollBarWidth - 5);
    frame.AreaHeight = areaHeight;
    frame.CellWidth = BlockCellWidth > 0 ? BlockCellWidth.load() : 10;
    frame.CellHeight = BlockCellHeight > 0 ? BlockCellHeight.load() : 10;
    // Row 1 gives 0 and row 4 gives -30. The sum is done in 64 bits and clamped before the cast,
    // so a huge row number can't wrap to a positive top.
    frame.Top = static_cast<int32_t>(std::clamp<int64_t>(10 - topRow * 10, INT32_MIN, 0));
    // At least one pixel each way, because a painter can't open on an empty image.
    QImage image(std::max(1, frame.Width), std::max(1, areaHeight), QImage::Format_RGB32);
    image.fill(Qt::white);
    const BlockMapSnapshot snapshot = SnapshotForBlockMap(task);
    QPainter painter(&image);
    return DrawTaskBlockMap(painter, snapshot, frame, CellPicturesOfMode(DispBlockMode));
}

} // namespace kv::ui
