// The statistics tick over set counters, and the speed charts rendered into
// images.
#include "ui/detail/stat_timer.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTreeView>

#include "core/settings.h"
#include "core/task_table.h"
#include "ui/detail/base_info.h"
#include "ui/detail/speed_chart.h"
#include "ui/dialogs/float_win.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/openers/long_lived_windows.h"

namespace kv::ui {
namespace {

class StatTimerTest : public test::MainWindowTest {
protected:
    StatTimerTest() {
        window_ = std::make_unique<TSurnakelmain>();
        window_->show();
        QApplication::processEvents();
        ResetStatistics();
    }
    ~StatTimerTest() override { ResetStatistics(); }

    // A running download of `size` bytes with `received` of them.
    static int32_t Running(uint32_t size, uint32_t received) {
        DownTaskInfo t;
        t.Url = "http://127.0.0.1/a.bin";
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
        t.Size = size;
        t.RecvTotalBytes = received;
        t.SpeedBase = static_cast<int32_t>(received);
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        CoreLockGuard guard(g_TaskLock);
        g_RunningTasks.Add(n);
        ++g_RunningTaskQuan;
        return n;
    }

    std::string SpeedPanel() const {
        return window_->findChild<QLabel*>("DorviskStatuBarPanel0")->text().toStdString();
    }

