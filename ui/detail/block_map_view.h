// The block map's area on a page: the visible area (DispBlockArea or
// LBDispBlockArea), its paint box (PaintBox1, LBPaintBox1) and the scroll
// bar at its right edge (BlockAreaScroll, LBBlockAreaScroll).  The painters
// render the visible rows into the paint box's backing image and the paint
// box copies it to the screen.  A scroll or a resize blanks the map until
// the next refresh.  A double click opens the block legend.
// User-interface thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "ui/detail/block_map.h"

class QScrollBar;

namespace kv::ui {

class BlockMapArea : public QWidget {
    Q_OBJECT
public:
    BlockMapArea(QWidget* parent, const char* area, const char* paintBox, const char* scroll);

    // The frame the painters draw in (the paint box's width is the area's
    // width less the scroll bar's and 5 pixels; its top follows the bar).
    BlockMapFrame Frame() const;
    // Renders the visible rows with `painter` (which returns the grid's row
    // count, 0 when it drew nothing) and sets the scroll bar's range.
    void Render(const std::function<int64_t(QPainter&, const BlockMapFrame&)>& painter);
    // Fills the paint box white.
    void Blank();

    const QImage& Image() const { return image_; }
    QScrollBar* ScrollBar() const { return scroll_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Scrolled();
    QWidget* paintBox_;
    QScrollBar* scroll_;
    QImage image_;
};

// The area as a page's layout builds it.
QWidget* BuildBlockMapArea(QWidget* parent, const char* area, const char* paintBox,
                           const char* scroll);

// The Downloads page's map and the Live Broadcast page's.
BlockMapArea& DownloadsBlockMap();
BlockMapArea* LiveBroadcastBlockMap();

} // namespace kv::ui
