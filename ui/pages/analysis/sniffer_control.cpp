#include "ui/pages/analysis/sniffer_control.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <string>

#include "core/startup_values.h"
#include "i18n/text_table.h"
#include "platform/qt/dialog_services.h"
#include "tools/net/capture_results.h"
#include "tools/net/capture_sniffer.h"
#include "ui/dialogs/current_adapter_win.h"
#include "ui/frame/image_list.h"
#include "ui/frame/main_frame.h"
#include "ui/pages/analysis/results_model.h"

namespace kv::ui {

namespace {

constexpr int kStoppedPicture = 9;
constexpr int kRunningPicture = 26;
constexpr int kAnimationFrames = 8;
constexpr int kAnimationMs = 120;
constexpr int kPictureSize = 18;
constexpr int kUrlColumnWidth = 640;
constexpr int kOtherColumnWidth = 120;

// The sniffer's pictures, drawn by the program: a turning wheel while it
// runs, a still square while it is stopped.
QPixmap SnifferFrame(int frame) {
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kAnimationFrames; ++i) {
        const int age = (frame - i + kAnimationFrames) % kAnimationFrames;
        p.save();
        p.translate(kPictureSize / 2.0, kPictureSize / 2.0);
        p.rotate(360.0 * i / kAnimationFrames);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 128, 0, 255 - age * 28));
        p.drawEllipse(QPointF(0, -6), 2.2, 2.2);
        p.restore();
    }
    return pixmap;
}

QPixmap StoppedPicture() {
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 96, 96), 1.5));
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(QRectF(2, 2, kPictureSize - 4, kPictureSize - 4));
    p.setBrush(QColor(160, 0, 0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(6, 6, kPictureSize - 12, kPictureSize - 12));
    return pixmap;
}

struct Page {
    QPointer<MainFrame> window;
    QPointer<QTimer> animation;
    QPointer<dialogs::TCurrentAdapterWin> adapterWin;
    int frame = 0;
    // The reason a capture of the run failed, shown when its stop comes.
    std::string failure;
};

Page& ThePage() {
    static Page page;
    return page;
}

template <class T> T* Control(const char* name) {
    MainFrame* window = ThePage().window;
    return window != nullptr ? window->Control<T>(name) : nullptr;
}

AnalysisResultModel* Results() {
    auto* view = Control<QTreeView>("AnalysisResultVST");
    return view != nullptr ? qobject_cast<AnalysisResultModel*>(view->model()) : nullptr;
}

void SetStartCaption(const std::string& caption, int picture) {
    const QString text = QString::fromStdString(caption);
    if (auto* button = Control<QToolButton>("AnalysisButtStart")) {
        button->setText(text);
        button->setToolTip(text);
        button->setIcon(ImageList2(picture));
    }
    if (auto* item = Control<QAction>("AnalysisMenuStart"))
        item->setText(text);
}

void ShowRunning() {
    SetStartCaption(Text(TextId::ABC013), kRunningPicture);
    if (auto* still = Control<QLabel>("StopImager"))
        still->hide();
    if (auto* gif = Control<QLabel>("DispSnifferGif")) {
        gif->setPixmap(SnifferFrame(ThePage().frame));
        gif->show();
    }
    if (ThePage().animation)
        ThePage().animation->start();
}

void ShowStopped() {
    SetStartCaption(Text(TextId::ABC027), kStoppedPicture);
    if (ThePage().animation)
        ThePage().animation->stop();
    if (auto* gif = Control<QLabel>("DispSnifferGif"))
        gif->hide();
    if (auto* still = Control<QLabel>("StopImager"))
        still->show();
}

void SetGaugeValue(int32_t percent) {
    if (auto* gauge = Control<QProgressBar>("AnalysisBufferUsedGauge"))
        gauge->setValue(percent);
}

void Warn(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Warning);
}

// The sniffer's results and failures as the page shows them.
class PageAnalysisWindow final : public AnalysisWindow {
public:
    void ResultAdded(int32_t entry) override {
        AnalysisResultModel* results = Results();
        if (results == nullptr)
            return;
        results->Append(entry);
        if (auto* view = Control<QTreeView>("AnalysisResultVST"))
            view->scrollTo(results->index(results->rowCount() - 1, 0));
    }
    void SetGauge(int32_t percent) override { SetGaugeValue(percent); }
    void CaptureFailed(const std::string& message) override {
        // A failure before the run began is shown at once; one of a running
        // capture waits for the stop it asks for.
        if (g_SnifferRunning == 0)
            Warn(message);
        else
            ThePage().failure = message;
    }
};

