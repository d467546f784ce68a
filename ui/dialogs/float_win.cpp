/*
 * Shows a 40 by 40 pixel window that takes dropped links and displays download activity. A drop
 * goes through LinkOfDrop to DropLink, which hands it to a broadcast hook, to AddDownTask or to
 * the add-task hook. ShowRunning and ShowIdle switch between the chart and one of three pictures;
 * ShowSpeed stores the samples that the next paint event draws. The chart and pictures cover the
 * whole window, so an event filter passes their mouse presses to the window's handlers and paints
 * the chart. Hooks may be empty, and each is tested before it is called.
 */
#include "ui/dialogs/float_win.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/qt/colour_text.h"
#include "platform/text.h"

namespace kv::ui {

namespace {

constexpr int kSide = 40;
// The smallest font the speed label shrinks to when its text is wider than
// the panel.
constexpr int kLeastSpeedPixels = 6;
// About 0.59, so the desktop shows through the window.
constexpr double kOpacity = 150.0 / 255.0;

// The schemes a drop adds as a task without asking.
bool DirectDropScheme(const std::string& url) {
    // The match includes "://", so a scheme that merely begins with the same letters doesn't pass.
    // A URL outside this list goes to the add-task hook.
    static constexpr const char* kSchemes[] = {"http://", "ftp://",  "mms://", "mmst://",
                                               "mmsu://", "rtsp://", "pnm://"};
    for (const char* scheme : kSchemes)
        if (plat::StartsText(scheme, url))
            return true;
    return false;
}

// The three pictures: a download arrow, a broadcast mast, a radio.
QPixmap PurposePicture(int purpose) {
    // `purpose` indexes the colours below and has to be 0, 1 or 2.
    QPixmap pixmap(kSide, kSide);
    const QColor backs[] = {QColor(0, 90, 160), QColor(150, 30, 30), QColor(30, 120, 60)};
    pixmap.fill(backs[purpose]);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::white);
    if (purpose == 0) {
        p.drawLine(20, 8, 20, 26);
        p.drawPolygon(QPolygon({QPoint(12, 22), QPoint(28, 22), QPoint(20, 32)}));
    } else if (purpose == 1) {
        p.drawLine(20, 14, 20, 34);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: from 30 degrees, spanning 120, so the
        // waves open upwards above the mast.
        p.drawArc(10, 6, 20, 16, 30 * 16, 120 * 16);
        p.drawArc(4, 2, 32, 24, 30 * 16, 120 * 16);
    } else {
        p.drawRect(8, 14, 24, 16);
        p.drawLine(12, 14, 26, 6);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1));
    // A one-pixel outline covers one pixel more than the given size, so 39 puts the far edges on
    // pixel 39, the last one inside.
    p.drawRect(0, 0, kSide - 1, kSide - 1);
    return pixmap;
}

} // namespace

