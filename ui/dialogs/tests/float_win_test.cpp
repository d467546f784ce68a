// The floating drop window: where it goes, what a drop does, its pictures
// and hint, and drops while a modal dialog is open.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "core/task_creation.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/float_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::ui {
namespace {

// Shows one floating window per test, sends it drop and context-menu events by hand, and checks
// what comes of them. A drop ends in one of two ways: a task is added to the global table at once,
// or one of the window's hooks is called, which the fixture replaces with recorders that append a
// line to calls. Global settings such as DragdropPurpose, NotifyLeft and the task counts steer the
// window, so tests set them before the show or drop that depends on them. The rest checks
// placement, pictures, speed text and hint.
class FloatWinTest : public test::DialogTest {
protected:
    FloatWinTest() {
        win.hooks.AddTask = [this](const std::string& url, const std::string& comment) {
            calls.push_back("task " + url + " | " + comment);
        };
        win.hooks.AddBroadcast = [this](const std::string& name, const std::string& location) {
            calls.push_back("broadcast " + name + " | " + location);
        };
    }
    // Takes ownership of data. event() is protected in QWidget but public in QObject, so the call
    // goes through a QObject reference, and virtual dispatch still reaches the window's own
    // handler.
    void Drop(QMimeData* data, bool ctrl = false) {
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton,
                        ctrl ? Qt::ControlModifier : Qt::NoModifier);
        // Straight to the window, as the platform's drag machinery delivers a
        // drop (QApplication's delivery wants a drag of its own in progress).
        static_cast<QObject&>(win).event(&drop);
        // QDropEvent only points to its mime data, so this waits until the event has been handled.
        delete data;
    }
    static QMimeData* UriList(const QList<QUrl>& urls) {
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }
    static QMimeData* Format(const char* format, const QByteArray& bytes) {
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(format), bytes);
        return data;
    }
    // Two bytes per UTF-16 unit in the machine's byte order, without mark or terminator.
    // QByteArray copies them, so text may go afterwards.
    static QByteArray Utf16(const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }

    TVuskFloatWin win;
    std::vector<std::string> calls;
};

TEST_F(FloatWinTest, APositionOffEveryScreenIsPulledIn) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window is 40 pixels wide, so 60 from the edge leaves a gap of 20. The rows show that a
    // coordinate too large moves alone, as {5000, 100} keeps its 100, and that screen.width()
    // itself already counts as outside, the last column being one less.
    const int right = screen.width() - 60;
    const int bottom = screen.height() - 60;
    struct Case {
        int Left, Top;
        QPoint Placed;
    };
    const Case cases[] = {
        {5000, 100, {right, 100}},         {100, 5000, {100, bottom}}, {-300, -20, {right, bottom}},
        {screen.width(), 10, {right, 10}}, {200, 150, {200, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Left) + "," + std::to_string(c.Top));
        EXPECT_EQ(FloatWinPlace(c.Left, c.Top), c.Placed);
    }
    NotifyLeft = 5000;
    NotifyTop = 100;
    win.show();
    EXPECT_EQ(win.pos(), QPoint(right, 100));
    EXPECT_EQ(win.size(), QSize(40, 40));
    EXPECT_TRUE(win.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(win.parentWidget(), nullptr);
    EXPECT_NEAR(win.windowOpacity(), 150.0 / 255.0, 0.01);
}

TEST_F(FloatWinTest, DropsAddATaskOrOpenADialog) {
    // Tasks is a running total, so the order of the rows matters: the first three drops add a task
    // without asking, and the later ones must leave the count at 3.
    struct Case {
        const char* Name;
        std::function<QMimeData*()> Data;
        bool Ctrl;
        uint8_t Confirm;
        uint8_t Purpose;
        int32_t Tasks;    // tasks in the table after the drop
        std::string Call; // the dialog asked for; empty: none
    };
    // A lone link with Confirm 0 and Purpose 0 or 2 is added directly. Two links, plain text
    // holding a path, or Confirm 1 go to the task dialog; Ctrl or Purpose 1 goes to the broadcast
    // dialog, with the host as name.
    const Case cases[] = {
        {"capital scheme", [] { return UriList({QUrl("HTTP://h/a.zip")}); }, false, 0, 0, 1, ""},
        {"purpose 2 is 0", [] { return UriList({QUrl("ftp://h/b.zip")}); }, false, 0, 2, 2, ""},
        {"moz url and title",
         [] { return Format("text/x-moz-url", Utf16("http://h/c.zip\nThe title")); }, false, 0, 0,
         3, ""},
        {"several links: the first",
         [] {
             return UriList({QUrl("https://h/1"), QUrl("https://h/2")});
         },
         false, 0, 0, 3, "task https://h/1 | "},
        {"file path",
         [] {
             auto* data = new QMimeData;
             data->setText("/home/me/file.zip");
             return data;
         },
         false, 0, 0, 3, "task /home/me/file.zip | "},
        {"netscape url", [] { return Format("_NETSCAPE_URL", "http://h/d.zip\nD title"); }, false,
         1, 0, 3, "task http://h/d.zip | D title"},
        {"ctrl", [] { return UriList({QUrl("http://h/e.zip")}); }, true, 0, 0, 3,
         "broadcast h | http://h/e.zip"},
        {"purpose 1", [] { return UriList({QUrl("mms://radio/live")}); }, false, 0, 1, 3,
         "broadcast radio | mms://radio/live"},
    };
    win.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        calls.clear();
        ConfirmWhenDropURL = c.Confirm;
        DragdropPurpose = c.Purpose;
        Drop(c.Data(), c.Ctrl);
        EXPECT_EQ(g_TaskQuan, c.Tasks);
        EXPECT_EQ(calls,
                  c.Call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Call});
    }
    EXPECT_EQ(g_DownTaskInfo.At(3).Memo, "The title");
}

