/*
 * Keeps the picture of the block map between refreshes and ties it to a scroll bar. Render draws
 * into image_ through the painter it is given and sets the bar's range from the returned row
 * count; the inner widget only copies image_ to the screen. Scrolling or resizing doesn't repaint
 * the cells, since the area holds no task data: it blanks the image and waits for the next Render.
 */
#include "ui/detail/block_map_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <stdexcept>

#include "core/settings.h"
#include "ui/dialogs/block_info_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

constexpr int kScrollBarWidth = 16;
constexpr int kRowHeight = 10;

// Paints the backing image; double clicks go to the area.
class PaintBoxWidget : public QWidget {
public:
    PaintBoxWidget(BlockMapArea* area) : QWidget(area), area_(area) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The image is 5 pixels narrower than the widget and is null before the first render or
        // resize, so the ground is filled first.
        p.fillRect(rect(), Qt::white);
        p.drawImage(0, 0, area_->Image());
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { Openers().ShowBlockInfo(); }

private:
    BlockMapArea* area_;
};

} // namespace

BlockMapArea::BlockMapArea(QWidget* parent, const char* area, const char* paintBox,
                           const char* scroll)
    : QWidget(parent), paintBox_(new PaintBoxWidget(this)), scroll_(new QScrollBar(this)) {
    setObjectName(QString::fromLatin1(area));
    paintBox_->setObjectName(QString::fromLatin1(paintBox));
    scroll_->setObjectName(QString::fromLatin1(scroll));
    scroll_->setOrientation(Qt::Vertical);
    scroll_->setFixedWidth(kScrollBarWidth);
    scroll_->setPageStep(10);
    // The bar's value is the 1-based row at the top, so an empty map rests at 1, which Frame turns
    // into a top of 0.
    scroll_->setRange(1, 1);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(paintBox_, 1);
    box->addWidget(scroll_);
    // Connected last: setRange above moves the value from 0 to 1, and that change should not reach
    // Scrolled during construction.
    connect(scroll_, &QScrollBar::valueChanged, this, [this] { Scrolled(); });
}

BlockMapFrame BlockMapArea::Frame() const {
    BlockMapFrame frame;
    frame.Width = std::max(0, width() - scroll_->width() - 5);
    frame.AreaHeight = height();
    // Value 1 gives 0 and value 4 gives -30, which puts row 4 at the upper edge.
    frame.Top = kRowHeight - scroll_->value() * kRowHeight;
    frame.CellWidth = BlockCellWidth > 0 ? BlockCellWidth.load() : 10;
    frame.CellHeight = BlockCellHeight > 0 ? BlockCellHeight.load() : kRowHeight;
    return frame;
}

void BlockMapArea::Render(const std::function<int64_t(QPainter&, const BlockMapFrame&)>& painter) {
    const BlockMapFrame frame = Frame();
    // A new image on each render, so it fits the current size and keeps nothing of the last
    // drawing.
    image_ = QImage(std::max(1, frame.Width), std::max(1, frame.AreaHeight), QImage::Format_RGB32);
    image_.fill(Qt::white);
    int64_t rows = 0;
    {
        // The braces end the painter before the image is used again. If the drawing throws, rows
        // stays 0 and the scroll range is left as it was.
        QPainter p(&image_);
        try {
            rows = painter(p, frame);
        } catch (const std::exception&) {
            // A map that fails to paint stays as far as it got.
        }
    }
    if (rows > 0) {
        // A shorter grid can pull the bar's value down. Unblocked, that signal would run Scrolled
        // and blank the image just drawn.
        const QSignalBlocker quiet(scroll_);
        scroll_->setRange(1, static_cast<int>(std::min<int64_t>(rows, INT32_MAX)));
    }
    paintBox_->update();
}

// Leaves the scroll range and value alone, so the next render shows the rows the user scrolled to.
void BlockMapArea::Blank() {
    const BlockMapFrame frame = Frame();
    image_ = QImage(std::max(1, frame.Width), std::max(1, frame.AreaHeight), QImage::Format_RGB32);
    image_.fill(Qt::white);
    paintBox_->update();
}

// The old image belongs to the former top row and would show the wrong cells.
void BlockMapArea::Scrolled() {
    Blank();
}

void BlockMapArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Blank();
}

// Takes double clicks that the paint box, which has its own handler, doesn't receive.
void BlockMapArea::mouseDoubleClickEvent(QMouseEvent*) {
    Openers().ShowBlockInfo();
}

QWidget* BuildBlockMapArea(QWidget* parent, const char* area, const char* paintBox,
                           const char* scroll) {
    // The legend gets the shaded pictures whatever display mode is set, in the order blue, gray,
    // red. The new area belongs to its parent, which deletes it.
    const CellPictures& shaded = CellPicturesOfMode(0);
    dialogs::SetBlockLegendPictures({shaded.Blue, shaded.Gray, shaded.Red});
    return new BlockMapArea(parent, area, paintBox, scroll);
}

// Returns a reference and so has to throw when the window or the area is absent; RefreshBlockMap
// catches this.
BlockMapArea& DownloadsBlockMap() {
    MainFrame* window = MainWindowFrame();
    BlockMapArea* area =
        window != nullptr ? window->Control<BlockMapArea>("DispBlockArea") : nullptr;
    if (area == nullptr)
        throw std::runtime_error("no block map");
    return *area;
}

// Absence is an ordinary result here, and callers must test for null.
BlockMapArea* LiveBroadcastBlockMap() {
    MainFrame* window = MainWindowFrame();
    return window != nullptr ? window->Control<BlockMapArea>("LBDispBlockArea") : nullptr;
}

} // namespace kv::ui