// The formats are tried in turn until one yields a URL. Only the first link of a drop is used,
// even if it carries several.
std::optional<DroppedLink> LinkOfDrop(const QMimeData& data) {
    const auto firstLine = [](const QString& text) {
        // Returns all non-empty lines, not just the first. A run of CR and LF counts as one break,
        // so "A\r\nB" gives A and B with no empty line between.
        return text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    };
    const auto fromUtf16 = [](const QByteArray& bytes) {
        // The size is given in 16-bit units: 10 bytes make 5 units, and an odd last byte is left
        // out.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                  bytes.size() / 2);
    };
    DroppedLink link;
    // This format pairs the URL with a title on the second line. It comes before the plain URL
    // list, which would lose the title.
    if (data.hasFormat(QStringLiteral("text/x-moz-url"))) {
        const QStringList lines = firstLine(fromUtf16(data.data(QStringLiteral("text/x-moz-url"))));
        if (!lines.isEmpty()) {
            link.Url = lines[0].toStdString();
            if (lines.size() > 1)
                link.Title = lines[1].toStdString();
        }
    }
    if (link.Url.empty() && data.hasUrls() && !data.urls().isEmpty()) {
        const QUrl url = data.urls().front();
        // A local file is passed on as a file system path, not as a file: URL.
        link.Url = (url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString();
    }
    if (link.Url.empty() && data.hasFormat(QStringLiteral("_NETSCAPE_URL"))) {
        const QStringList lines =
            firstLine(QString::fromUtf8(data.data(QStringLiteral("_NETSCAPE_URL"))));
        if (!lines.isEmpty()) {
            link.Url = lines[0].toStdString();
            if (lines.size() > 1)
                link.Title = lines[1].toStdString();
        }
    }
    if (link.Url.empty() && data.hasText()) {
        const QStringList lines = firstLine(data.text());
        if (!lines.isEmpty())
            link.Url = lines[0].toStdString();
    }
    // Trimming comes after the choice of format, so a first line of blanks ends as nullopt and
    // later formats are not tried for it.
    link.Url = plat::Trim(link.Url);
    link.Title = plat::Trim(link.Title);
    if (link.Url.empty())
        return std::nullopt;
    return link;
}

QPoint FloatWinPlace(int32_t left, int32_t top) {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return {left, top};
    // A position on a second monitor counts as visible and is kept; only one that no screen
    // contains is moved.
    if (QGuiApplication::screenAt(QPoint(left, top)) != nullptr)
        return {left, top};
    const QRect screen = primary->geometry();
    // Each axis is corrected on its own. On a primary screen of 1920 by 1080 at the origin, (2500,
    // 300) becomes (1860, 300) and (-500, 2000) becomes (1860, 1020).
    if (left < screen.left() || left > screen.right())
        left = screen.left() + screen.width() - 60;
    if (top < screen.top() || top > screen.bottom())
        top = screen.top() + screen.height() - 60;
    return {left, top};
}

std::string FloatWinHint() {
    const int32_t running = g_RunningTaskQuan;
    const int32_t queued = g_QueuedTaskQuan;
    // When either count is above zero both are shown, the other as 0. The empty text leaves the
    // chart without a tooltip.
    if (running == 0 && queued == 0)
        return {};
    return plat::IntToStr(running) + " " + Text(TextId::g_String1_93) + ", " +
           plat::IntToStr(queued) + " " + Text(TextId::g_String1_94);
}

// Members are initialized in the order the class declares them. chart_ has to stay declared before
// speed_ and rate_, which take it as their parent.
TVuskFloatWin::TVuskFloatWin()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      chart_(new QWidget(this)), speed_(new QLabel(chart_)), rate_(new QLabel(chart_)) {
    setObjectName(QStringLiteral("VuskFloatWin"));
    // A drop target beside the other windows: showing it takes the focus
    // from none of them.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kSide, kSide);
    setWindowOpacity(kOpacity);
    setAcceptDrops(true);
    const char* names[] = {"Image1", "Image2", "Image3"};
    for (int i = 0; i < 3; ++i) {
        images_[i] = new QLabel(this);
        images_[i]->setObjectName(QString::fromLatin1(names[i]));
        images_[i]->setGeometry(0, 0, kSide, kSide);
        images_[i]->setPixmap(PurposePicture(i));
        // The label covers the window and would otherwise be the one to get the presses meant for
        // moving it.
        images_[i]->installEventFilter(this);
    }
    chart_->setObjectName(QStringLiteral("FloatWinChartPanel"));
    chart_->setGeometry(0, 0, kSide, kSide);
    chart_->setAutoFillBackground(true);
    // Without tracking, move events arrive only while a button is held, and the tooltip would not
    // be refreshed on hovering.
    chart_->setMouseTracking(true);
    chart_->installEventFilter(this);
    speed_->setObjectName(QStringLiteral("SpeedLable"));
    speed_->move(1, 1);
    rate_->setObjectName(QStringLiteral("FloatWinRate"));
    rate_->setText(QStringLiteral("0 B/S"));
    rate_->move(0, kSide + 10);
    SetChartColours(qtp::ColourFromText(FluxChartBack).value_or(0),
                    qtp::ColourFromText(FluxChartRate).value_or(0));
    // Nothing is visible at first; FormShow, ShowRunning and ShowIdle decide what appears.
    chart_->hide();
    for (QLabel* image : images_)
        image->hide();

    i18nqt::RegisterFormAssignments("VuskFloatWin", std::vector<i18nqt::Assignment>{});
    form_ = std::make_unique<i18nqt::FormRegistration>("VuskFloatWin", this);
}

// Defined here because the header only declares FormRegistration, and unique_ptr needs the
// complete type to delete it.
TVuskFloatWin::~TVuskFloatWin() = default;

void TVuskFloatWin::showEvent(QShowEvent* event) {
    FormShow();
    QWidget::showEvent(event);
}

void TVuskFloatWin::hideEvent(QHideEvent* event) {
    if (hooks.SetMenuChecked)
        hooks.SetMenuChecked(false);
    QWidget::hideEvent(event);
}

void TVuskFloatWin::FormShow() {
    // The position is worked out again at each show, so a monitor unplugged in the meantime
    // doesn't leave the window off screen.
    move(FloatWinPlace(NotifyLeft, NotifyTop));
    setFixedSize(kSide, kSide);
    // With tasks running or queued only the pictures are hidden. The chart's visibility isn't
    // touched here; it belongs to ShowRunning and ShowIdle.
    if (g_QueuedTaskQuan + g_RunningTaskQuan <= 0) {
        ShowPurposePicture();
    } else {
        for (QLabel* image : images_)
            image->hide();
    }
    i18nqt::ApplyLanguageToForm("VuskFloatWin");
    if (hooks.SetMenuChecked)
        hooks.SetMenuChecked(true);
}

void TVuskFloatWin::ShowPurposePicture() {
    // Values other than 0 and 1 count as 2, so exactly one picture is visible.
    const int shown = DragdropPurpose == 0 ? 0 : DragdropPurpose == 1 ? 1 : 2;
    for (int i = 0; i < 3; ++i)
        images_[i]->setVisible(i == shown);
}

void TVuskFloatWin::ShowRunning() {
    for (QLabel* image : images_)
        image->hide();
    chart_->show();
}

void TVuskFloatWin::ShowIdle() {
    speed_->clear();
    // Clears the old bars, so the chart is empty if it is shown again before new samples arrive.
    samples_.fill(0);
    chart_->hide();
    ShowPurposePicture();
}

void TVuskFloatWin::ShowSpeed(const std::string& text, const SpeedHistory& history) {
    // The window is only 40 pixels wide: the speed is shown whole in a
    // smaller size of the window's font when it would not fit in its own.
    const QString shown = QString::fromStdString(text);
    // Starts from the window's own font at each call, so a short text after a long one returns to
    // full size.
    QFont font = this->font();
    // The label's x offset is kept free on both sides: 40 - 2 * 1 = 38 pixels. At 6 pixels the
    // loop stops even if the text is still wider.
    const int room = kSide - 2 * speed_->x();
    for (int pixels = QFontInfo(font).pixelSize();
         pixels > kLeastSpeedPixels && QFontMetrics(font).horizontalAdvance(shown) > room;)
        font.setPixelSize(--pixels);
    speed_->setFont(font);
    speed_->setText(shown);
    // The label is in no layout, so it keeps its old size and could cut off a longer text unless
    // resized here.
    speed_->adjustSize();
    samples_ = history;
    RepaintChart();
}

void TVuskFloatWin::RepaintChart() {
    chart_->update();
}

// The two colours fail differently: an invalid background becomes black, while an invalid text
// colour leaves the label's present one. The background shows because the chart fills itself from
// its palette.
void TVuskFloatWin::SetChartColours(uint32_t chartBack, uint32_t rateText) {
    QPalette chartPalette = chart_->palette();
    const QColor back = qtp::ToQColor(chartBack);
    chartPalette.setColor(QPalette::Window, back.isValid() ? back : QColor(Qt::black));
    chart_->setPalette(chartPalette);
    const QColor rate = qtp::ToQColor(rateText);
    if (rate.isValid()) {
        QPalette ratePalette = rate_->palette();
        ratePalette.setColor(QPalette::WindowText, rate);
        rate_->setPalette(ratePalette);
    }
    chart_->update();
}

void TVuskFloatWin::DropLink(const DroppedLink& link, bool ctrl) {
    // Ctrl forces the broadcast path whatever the purpose. The URL's host becomes the entry's
    // name, and without a hook the drop ends here instead of becoming a task.
    if (ctrl || DragdropPurpose == 1) {
        std::string protocol, user, password, host, port, path;
        SplitUrl(link.Url, protocol, user, password, host, port, path);
        if (hooks.AddBroadcast)
            hooks.AddBroadcast(host, link.Url);
        return;
    }
    // Both conditions must hold to skip the dialog: ConfirmWhenDropURL is not 1 and the scheme is
    // listed.
    if (ConfirmWhenDropURL != 1 && DirectDropScheme(link.Url)) {
        AddDownTask(link.Url, "", link.Title, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return;
    }
    if (hooks.AddTask)
        hooks.AddTask(link.Url, link.Title);
}

void TVuskFloatWin::mousePressEvent(QMouseEvent* event) {
    // The window has no title bar, so the window system is asked to carry out the drag. The handle
    // is null until the native window exists.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr)
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void TVuskFloatWin::mouseDoubleClickEvent(QMouseEvent* event) {
    if (hooks.PopupTrayMenu)
        hooks.PopupTrayMenu(event->globalPosition().toPoint());
}

// The tray menu is this window's own pop-up menu too.
void TVuskFloatWin::contextMenuEvent(QContextMenuEvent* event) {
    if (hooks.PopupTrayMenu)
        hooks.PopupTrayMenu(event->globalPos());
    event->accept();
}

bool TVuskFloatWin::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        // True stops the event here. If it went on, a child that ignores the press would pass it
        // to its parent, and the handler would run a second time.
        return true;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseMove:
        if (watched == chart_)
            chart_->setToolTip(QString::fromStdString(FloatWinHint()));
        return false;
    case QEvent::Paint:
        if (watched == chart_) {
            // The background is already filled when this event arrives, and a plain QWidget paints
            // nothing itself, so the bars stay. The speed label is a child and is painted over
            // them afterwards.
            QPainter painter(chart_);
            DrawFloatWinChart(painter, samples_, ChartColour());
        }
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void TVuskFloatWin::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends no moves and no drop to a widget that leaves the enter event unaccepted, so a drag
    // without a link is refused from the start.
    if (LinkOfDrop(*event->mimeData()))
        event->acceptProposedAction();
}

void TVuskFloatWin::dragMoveEvent(QDragMoveEvent* event) {
    if (LinkOfDrop(*event->mimeData()))
        event->acceptProposedAction();
}

void TVuskFloatWin::dropEvent(QDropEvent* event) {
    const std::optional<DroppedLink> link = LinkOfDrop(*event->mimeData());
    if (!link)
        return;
    event->acceptProposedAction();
    // Ctrl is read at the moment of the drop, so pressing or releasing it during the drag still
    // counts.
    DropLink(*link, event->modifiers().testFlag(Qt::ControlModifier));
}

} // namespace kv::ui