    std::unique_ptr<TSurnakelmain> window_;
};

TEST_F(StatTimerTest, TheSpeedText) {
    struct Case {
        int64_t speed;
        bool running;
        int32_t unit;
        const char* text;
    };
    for (const Case& c : {Case{1536, false, 0, ""}, Case{1536, true, 0, "1.5k/s"},
                          Case{1536, true, 1, "1536b/s"}, Case{0, true, 0, "0k/s"}}) {
        DispSizeUnit = c.unit;
        EXPECT_EQ(SpeedText(c.speed, c.running), c.text) << c.speed << " " << c.unit;
    }
    StatTimerTimer();
    EXPECT_EQ(SpeedPanel(), "");
}

TEST_F(StatTimerTest, TwoDownloadsEachShowTheirOwnRemainingTime) {
    // 10 KB/s each, 100 KB left each: 10 seconds, not 5.
    const int32_t a = Running(200 * 1024, 100 * 1024);
    const int32_t b = Running(300 * 1024, 200 * 1024);
    g_DownTaskInfo.At(a).RecvTotalBytes += 10 * 1024;
    g_DownTaskInfo.At(b).RecvTotalBytes += 10 * 1024;
    g_DownTaskInfo.At(a).Size += 10 * 1024;
    g_DownTaskInfo.At(b).Size += 10 * 1024;
    g_TotalRecvBytes += 20 * 1024;
    DispSizeUnit = 0;
    StatTimerTimer();
    EXPECT_EQ(SpeedPanel(), "20.0k/s");
    EXPECT_EQ(g_SpeedHistory[0], 20 * 1024);
    for (int32_t n : {a, b}) {
        EXPECT_EQ(g_DownTaskInfo.At(n).Speed, 10 * 1024) << n;
        EXPECT_EQ(g_DownTaskInfo.At(n).TimeLeft, 10) << n;
        EXPECT_EQ(g_DownTaskInfo.At(n).TimeElapsed, 1) << n;
    }

    // While another page is on view no task's figures move.
    g_CurrentView = 2;
    StatTimerTimer();
    EXPECT_EQ(g_DownTaskInfo.At(a).TimeElapsed, 1);
}

TEST_F(StatTimerTest, ProgressByKind) {
    DownTaskInfo unknown;
    unknown.Size = 0;
    unknown.RecvTotalBytes = 5000;
    UpdateTaskStatistics(1, unknown, 1000);
    EXPECT_EQ(unknown.FinishRate, 0);

    DownTaskInfo zip;
    zip.Size = 5000000;
    zip.ZipEntryName = "a.txt";
    zip.DownloadFrom = 100;
    zip.DownloadTo = 1099;
    zip.RecvTotalBytes = 400;
    UpdateTaskStatistics(2, zip, 1000);
    EXPECT_EQ(zip.FinishRate, 40);

    DownTaskInfo mms;
    mms.ProtocolType = URL_PROTO_MMST;
    mms.EditStream().MmsPacketCount = 200;
    mms.RecvPackets = 50;
    mms.EditStream().MmsPacketSize = 100;
    mms.SpeedBase = 40;
    UpdateTaskStatistics(3, mms, 1000);
    EXPECT_EQ(mms.FinishRate, 25);
    EXPECT_EQ(mms.Speed, 1000);

    // RTSP counts media time: 60 s left at 2 s of media a second is 30 s.
    DownTaskInfo rtsp;
    rtsp.ProtocolType = URL_PROTO_RTSP;
    rtsp.Size = 100000;
    rtsp.RecvTotalBytes = 38000;
    UpdateTaskStatistics(4, rtsp, 1000);
    rtsp.RecvTotalBytes = 40000;
    UpdateTaskStatistics(4, rtsp, 1000);
    EXPECT_EQ(rtsp.TimeLeft, 30);
}

TEST_F(StatTimerTest, TheBaseInformationRowsFollowTheTick) {
    const int32_t n = Running(1000, 400);
    g_DownTaskInfo.At(n).TimeElapsed = 3661;
    g_DownTaskInfo.At(n).TimeLeft = 75;
    g_DownTaskInfo.At(n).RunningZibs = 2;
    g_SelectedTask = n;
    g_DetailInfoKind = 1;
    StatTimerTimer();
    EXPECT_EQ(g_TaskBaseInfo[kRowSize].Value, "1000");
    EXPECT_EQ(g_TaskBaseInfo[kRowLeft].Value, "600");
    EXPECT_EQ(g_TaskBaseInfo[kRowTimeElapsed].Value, "1:1:1");
    EXPECT_EQ(g_TaskBaseInfo[kRowTimeLeft].Value, "0:1:15");
    EXPECT_EQ(g_TaskBaseInfo[kRowThreads].Value, "2");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(StatTimerTest, TheDetailListIsRepaintedOnceAfterTheLastDownloadEnds) {
    // The connections' captions ("KV 1 - Downloading") are drawn from their
    // states; the tick after the last download stopped must draw them once
    // more, or they keep their running state on the screen.
    const int32_t n = Running(1000, 400);
    g_SelectedTask = n;
    g_DetailInfoKind = 0;
    PaintCounter counter(window_->Control<QTreeView>("AllDetailInfoVST")->viewport());
    const auto paintsOfATick = [&] {
        QApplication::processEvents();
        counter.paints = 0;
        StatTimerTimer();
        QApplication::processEvents();
        return counter.paints;
    };
    EXPECT_GT(paintsOfATick(), 0) << "a download runs";
    {
        CoreLockGuard guard(g_TaskLock);
        g_RunningTasks.Clear();
        g_RunningTaskQuan = 0;
    }
    EXPECT_GT(paintsOfATick(), 0) << "the first tick after the download stopped";
    EXPECT_EQ(paintsOfATick(), 0) << "nothing runs any more";
}

// While a download runs the floating window shows the total speed and the
// chart of it from the statistics ticks; the idle look puts the chart back
// to nothing.
TEST_F(StatTimerTest, TheFloatingWindowShowsTheSpeedChartOfTheTicks) {
    MaxFluxValue = 10;
    FluxChartFront = "clRed";
    DispSizeUnit = 0;
    QWidget& floating = FloatWin();
    auto* chart = floating.findChild<QWidget*>("FloatWinChartPanel");
    auto* speed = floating.findChild<QLabel*>("SpeedLable");
    ASSERT_TRUE(chart != nullptr && speed != nullptr);
    // Whether the bar of the sample at `age` (0 newest, at x 3) reaches from
    // the panel's bottom up to `top`, and no higher.
    const auto barReaches = [&](int age, int top) {
        const QImage shot = chart->grab().toImage();
        const int x = 3 + age * g_ChartStep;
        const QRgb red = qRgb(255, 0, 0);
        for (int y = top; y < shot.height(); ++y)
            if (shot.pixel(x, y) != red)
                return false;
        return shot.pixel(x, top - 1) != red;
    };

    Openers().FloatWinRunning();
    floating.show();
    const int32_t task = Running(1000000, 0);
    g_DownTaskInfo.At(task).RecvTotalBytes += 10 * 1024;
    g_TotalRecvBytes += 10 * 1024;
    StatTimerTimer();
    EXPECT_EQ(speed->text().toStdString(), "10.0k/s");
    EXPECT_TRUE(barReaches(0, 18)) << "a full bar at the full scale";
    g_TotalRecvBytes += 5 * 1024;
    StatTimerTimer();
    EXPECT_EQ(speed->text().toStdString(), "5.0k/s");
    EXPECT_TRUE(barReaches(0, 27)) << "half the full scale";
    EXPECT_TRUE(barReaches(1, 18)) << "the second before beside it";

    Openers().FloatWinIdle();
    Openers().FloatWinRunning();
    EXPECT_TRUE(barReaches(0, chart->height()) && barReaches(1, chart->height()))
        << "a new run starts empty";
    floating.hide();
}

TEST_F(StatTimerTest, ChartBarsStandAtTheirPlaceInTheChartColour) {
    MaxFluxValue = 10;
    FluxChartFront = "clRed";
    std::array<int32_t, 56> history{};
    history[0] = 100 * 1024; // above the full scale
    history[3] = 5 * 1024;   // half of it
    QImage bar(120, 30, QImage::Format_RGB32);
    bar.fill(Qt::white);
    {
        QPainter p(&bar);
        DrawToolbarChart(p, history, ChartColour());
    }
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_EQ(bar.pixel(1, 1), red); // full bar from the top row
    EXPECT_NE(bar.pixel(1, 0), red);
    EXPECT_EQ(bar.pixel(7, 16), red); // 27 - 11
    EXPECT_NE(bar.pixel(7, 15), red);
    EXPECT_NE(bar.pixel(8, 20), red); // between bars
    EXPECT_NE(bar.pixel(3, 26), red); // speed 0 draws nothing

    QImage floating(120, 50, QImage::Format_RGB32);
    floating.fill(Qt::white);
    {
        QPainter p(&floating);
        DrawFloatWinChart(p, history, ChartColour());
    }
    EXPECT_EQ(floating.pixel(3, 18), red);
    EXPECT_NE(floating.pixel(3, 17), red);

    FluxChartFront = "no colour";
    EXPECT_EQ(ChartColour(), QColor(Qt::yellow));
}

} // namespace
} // namespace kv::ui