// Double clicks on the sniffer's pictures run the start/stop command.
class PictureDoubleClick final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            AnalysisButtStartClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

bool StartAndShowRunning() {
    if (!StartSniffer())
        return false;
    ShowRunning();
    if (AnalysisResultModel* results = Results())
        results->Clear();
    g_AnalysisResultQuan = 0;
    SetGaugeValue(0);
    return true;
}

dialogs::TCurrentAdapterWin& AdapterWin() {
    Page& page = ThePage();
    if (!page.adapterWin)
        page.adapterWin = new dialogs::TCurrentAdapterWin(StartAndShowRunning, page.window);
    return *page.adapterWin;
}

} // namespace

bool StartSniffer() {
    ThePage().failure.clear();
    switch (PacketSniffer::Instance().Start()) {
    case SnifferStart::Started:
        return true;
    case SnifferStart::NoAdapter:
        Warn(Text(TextId::KV21String2));
        return false;
    case SnifferStart::AlreadyRunning:
    case SnifferStart::NoSpoolFolder:
        break;
    }
    return false;
}

void StopSniffer() {
    if (g_SnifferRunning == 0)
        return;
    PacketSniffer::Instance().Stop();
    g_SnifferRunning = 0;
}

void AnalysisButtStartClick() {
    if (g_SnifferRunning != 0) {
        StopSniffer();
        ShowStopped();
        return;
    }
    // libpcap is part of the program: no driver to look for.
    AdapterWin().exec();
}

void ToggleSnifferMessage() {
    const bool running = g_SnifferRunning != 0;
    AnalysisButtStartClick();
    std::string failure;
    failure.swap(ThePage().failure);
    if (running && !failure.empty())
        Warn(failure);
}

void InstallSnifferControl(MainFrame& window) {
    static PageAnalysisWindow side;
    Page& page = ThePage();
    page.window = &window;
    page.failure.clear();
    delete page.adapterWin;
    SetAnalysisWindow(&side);

    auto* view = window.Control<QTreeView>("AnalysisResultVST");
    QAbstractItemModel* stand = view->model();
    view->setModel(new AnalysisResultModel(view));
    delete stand;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTextElideMode(Qt::ElideMiddle);
    // The URL is what the list is for: it gets most of the width.
    view->setColumnWidth(0, kUrlColumnWidth);
    for (int column = 1; column < 4; ++column)
        view->setColumnWidth(column, kOtherColumnWidth);

    page.animation = new QTimer(&window);
    page.animation->setInterval(kAnimationMs);
    QObject::connect(page.animation, &QTimer::timeout, &window, [] {
        Page& p = ThePage();
        p.frame = (p.frame + 1) % kAnimationFrames;
        if (auto* gif = Control<QLabel>("DispSnifferGif"))
            gif->setPixmap(SnifferFrame(p.frame));
    });
    auto* filter = new PictureDoubleClick(&window);
    auto* gif = window.Control<QLabel>("DispSnifferGif");
    auto* still = window.Control<QLabel>("StopImager");
    gif->setPixmap(SnifferFrame(0));
    still->setPixmap(StoppedPicture());
    still->setToolTip(QStringLiteral("Packet capture is stopped"));
    gif->installEventFilter(filter);
    still->installEventFilter(filter);
    window.Control<QProgressBar>("AnalysisBufferUsedGauge")
        ->setToolTip(QStringLiteral("Buffer usage"));

    QObject::connect(window.Control<QToolButton>("AnalysisButtStart"), &QToolButton::clicked,
                     &window, [] { AnalysisButtStartClick(); });
    QObject::connect(window.Control<QAction>("AnalysisMenuStart"), &QAction::triggered, &window,
                     [] { AnalysisButtStartClick(); });
    if (g_SnifferRunning != 0)
        ShowRunning();
    else
        ShowStopped();
}

} // namespace kv::ui