TEST_F(FloatWinTest, PicturesFollowThePurposeAndTheChartFollowsDownloads) {
    // Joins the names of the visible widgets, so one comparison also catches a second picture left
    // showing.
    const auto visible = [this] {
        std::string shown;
        for (const char* name : {"Image1", "Image2", "Image3", "FloatWinChartPanel"})
            if (Find<QWidget>(&win, name)->isVisible())
                shown += name;
        return shown;
    };
    for (const auto& [purpose, picture] : std::vector<std::pair<uint8_t, std::string>>{
             {0, "Image1"}, {1, "Image2"}, {2, "Image3"}}) {
        DragdropPurpose = purpose;
        win.show();
        EXPECT_EQ(visible(), picture);
        win.hide();
    }
    // DragdropPurpose is still 2 from the loop, so Image3 comes back at ShowIdle. A queued
    // download alone hides the pictures but does not yet bring up the chart.
    g_QueuedTaskQuan = 1;
    win.show();
    EXPECT_EQ(visible(), "");
    win.ShowRunning();
    EXPECT_EQ(visible(), "FloatWinChartPanel");
    win.ShowIdle();
    EXPECT_EQ(visible(), "Image3");
}

// The speed label shows its text whole inside the 40-pixel window, however
// wide the font in use.
TEST_F(FloatWinTest, TheSpeedShowsWholeInsideTheWindow) {
    g_RunningTaskQuan = 1;
    win.show();
    win.ShowRunning();
    auto* speed = Find<QLabel>(&win, "SpeedLable");
    for (const char* text : {"87.9k/s", "1023.9k/s", "12.5M/s", "5B/s"}) {
        SCOPED_TRACE(text);
        win.ShowSpeed(text, SpeedHistory{});
        EXPECT_EQ(speed->text().toStdString(), text);
        EXPECT_LE(speed->x() + speed->fontMetrics().horizontalAdvance(speed->text()), 40);
    }
}

TEST_F(FloatWinTest, RunningScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    MaxFluxValue = 100;
    SpeedHistory history{};
    // Sawtooth: 0, 17500, 35000 and so on up to 87500 at index 5, then 42 % 40 drops it to 5000.
    for (size_t i = 0; i < history.size(); ++i)
        history[i] = static_cast<int32_t>((i * 7 % 40) * 2500);
    g_RunningTaskQuan = 1;
    win.show();
    win.ShowRunning();
    win.ShowSpeed("87.9k/s", history);
    qtp::ServeEventLoopUntil([] { return false; }, 300);
    qtp::SaveScreenshot(&win, "float_win_running");
}

TEST_F(FloatWinTest, ARightClickOnTheWindowOrItsPicturesPopsUpTheTrayMenu) {
    std::vector<QPoint> popups;
    win.hooks.PopupTrayMenu = [&popups](const QPoint& at) { popups.push_back(at); };
    DragdropPurpose = 0;
    win.show();
    for (QWidget* target : {static_cast<QWidget*>(&win), Find<QWidget>(&win, "Image1")}) {
        SCOPED_TRACE(target->objectName().toStdString());
        popups.clear();
        const QPoint global = target->mapToGlobal(QPoint(5, 6));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 6), global);
        QApplication::sendEvent(target, &event);
        EXPECT_EQ(popups, std::vector<QPoint>{global});
    }
}

TEST_F(FloatWinTest, TheHintCountsRunningAndQueuedDownloads) {
    EXPECT_EQ(FloatWinHint(), "");
    g_RunningTaskQuan = 2;
    g_QueuedTaskQuan = 5;
    EXPECT_EQ(FloatWinHint(),
              "2 " + Text(TextId::g_String1_93) + ", 5 " + Text(TextId::g_String1_94));
}

TEST_F(FloatWinTest, ADropArrivesWhileAModalDialogIsOpen) {
    win.show();
    QDialog addTask;
    addTask.setObjectName(QStringLiteral("AddDownTaskWin"));
    win.hooks.AddTask = [&](const std::string& url, const std::string&) {
        calls.push_back(url);
        // The second drop calls this hook again from inside exec(); the early return keeps it from
        // opening the dialog within itself.
        if (addTask.isVisible())
            return;
        // Armed before exec(), which blocks until the reject(). The name must equal the object
        // name set above, or the polling would go on and exec() would not return.
        test::WhenModalShows("AddDownTaskWin", [&](QWidget*) {
            EXPECT_TRUE(win.isEnabled());
            Drop(UriList({QUrl("https://h/second")}));
            addTask.reject();
        });
        addTask.exec();
    };
    Drop(UriList({QUrl("https://h/first")}));
    EXPECT_EQ(calls, (std::vector<std::string>{"https://h/first", "https://h/second"}));
}

TEST_F(FloatWinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    NotifyLeft = 5000;
    NotifyTop = 200;
    win.show();
    EXPECT_EQ(win.x(), width - 60); // 964 on a 1024-pixel screen
    qtp::ServeEventLoopUntil([] { return false; }, 300);
    qtp::SaveScreenshot(&win, "float_win");
}

} // namespace
} // namespace kv::ui
