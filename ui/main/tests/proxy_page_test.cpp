// The Proxy page as the user meets it: the list of the proxy table with its
// cells and colours, the flags ticked in the list, delete, verify, export,
// the refill after another data file, and the three proxy dialogs.
#include "ui/pages/proxy/proxy_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>

#include "core/browser_proxy_import.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "platform/files.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/tcp_peer.h"
#include "tools/net/proxy_browser_import.h"
#include "tools/net/proxy_verifier.h"
#include "ui/dialogs/import_proxy_win.h"
#include "ui/dialogs/proxy_list_model.h"
#include "ui/dialogs/proxy_win.h"
#include "ui/dialogs/search_proxy_win.h"
#include "ui/frame/list_flags.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/data_file_commands.h"

namespace kv::ui {
namespace {

using dialogs::ProxyListModel;

// Fills the process-wide proxy table, works the page and its dialogs with clicks and commands, and
// checks the list model, the globals, the memo and the written files. Tests usually call Add first
// and then Window(), which builds the main window on first use and goes to the Proxy page; rows
// added later show after a refill. Message boxes and file pickers are answered in advance, in the
// order they will appear. Table entries count from 1 and list rows from 0, so entry 1 is row 0
// unless an entry is hidden. The dialog fixtures further down derive from this one and share its
// window, reset and teardown.
class ProxyPageTest : public test::MainWindowTest {
protected:
    ProxyPageTest() {
        // A proxy set in the environment of the machine must not find its way into the tests.
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        ResetProxyTable();
        // The import hook is global; the previous one is kept so that the destructor can put it
        // back.
        previousImport_ = SetBrowserProxyImport([] { ImportBrowserProxy(); });
    }
    ~ProxyPageTest() override {
        // The order matters: verifiers hand log lines and refreshes to the page, so they stop
        // before the window goes, and the window goes before the table its list reads is emptied.
        StopProxyVerifierPool();
        window_.reset();
        ResetProxyTable();
        SetBrowserProxyImport(previousImport_);
        // The colour test sets this global, and a value left at 1 would hide the row colours in
        // later tests.
        g_ListResizing = 0;
    }

    static int32_t Add(const std::string& name, int32_t type, int32_t port,
                       const std::string& server = "127.0.0.1") {
        // Fields not set here keep their defaults, so a new entry starts unverified and is
        // nobody's default. The result is the entry number, 1 for the first one in a fresh table.
        KVProxyInfo p;
        p.Name = name;
        p.Type = type;
        p.Server = server;
        p.Port = port;
        return g_ProxyInfo.Append(p);
    }

    TSurnakelmain& Window() {
        // Built on first use, so entries added before the first call are in the list from the
        // start. Later calls return the same window and do not click the page button again.
        if (!window_) {
            window_ = std::make_unique<TSurnakelmain>();
            window_->show();
            QApplication::processEvents();
            QTest::mouseClick(window_->Control<QToolButton>("KVFunctionProxy"), Qt::LeftButton);
            QApplication::processEvents();
        }
        return *window_;
    }
    QTreeView* List() { return Window().Control<QTreeView>("ProxyVST"); }
    ProxyListModel& Model() { return *ProxyList(); }
    // Gives table entry numbers in row order, not row numbers: with entries 1 and 2 deleted, the
    // result for three entries is {3}.
    std::vector<int32_t> Rows() { return Model().Entries(); }
    void Select(std::initializer_list<int> rows) {
        // Cleared first, so exactly the given rows end up selected whatever was selected before.
        List()->clearSelection();
        for (int row : rows)
            List()->selectionModel()->select(Model().index(row, 0), QItemSelectionModel::Select |
                                                                        QItemSelectionModel::Rows);
    }
    // A press and click `dx` pixels into the cell of `column` on `row`.
    void ClickCell(int row, int column, int dx) {
        QTreeView* list = List();
        const QModelIndex index = Model().index(row, column);
        // Scrolling comes before the rectangle is read, because it changes where the row lies in
        // the viewport.
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        // The x position counts from the left edge of the column. In the flag columns, 5 pixels
        // hits the box and 30 pixels misses it.
        const int x = list->header()->sectionViewportPosition(column) + dx;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
        QApplication::processEvents();
    }

    std::unique_ptr<TSurnakelmain> window_;
    BrowserProxyImport previousImport_;
};

TEST_F(ProxyPageTest, EveryTypeShowsInOrderWithItsCellsAndColours) {
    std::vector<int32_t> expected;
    // The types run from 0 to 6, so type, row and the number in the name agree, and the entry
    // number is one higher.
    for (int32_t type = PROXY_TYPE_DIRECT; type <= PROXY_TYPE_RTSP; ++type)
        expected.push_back(Add("p" + std::to_string(type), type, 1000 + type));
    // This entry and the deleted one must stay out of the list: the table holds nine entries and
    // the list shows seven rows. The reserved name is recognised in spite of the blanks around it.
    Add(" KVIEBrowserProxy ", PROXY_TYPE_HTTP, 8080);
    const int32_t gone = Add("gone", PROXY_TYPE_HTTP, 1);
    g_ProxyInfo.At(gone).State = PROXY_STATE_DELETED;
    // The reference is taken after the last Add, so no append comes between it and its uses.
    KVProxyInfo& login = g_ProxyInfo.At(expected[2]);
    login.Authorization = 1;
    login.User = "alice";
    login.Password = "secret";
    login.InUseCount = 3;
    login.LastVerifyTime = "2026/12/27 10:00:00";
    login.State = PROXY_STATE_VERIFIED;
    g_ProxyInfo.At(expected[3]).HttpDefault = 1;
    g_ProxyInfo.At(expected[4]).FtpDefault = 1;
    g_ProxyInfo.At(expected[5]).MmsDefault = 1;
    g_ProxyInfo.At(expected[6]).RtspDefault = 1;
    Window();
    ASSERT_EQ(Rows(), expected);

    // An entry without a proxy shows an empty type cell.
    const std::vector<std::string> types = {"", "SOCKS4", "SOCKS5", "HTTP", "FTP", "MMS", "RTSP"};
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(Model().index(row, 1).data().toString().toStdString(), types[row]);
        EXPECT_EQ(Model().index(row, 2).data().toString().toStdString(), "p" + std::to_string(row));
        EXPECT_EQ(Model().index(row, 4).data().toString(), QString::number(1000 + row));
    }
    const auto cell = [this](int column) {
        return Model().index(2, column).data().toString().toStdString();
    };
    EXPECT_EQ(cell(3), "127.0.0.1");
    EXPECT_EQ(cell(10), "");
    EXPECT_EQ(cell(11), "3");
    EXPECT_EQ(cell(12), "2026/12/27 10:00:00");
    EXPECT_EQ(cell(14), "alice");
    // The password has six characters and the cell shows eight stars, so not even the length can
    // be read from it.
    EXPECT_EQ(cell(15), "********");
    // This column shows the state as its number, 2 for a verified entry.
    EXPECT_EQ(cell(16), "2");
    // The icon in this column marks an entry with a login: row 2 has one, row 1 does not.
    EXPECT_FALSE(Model().index(2, 13).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(Model().index(1, 13).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(Model().index(3, 5).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Model().index(2, 5).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // The default flags colour a row, one colour for each of the HTTP, FTP, MMS and RTSP groups.
    // The result is an invalid colour when the model gives none, as for row 2, which is nobody's
    // default.
    const auto colour = [this](int row) {
        return Model().index(row, 2).data(Qt::BackgroundRole).value<QColor>();
    };
    EXPECT_FALSE(colour(2).isValid());
    EXPECT_EQ(colour(3), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(colour(4), QApplication::palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(colour(5), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(colour(6), QColor(0xC0, 0xDC, 0xC0));
    // While this global is set the model gives no background, even for a row that has a default
    // flag.
    g_ListResizing = 1;
    EXPECT_FALSE(colour(3).isValid());
    g_ListResizing = 0;

    // A header click sets only the sort indicator.
    QHeaderView* header = List()->header();
    // Ten pixels into the section keeps the click off the handle at its edge, where a press would
    // begin a resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Rows(), expected);
}

TEST_F(ProxyPageTest, ATickInTheFlagBoxMovesTheDefaultAndNewConnectionsFollowIt) {
    const int32_t first = Add("first", PROXY_TYPE_HTTP, 3128);
    const int32_t second = Add("second", PROXY_TYPE_HTTP, 3129);
    g_ProxyInfo.At(first).HttpDefault = 1;
    // Makes the default names again from the flags in the table; before this call, setting
    // HttpDefault on an entry does not by itself change the name.
    ImportIEProxy();
    ASSERT_EQ(g_DefaultHttpProxy, "first");
    Window();

    ClickCell(1, 5, 30); // outside the box: nothing
    EXPECT_EQ(g_ProxyInfo.At(second).HttpDefault, 0);
    EXPECT_EQ(g_ProxyInfo.At(first).HttpDefault, 1);

    // The flag works like a radio button within its group: ticking the second entry clears the
    // first, and the row colour moves along.
    ClickCell(1, 5, 5);
    EXPECT_EQ(g_ProxyInfo.At(second).HttpDefault, 1);
    EXPECT_EQ(g_ProxyInfo.At(first).HttpDefault, 0);
    EXPECT_EQ(Model().index(1, 2).data(Qt::BackgroundRole).value<QColor>(),
              QColor(0xA6, 0xCA, 0xF0));
    EXPECT_FALSE(Model().index(0, 2).data(Qt::BackgroundRole).value<QColor>().isValid());
    // The tick also raises the flag that says the task data has changed.
    EXPECT_EQ(g_TaskDataChanged.load(), 1);

    DownTaskInfo task;
    task.ProtocolType = URL_PROTO_HTTP;
    task.ZibsQuan = 1;
    // Connection 1 gets its log slot here, because the choice of a proxy is made for one
    // connection of the task.
    task.ZibDownLogs.resize(1);
    const int32_t t = g_DownTaskInfo.Append(std::move(task));
    // The choice returns an entry number, so it can be compared with what Add returned.
    EXPECT_EQ(ChooseConnectionProxy(t, 1, START_MODE_FRESH), second);

    // The multi-proxy column touches no other row.
    g_ProxyInfo.At(first).UsedInMultiProxy = 1;
    // Both entries may carry this flag at once, unlike the default flags, where a tick clears the
    // other entry.
    ClickCell(1, 9, 5);
    EXPECT_EQ(g_ProxyInfo.At(second).UsedInMultiProxy, 1);
    EXPECT_EQ(g_ProxyInfo.At(first).UsedInMultiProxy, 1);
    ClickCell(1, 9, 30);
    EXPECT_EQ(g_ProxyInfo.At(second).UsedInMultiProxy, 1);

    // Unticking clears the group's default.
    ClickCell(1, 5, 5);
    EXPECT_EQ(g_ProxyInfo.At(second).HttpDefault, 0);
    EXPECT_EQ(g_DefaultHttpProxy, "");
}

TEST_F(ProxyPageTest, DeleteAsksThenDropsTheEntriesAndTheirTaskNames) {
    const int32_t a = Add("Alpha", PROXY_TYPE_HTTP, 1);
    const int32_t b = Add("beta", PROXY_TYPE_HTTP, 2);
    Add("gamma", PROXY_TYPE_HTTP, 3);
    g_ProxyInfo.At(a).HttpDefault = 1;
    g_DefaultHttpProxy = "Alpha";
    DownTaskInfo task;
    // Deleting an entry sets one matching pair to state 3, comparing names without regard to case.
    // For Alpha the first pair is passed over because it already has 3, the second is set, and the
    // third keeps 0. For beta the pair named Beta is set.
    task.TaskProxies = {{"alpha", 3}, {"ALPHA", 0}, {"alpha", 0}, {"Beta", 0}};
    const int32_t t = g_DownTaskInfo.Append(std::move(task));
    Window();
    Select({0, 1});

    // The answer is queued before the command, because the box opens and closes inside that call.
    dialogs.AnswerBox(qtp::MsgResult::No);
    DeleteProxyCommand();
    // The number of selected rows is put directly after the question, hence the 2 before the word
    // proxy.
    EXPECT_EQ(
        dialogs.BoxTexts(),
        std::vector<std::string>{"Are you sure you wish to delete the seleted item(s)?2proxy"});
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(g_ProxyInfo.At(a).State, PROXY_STATE_UNVERIFIED);

    dialogs.AnswerBox(qtp::MsgResult::Yes);
    // Selected again, so this run does not depend on what the refused one left selected.
    Select({0, 1});
    DeleteProxyCommand();
    // Deleting does not renumber: gamma stays entry 3 and becomes row 0, while the two deleted
    // entries keep their slots with a changed state.
    EXPECT_EQ(Rows(), std::vector<int32_t>{3});
    EXPECT_EQ(g_ProxyInfo.At(a).State, PROXY_STATE_DELETED);
    EXPECT_EQ(g_ProxyInfo.At(b).State, PROXY_STATE_DELETED);
    const auto& named = g_DownTaskInfo.At(t).TaskProxies;
    EXPECT_EQ(named[0].State, 3);
    EXPECT_EQ(named[1].State, 3);
    EXPECT_EQ(named[2].State, 0);
    EXPECT_EQ(named[3].State, 3);
    EXPECT_EQ(g_DefaultHttpProxy, "Alpha"); // kept until the defaults are made again
    EXPECT_EQ(g_TaskDataChanged.load(), 1);
}

TEST_F(ProxyPageTest, VerifyWithNothingSelectedSaysSoAndQueuesNothing) {
    Add("p", PROXY_TYPE_HTTP, 1);
    Window();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    QTest::mouseClick(Window().Control<QToolButton>("ProxyButtStartVerify"), Qt::LeftButton);
    EXPECT_EQ(dialogs.BoxTexts(),
              std::vector<std::string>{"please select the proxies which need to verify"});
    // Verifier threads share the queue, so even a check that it is empty takes the lock.
    std::lock_guard lock(g_ProxyVerifyLock);
    EXPECT_TRUE(g_ProxyVerifyQueue.empty());
}

TEST_F(ProxyPageTest, SelectionEnablesEditAndDelete) {
    Add("p", PROXY_TYPE_HTTP, 1);
    Window();
    const auto enabled = [this](const char* name) {
        return Window().Control<QToolButton>(name)->isEnabled();
    };
    List()->clearSelection();
    // Adding needs no selection. Editing and deleting do, and the menu actions follow the same
    // rule as the buttons.
    EXPECT_TRUE(enabled("ProxyButtAdd"));
    EXPECT_FALSE(enabled("ProxyButtUpdate"));
    EXPECT_FALSE(enabled("ProxyButtDelete"));
    EXPECT_FALSE(Window().Control<QAction>("SearchMenuDelete")->isEnabled());
    Window().Control<QAction>("PMProxyAllSelect")->trigger();
    EXPECT_TRUE(enabled("ProxyButtUpdate"));
    EXPECT_TRUE(enabled("ProxyButtDelete"));
    EXPECT_TRUE(Window().Control<QAction>("SearchMenuUpdate")->isEnabled());
    Window().Control<QAction>("PMProxyAllNoSelect")->trigger();
    EXPECT_FALSE(enabled("ProxyButtDelete"));
}

TEST_F(ProxyPageTest, ExportWritesBothFormsByteForByteAndKeepsPasswordsPrivate) {
    Window();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ExportProxyCommand(ProxyRows::All);
    EXPECT_EQ(dialogs.BoxTexts().back(), "have no proxy server infomation");
    // With an empty table the message comes before the file picker, so no name is asked for.
    EXPECT_TRUE(dialogs.CallsOf(qtp::DialogKind::SaveFile).empty());

    const int32_t s = Add("s", PROXY_TYPE_SOCKS5, 1080);
    g_ProxyInfo.At(s).User = "u";
    // The colon in the password is written as it is. That works because the password is the last
    // field of the line: whatever follows the user name belongs to it.
    g_ProxyInfo.At(s).Password = "p:w";
    Add("h", PROXY_TYPE_HTTP, 3128, "10.0.0.2");
    Add("d", PROXY_TYPE_DIRECT, 1, "10.0.0.3");
    // These entries were added behind the open window, so the list has to be filled again before
    // rows can be selected or exported.
    FillProxyTree(0);
    List()->clearSelection();

    // Nothing selected: an empty file, and success.
    const std::string none = install.File("none.txt");
    dialogs.AnswerSaveFile(none);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ExportProxyCommand(ProxyRows::Selected);
    // The empty selection still creates the file, with no bytes in it.
    EXPECT_EQ(test::ReadFileText(none), "");
    EXPECT_EQ(dialogs.BoxTexts().back(), "Success export proxy list to file: " + none);
    const qtp::DialogCall save = dialogs.CallsOf(qtp::DialogKind::SaveFile).back();
    EXPECT_EQ(save.caption, "export proxy server list");
    EXPECT_EQ(save.filter, "all files(*.*)|*.*");

    const std::string file = install.File("list.txt");
    dialogs.AnswerSaveFile(file);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ExportProxyCommand(ProxyRows::All);
    // A file that did not exist gets the form server:port@TYPE:user:password. Lines end in CR LF,
    // and an entry without a login keeps both colons with nothing after them.
    EXPECT_EQ(test::ReadFileText(file), "127.0.0.1:1080@SOCKS5:u:p:w\r\n"
                                        "10.0.0.2:3128@HTTP::\r\n"
                                        "10.0.0.3:1@DIRECT::\r\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The file holds passwords in clear text, so its owner alone may read and write it. The mask
    // drops the file type bits that stat puts in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    dialogs.AnswerSaveFile(file);
    dialogs.AnswerBox(qtp::MsgResult::No);
    ExportProxyCommand(ProxyRows::All);
    EXPECT_EQ(dialogs.BoxTexts().back(), "<" + file + ">the file already exists, replace?");
    // The file still starts with an address, so it keeps the first form; the other form would
    // start with SOCKS5=.
    EXPECT_EQ(test::ReadFileText(file).substr(0, 9), "127.0.0.1");

    dialogs.AnswerSaveFile(file);
    // Two boxes follow each other here, the question about replacing and then the success message,
    // so the answers are queued in that order.
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ExportProxyCommand(ProxyRows::All);
    // Replacing an existing file writes the other form, TYPE=server:port:user:password, and ends
    // with a different success message. Both forms carry the same fields.
    EXPECT_EQ(test::ReadFileText(file), "SOCKS5=127.0.0.1:1080:u:p:w\r\n"
                                        "HTTP=10.0.0.2:3128::\r\n"
                                        "DIRECT=10.0.0.3:1::\r\n");
    EXPECT_EQ(dialogs.BoxTexts().back(), "export proxy list success<" + file + ">");

    // Only verified entries are usable.
    g_ProxyInfo.At(s).State = PROXY_STATE_VERIFIED;
    dialogs.AnswerSaveFile(file);
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ExportProxyCommand(ProxyRows::Usable);
    EXPECT_EQ(test::ReadFileText(file), "SOCKS5=127.0.0.1:1080:u:p:w\r\n");
}

TEST_F(ProxyPageTest, AfterOpeningAnotherFileTheListShowsItsRows) {
    Add("old", PROXY_TYPE_HTTP, 1);
    Window();
    ASSERT_EQ(Rows().size(), 1u);
    // The same global table is used to write the second file. Afterwards it gets its old content
    // back, so the new names can reach the list only through the open command.
    ResetProxyTable();
    Add("new1", PROXY_TYPE_HTTP, 2);
    Add("new2", PROXY_TYPE_SOCKS4, 3);
    const std::string other = install.File("other.kvt");
    ASSERT_TRUE(SaveDataFile(other, false));
    ResetProxyTable();
    Add("old", PROXY_TYPE_HTTP, 1);
    dialogs.AnswerOpenFile(other);
    OpenDataFileCommand();
    QApplication::processEvents();
    // ASSERT stops the test here if the refill failed, before rows 0 and 1 are read.
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Model().index(0, 2).data().toString(), QStringLiteral("new1"));
    EXPECT_EQ(Model().index(1, 2).data().toString(), QStringLiteral("new2"));
}

TEST_F(ProxyPageTest, AfterTheNewDataFileWizardTheListShowsTheNewFilesRows) {
    Add("old", PROXY_TYPE_HTTP, 1);
    Window();
    ASSERT_EQ(Rows().size(), 1u);
    bool stepped = false;
    auto* poll = new QTimer(&Window());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &stepped, this] {
        // There is no modal widget until the menu action has opened the wizard, and the name check
        // keeps the timer from acting on some other dialog.
        QWidget* wizard = QApplication::activeModalWidget();
        if (wizard == nullptr || wizard->objectName() != QStringLiteral("DataFileMaintenance"))
            return;
        // Stopped before the clicks, because these may serve events and let the timer fire again.
        poll->stop();
        stepped = true;
        const auto next = [wizard] {
            QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("ButtNext")),
                              Qt::LeftButton);
        };
        // The first click leads on to the page with the file name, the second one accepts the name
        // typed there.
        next();
        QTest::keyClicks(wizard->findChild<QLineEdit*>(QStringLiteral("NewDataFileName")),
                         QString::fromStdString(install.File("fresh.kvt")));
        next();
        // A wizard that is still open would keep the menu action from returning, so it is closed
        // by hand.
        if (wizard->isVisible())
            static_cast<QDialog*>(wizard)->reject();
    });
    poll->start(10);
    // Returns when the wizard has closed. The timer must be running by then, and the local flag it
    // sets through a reference is still alive.
    Window().Control<QAction>("MenuNewDatabase")->trigger();
    // Without this check, a wizard that was not stepped through could go unnoticed.
    EXPECT_TRUE(stepped);
    EXPECT_EQ(g_ProxyInfo.Count(), 0);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ProxyPageTest, TheVerifierLogReachesTheMemo) {
    Window();
    AddProxyLog("hello from the verifier");
    // The thread is joined before events are processed, so its line has been handed over by the
    // time the memo is read.
    std::thread([] { AddProxyLog("from a thread"); }).join();
    QApplication::processEvents();
    const QString memo = Window().Control<QPlainTextEdit>("ProxyMemo")->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("hello from the verifier")));
    EXPECT_TRUE(memo.contains(QStringLiteral("from a thread")));
    // The memo collects lines while its panel is hidden, so nothing logged before the user opens
    // it is lost.
    EXPECT_FALSE(Window().Control<QWidget>("ProxyMemoPanel")->isVisible());
}

// Waits, serving the window, until no verifier runs (at most 30 s).
bool VerifiersEnded() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        bool ended = false;
        {
            // The lock is released before events are served again; holding it during the wait
            // would block verifiers that need it to finish.
            std::lock_guard lock(g_ProxyVerifyLock);
            // Both parts are needed: an entry being checked has left the queue, so an empty queue
            // does not yet mean that the work is done.
            ended = g_ProxyVerifierQuan == 0 && g_ProxyVerifyQueue.empty();
        }
        if (ended) {
            // The last log lines and refreshes handed over on the way out.
            QApplication::processEvents();
            return true;
        }
        // This wait serves events as well, so refreshes from the verifiers are handled in the
        // meantime.
        QTest::qWait(20);
    }
    return false;
}

TEST_F(ProxyPageTest, VerifyAgainstDanteAndARefusedPortShowsStatesIconsAndLog) {
    if (!test::DantePeer::Available() || !test::NginxPeer::Available())
        GTEST_SKIP() << "dante or nginx missing";
    test::TempDir root("kvverifyroot");
    test::NginxPeer::Options options;
    options.root = root.path();
    test::NginxPeer nginx(options);
    SOCKSProxyVerifyURL = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
    test::DantePeer dante;
    const int32_t good = Add("dante", PROXY_TYPE_SOCKS5, dante.port());
    // Nothing listens on this port, so the connection is refused at once and the entry fails
    // without waiting for a timeout.
    const int32_t bad = Add("refused", PROXY_TYPE_SOCKS5, test::FreeLoopbackPort());
    Window();
    // Taken before the verification, to show later that the icon changed with the state.
    const QIcon unverified = Model().index(0, 0).data(Qt::DecorationRole).value<QIcon>();

    Window().Control<QAction>("PMProxyAllSelect")->trigger();
    QTest::mouseClick(Window().Control<QToolButton>("ProxyButtStartVerify"), Qt::LeftButton);
    ASSERT_TRUE(VerifiersEnded());
    QApplication::processEvents();
    EXPECT_EQ(g_ProxyInfo.At(good).State, PROXY_STATE_VERIFIED);
    EXPECT_EQ(g_ProxyInfo.At(bad).State, PROXY_STATE_FAILED);
    // The state column shows numbers: 2 for verified, 3 for failed.
    EXPECT_EQ(Model().index(0, 16).data().toString(), QStringLiteral("2"));
    EXPECT_EQ(Model().index(1, 16).data().toString(), QStringLiteral("3"));
    const auto iconKey = [this](int row) {
        // Copies of one QIcon share a cache key, so unequal keys mean that different icons were
        // returned.
        return Model().index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    EXPECT_NE(iconKey(0), iconKey(1));
    EXPECT_NE(iconKey(0), unverified.cacheKey());
    const QString memo = Window().Control<QPlainTextEdit>("ProxyMemo")->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Start Verify Proxy: dante")));
    EXPECT_TRUE(memo.contains(QStringLiteral("Start Verify Proxy: refused")));
    EXPECT_TRUE(memo.contains(QStringLiteral("Exit Verify Thread, ThreadsQuan = ")));

    // Verifying the failed ones again: the refused entry alone, failed again.
    List()->clearSelection();
    Window().Control<QAction>("PMVerifyAllFailedProxy")->trigger();
    // Read right after the command: the good entry would already stand as queued here if it had
    // been taken along.
    EXPECT_EQ(g_ProxyInfo.At(good).State, PROXY_STATE_VERIFIED);
    ASSERT_TRUE(VerifiersEnded());
    EXPECT_EQ(g_ProxyInfo.At(bad).State, PROXY_STATE_FAILED);
    // One line from the first run and one from the second, so the refused entry was really tried
    // again.
    EXPECT_EQ(Window()
                  .Control<QPlainTextEdit>("ProxyMemo")
                  ->toPlainText()
                  .count(QStringLiteral("Start Verify Proxy: refused")),
              2);
}

TEST_F(ProxyPageTest, StopTakesAQueuedRowOutAndADeletedQueuedRowIsPassedOver) {
    test::SilentPeer silent;
    // With a single verifier, the first entry occupies it and the other two have to stay in the
    // queue.
    SimuVerifyProxyConnections = 1;
    // In FTP the server speaks first. This peer accepts the connection and says nothing, so the
    // check hangs on it and the verifier stays busy.
    const int32_t busy = Add("silent", PROXY_TYPE_FTP, silent.port());
    const int32_t waiting = Add("waiting", PROXY_TYPE_FTP, test::FreeLoopbackPort());
    const int32_t doomed = Add("doomed", PROXY_TYPE_FTP, test::FreeLoopbackPort());
    Window();
    Window().Control<QAction>("PMVerifyAllProxy")->trigger();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Once the peer has accepted, the first entry has left the queue and the verifier is occupied.
    // The ten seconds keep a failed start from hanging the test.
    while (silent.accepted() < 1 && std::chrono::steady_clock::now() < end)
        QTest::qWait(5);
    ASSERT_GE(silent.accepted(), 1);
    EXPECT_EQ(g_ProxyInfo.At(waiting).State, PROXY_STATE_QUEUED);
    Select({1});
    QTest::mouseClick(Window().Control<QToolButton>("ProxyButtStopVerify"), Qt::LeftButton);
    // Stopping takes a waiting entry out of the queue and sets it back to unverified; it does not
    // count as failed.
    EXPECT_EQ(g_ProxyInfo.At(waiting).State, PROXY_STATE_UNVERIFIED);
    // Stopping removed no row, so the third entry is still row 2.
    Select({2});
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    DeleteProxyCommand();
    Window().Control<QAction>("PMStopVerityAllProxy")->trigger();
    ASSERT_TRUE(VerifiersEnded());
    // The check that was already running ends as failed, unlike the waiting entry, which went back
    // to unverified.
    EXPECT_EQ(g_ProxyInfo.At(busy).State, PROXY_STATE_FAILED);
    EXPECT_EQ(g_ProxyInfo.At(doomed).State, PROXY_STATE_DELETED);
    // The state alone would not show whether the deleted entry was tried; the missing start line
    // in the memo does.
    EXPECT_FALSE(Window()
                     .Control<QPlainTextEdit>("ProxyMemo")
                     ->toPlainText()
                     .contains(QStringLiteral("Start Verify Proxy: doomed")));
}

// --- the proxy dialog ------------------------------------------------------

class ProxyDialogTest : public ProxyPageTest {
protected:
    dialogs::TProxyWin& Dialog() { return ProxyDialog(); }
    template <class T> T* C(const char* name) {
        return Dialog().findChild<T*>(QString::fromLatin1(name));
    }
    void Open(int32_t mode, int32_t entry) {
        Window();
        // Mode 0 adds an entry and mode 1 edits the entry given. Both values are set before the
        // dialog is shown, because it loads its fields at that moment. It is opened with show, so
        // the test goes on without a modal loop.
        Dialog().ProxyWinMode = mode;
        Dialog().ProxyWinEntry = entry;
        Dialog().show();
        QApplication::processEvents();
    }
    void Type(const char* field, const std::string& text) {
        auto* edit = C<QLineEdit>(field);
        // When editing, the field holds the old value, and typed keys would be added to it.
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    void Fill(const std::string& name, const std::string& server, const std::string& port) {
        Type("ProxyName", name);
        Type("ProxyServer", server);
        Type("ProxyPort", port);
    }
    // OK refused: the text of the box it shows.
    std::string Refused() {
        // The box opens inside the click below, so its answer has to be waiting already.
        dialogs.AnswerBox(qtp::MsgResult::Ok);
        QTest::mouseClick(C<QPushButton>("ButtOK"), Qt::LeftButton);
        const std::vector<std::string> texts = dialogs.BoxTexts();
        return texts.empty() ? std::string() : texts.back();
    }
    // OK accepted: no box, the dialog closed.
    void Accepted() {
        // The box texts pile up over the whole test, so the number before the click is compared
        // with the number after it.
        const size_t before = dialogs.BoxTexts().size();
        QTest::mouseClick(C<QPushButton>("ButtOK"), Qt::LeftButton);
        EXPECT_EQ(dialogs.BoxTexts().size(), before);
        EXPECT_FALSE(Dialog().isVisible());
    }
    QString Focused() {
        // The dialog remembers which child has its focus even when it is not the active window, so
        // this works without a window manager.
        QWidget* focus = Dialog().focusWidget();
        return focus != nullptr ? focus->objectName() : QString();
    }
};

TEST_F(ProxyDialogTest, RefusalsNameTheirFieldAndLeaveTheTableAlone) {
    Add("taken", PROXY_TYPE_HTTP, 3128, "10.0.0.1");
    struct Case {
        std::string name, server, port, user;
        std::string message;
        const char* focus;
    };
    // One byte more than the 255 allowed for a server name.
    const std::string big(256, 's');
    // The reserved name is refused with blanks around it and in lower case, so it is compared
    // trimmed and without regard to case. The last two cases are valid in themselves and clash
    // with the entry added above, one by its name and the other by its server and port.
    const std::vector<Case> cases = {
        {"  KVIEBrowserProxy ", "h", "1", "",
         "<KVIEBrowserProxy> is reserved by kestrovane, please use other name", "ProxyName"},
        {"kviebrowserproxy", "h", "1", "",
         "<KVIEBrowserProxy> is reserved by kestrovane, please use other name", "ProxyName"},
        {"", "h", "1", "", "please input:name", "ProxyName"},
        {"n", "", "1", "", "please input:server", "ProxyServer"},
        {"n", "h", "", "", "please input:port", "ProxyPort"},
        {"n", "h", "abc", "", "<port> must be number", "ProxyPort"},
        {"n", "h", "0", "", "<port> must be a number from 1 to 65535", "ProxyPort"},
        {"n", "h", "70000", "", "<port> must be a number from 1 to 65535", "ProxyPort"},
        {"n", big, "1", "",
         "<server> must be at most 255 bytes, without blanks or control characters", "ProxyServer"},
        {"n", "h", "1", "a\tb", "<user> must be at most 255 bytes, without control characters",
         "AuthUserName"},
        {"taken", "h", "1", "", "taken:name is exists", "ProxyName"},
        {"n", "10.0.0.1", "3128", "", "this server and port is exist", "ProxyServer"},
    };
    for (const Case& c : cases) {
        Open(0, 0);
        // The type matters for the last case: server and port clash with an entry of the same
        // type, here HTTP. The next test adds the same pair as SOCKS5 and is accepted.
        C<QRadioButton>("ProxyType3")->click();
        Fill(c.name, c.server, c.port);
        if (!c.user.empty()) {
            C<QCheckBox>("Authorization")->click();
            // A tab would move the focus; the user pastes it.
            C<QLineEdit>("AuthUserName")->setText(QString::fromStdString(c.user));
        }
        EXPECT_EQ(Refused(), c.message) << c.name << "|" << c.port;
        EXPECT_EQ(Focused(), QString::fromLatin1(c.focus)) << c.message;
        EXPECT_TRUE(Dialog().isVisible());
        // A refusal must not leave a half-made entry behind, so the table still holds just the
        // first one.
        EXPECT_EQ(g_ProxyInfo.Count(), 1);
        // A refused dialog stays open. It is hidden here so that the next Open shows it anew and
        // loads its fields again.
        Dialog().hide();
    }
}

TEST_F(ProxyDialogTest, AnotherTypeADeletedNameAndAnUnchangedEditAreAccepted) {
    Add("taken", PROXY_TYPE_HTTP, 3128, "10.0.0.1");
    const int32_t gone = Add("old", PROXY_TYPE_HTTP, 9);
    g_ProxyInfo.At(gone).State = PROXY_STATE_DELETED;
    const int32_t busy = Add("busy", PROXY_TYPE_HTTP, 10);
    g_ProxyInfo.At(busy).State = PROXY_STATE_DELETED;
    // The count says that a connection still uses this slot. It is the sole difference in kind
    // from the deleted entry above, whose slot may be taken over.
    g_ProxyInfo.At(busy).InUseCount = 1;

    Open(0, 0);
    C<QRadioButton>("ProxyType2")->click();
    Fill("socks", "10.0.0.1", "3128");
    Accepted();
    EXPECT_FALSE(Dialog().isVisible());
    // Three entries were there, two of them deleted. The name socks matches none of them, so it
    // gets a new slot, number 4.
    EXPECT_EQ(g_ProxyInfo.Count(), 4);
    EXPECT_EQ(g_ProxyInfo.At(4).Type, PROXY_TYPE_SOCKS5);

    Open(0, 0);
    Fill("old", "h", "1");
    Accepted();
    // The name of a deleted entry is free again, and its slot 2 is taken over instead of a new one
    // being added.
    EXPECT_EQ(Dialog().AddedEntry(), gone);
    EXPECT_EQ(g_ProxyInfo.At(gone).State, PROXY_STATE_UNVERIFIED);
    // No type was chosen in this round, so the entry gets the one the dialog starts with when
    // adding, SOCKS4.
    EXPECT_EQ(g_ProxyInfo.At(gone).Type, PROXY_TYPE_SOCKS4);

    // A deleted slot still in use is not reused.
    Open(0, 0);
    Fill("busy", "h", "2");
    Accepted();
    EXPECT_EQ(Dialog().AddedEntry(), 5);
    EXPECT_EQ(g_ProxyInfo.At(busy).State, PROXY_STATE_DELETED);

    Open(1, 1);
    EXPECT_EQ(C<QLineEdit>("ProxyName")->text(), QStringLiteral("taken"));
    EXPECT_TRUE(C<QRadioButton>("ProxyType3")->isChecked());
    // The port is the one field typed; name, type and server come from the entry. Its own name
    // does not count as a clash.
    Type("ProxyPort", "3129");
    Accepted();
    EXPECT_EQ(g_ProxyInfo.At(1).Port, 3129);

    // Editing to another entry's name, a deleted one too, is refused.
    Open(1, 1);
    // Entry 2 holds this name; the add further up brought its slot back into use.
    Type("ProxyName", "old");
    EXPECT_EQ(Refused(), "old:name is exists");
    Dialog().hide();
    // So is an emptied name.
    Open(1, 1);
    Type("ProxyName", "");
    EXPECT_EQ(Refused(), "please input:name");
    Dialog().hide();

    // An entry without a proxy has no server or port to type.
    const int32_t direct = Add("direct", PROXY_TYPE_DIRECT, 0, "");
    Open(1, direct);
    EXPECT_TRUE(C<QRadioButton>("ProxyType0")->isChecked());
    // With this type the server field is closed, and the checks for an empty server or a port from
    // 1 to 65535 do not stand in the way: the entry is saved with an empty server and port 0.
    EXPECT_FALSE(C<QLineEdit>("ProxyServer")->isEnabled());
    Type("ProxyName", "direct2");
    Accepted();
    EXPECT_EQ(g_ProxyInfo.At(direct).Name, "direct2");
    EXPECT_EQ(g_ProxyInfo.At(direct).Type, PROXY_TYPE_DIRECT);
}

TEST_F(ProxyDialogTest, HttpDefaultMovesToTheNewEntryAndTheClipboardWatchPauses) {
    const int32_t first = Add("first", PROXY_TYPE_HTTP, 1);
    g_ProxyInfo.At(first).HttpDefault = 1;
    g_WatchClipboard = 1;
    Open(0, 0);
    // Showing the dialog turns the watch off, and closing it puts the earlier value back, as the
    // check after OK shows.
    EXPECT_EQ(g_WatchClipboard.load(), 0);
    C<QRadioButton>("ProxyType3")->click();
    Fill("second", "h", "2");
    C<QCheckBox>("HttpProxy")->click();
    Accepted();
    EXPECT_EQ(g_WatchClipboard.load(), 1);
    // An HTTP default belongs to one entry at a time, so saving the new one clears the flag of the
    // old one, and the global name follows.
    EXPECT_EQ(g_ProxyInfo.At(first).HttpDefault, 0);
    EXPECT_EQ(g_ProxyInfo.At(2).HttpDefault, 1);
    EXPECT_EQ(g_DefaultHttpProxy, "second");
}

TEST_F(ProxyDialogTest, TheTypeDecidesWhichFieldsTakeInput) {
    Open(0, 0);
    // Ticked first, since without it both login fields stay disabled for every type and the table
    // below would show nothing about the types.
    C<QCheckBox>("Authorization")->click();
    struct Case {
        const char* radio;
        bool server, user, password;
    };
    // SOCKS 4 carries a user id but has no password, so that field is closed for it. The other
    // types listed take both.
    for (const Case& c : std::vector<Case>{{"ProxyType1", true, true, false},
                                           {"ProxyType2", true, true, true},
                                           {"ProxyType3", true, true, true},
                                           {"ProxyType6", true, true, true}}) {
        C<QRadioButton>(c.radio)->click();
        EXPECT_EQ(C<QLineEdit>("ProxyServer")->isEnabled(), c.server) << c.radio;
        EXPECT_EQ(C<QLineEdit>("AuthUserName")->isEnabled(), c.user) << c.radio;
        EXPECT_EQ(C<QLineEdit>("AuthPassword")->isEnabled(), c.password) << c.radio;
    }
    // The second click takes the tick away again and closes both login fields.
    C<QCheckBox>("Authorization")->click();
    EXPECT_FALSE(C<QLineEdit>("AuthUserName")->isEnabled());
    EXPECT_FALSE(C<QLineEdit>("AuthPassword")->isEnabled());
    // The choice of no proxy is not offered when adding. It appears as the checked type when such
    // an entry is edited.
    EXPECT_FALSE(C<QRadioButton>("ProxyType0")->isVisible());
    EXPECT_EQ(C<QLineEdit>("AuthPassword")->echoMode(), QLineEdit::Password);
    Dialog().hide();
}

TEST_F(ProxyDialogTest, ALoginIsSavedProtectedAndReloads) {
    Open(0, 0);
    C<QRadioButton>("ProxyType2")->click();
    Fill("socks", "127.0.0.1", "1080");
    C<QCheckBox>("Authorization")->click();
    Type("AuthUserName", "alice");
    Type("AuthPassword", "Very-Secret-42");
    Accepted();
    const std::string file = install.File("saved.kvt");
    ASSERT_TRUE(SaveDataFile(file, false));
    const std::string bytes = test::ReadFileText(file);
    // The raw bytes of the file are searched, so the password would be found wherever it had been
    // written in clear text. The prefix looked for next marks the protected form.
    EXPECT_EQ(bytes.find("Very-Secret-42"), std::string::npos);
    EXPECT_NE(bytes.find("kvp1:"), std::string::npos);
    // Emptied before loading, so the values checked below must come from the file.
    ResetProxyTable();
    ASSERT_TRUE(LoadDataFile(file));
    ASSERT_EQ(g_ProxyInfo.Count(), 1);
    EXPECT_EQ(g_ProxyInfo.At(1).Password, "Very-Secret-42");
    EXPECT_EQ(g_ProxyInfo.At(1).User, "alice");
}

TEST_F(ProxyDialogTest, APasswordThatCannotBeProtectedIsSaidToBeKeptForThisRunOnly) {
    const std::string notAFolder = install.File("not-a-folder");
    plat::WriteFileBytes(notAFolder, "x");
    const char* before = std::getenv("KV_CONFIG_DIR");
    // Copied before setenv, since the pointer from getenv may no longer be valid once the variable
    // changes. After that, the old pointer just tells whether the variable was set.
    const std::string previous = before != nullptr ? before : "";
    // The folder setting now names a plain file, below which nothing can be created, so protecting
    // the password fails.
    setenv("KV_CONFIG_DIR", notAFolder.c_str(), 1);
    Open(0, 0);
    C<QRadioButton>("ProxyType2")->click();
    Fill("socks", "127.0.0.1", "1080");
    C<QCheckBox>("Authorization")->click();
    Type("AuthUserName", "alice");
    Type("AuthPassword", "pw");
    // The helper is used here for the text of the box alone. The entry is saved and the dialog
    // closes, with the password kept in memory.
    EXPECT_EQ(Refused(), "The password cannot be stored protected; it is kept for this run only");
    EXPECT_FALSE(Dialog().isVisible());
    ASSERT_EQ(g_ProxyInfo.Count(), 1);
    EXPECT_EQ(g_ProxyInfo.At(1).Password, "pw");
    if (before != nullptr)
        setenv("KV_CONFIG_DIR", previous.c_str(), 1);
    else
        unsetenv("KV_CONFIG_DIR");
}

// --- the import dialog -----------------------------------------------------

class ImportDialogTest : public ProxyPageTest {
protected:
    dialogs::TImportProxyWin& Dialog() { return ImportProxyDialog(); }
    template <class T> T* C(const char* name) {
        return Dialog().findChild<T*>(QString::fromLatin1(name));
    }
    void Open() {
        Window();
        Dialog().show();
        QApplication::processEvents();
    }
    void Import(const std::string& file, const std::string& combo = "") {
        C<QLineEdit>("ImportProxyFile")->setText(QString::fromStdString(file));
        // An empty type leaves the choice to the line in the file; a type given here is used in
        // its place.
        C<QComboBox>("ProxyTypeList")->setEditText(QString::fromStdString(combo));
        QTest::mouseClick(C<QPushButton>("ButtImport"), Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(ImportDialogTest, AListFileAddsItsEntriesAndShowsTheLastFailure) {
    const std::string file = install.File("list.txt");
    // Mixes both line endings and both forms that the export writes, along with damaged lines. Of
    // the eleven lines six become entries and three count as failed, so two count as neither.
    plat::WriteFileBytes(file, "socks5=127.0.0.1:1080:u:p:w\r\n"
                               "127.0.0.1:3128\r\n"
                               "h:\n"
                               "=h:1\n"
                               "socks4=\n"
                               "\r\n"
                               "h:abc\n" +
                                   std::string(2000, 'x') +
                                   "\n"
                                   "h:70000:user:hidden\n"
                                   "m.example:1755@MMS:u:p\n"
                                   "RTSP=r.example:554::\n");
    Open();
    // The dialog starts short and grows after an import with failures, to make room for the memo.
    EXPECT_EQ(Dialog().height(), dialogs::TImportProxyWin::kShortHeight);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Import(file);
    EXPECT_EQ(dialogs.BoxTexts().back(), "import proxy server success");
    // The box reports success, yet the dialog stays open because some lines failed and the user
    // should see them.
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(Dialog().height(), dialogs::TImportProxyWin::kTallHeight);
    EXPECT_EQ(C<QLabel>("ImportProxyLog")->text(), QStringLiteral("Import: 6, failed: 3"));
    // The memo holds one line, the last failure, and the password in it is replaced by stars:
    // hidden does not appear.
    EXPECT_EQ(C<QPlainTextEdit>("ImportMemo")->toPlainText(),
              QStringLiteral("failed: h:70000:user:********"));
    ASSERT_EQ(Rows().size(), 6u);
    // The line gives no name, so server and port together become the name.
    EXPECT_EQ(Model().index(0, 2).data().toString(), QStringLiteral("127.0.0.1:1080"));
    EXPECT_EQ(Model().index(0, 1).data().toString(), QStringLiteral("SOCKS5"));
    // The line has nothing after the colon, and port 80 is filled in.
    EXPECT_EQ(Model().index(2, 2).data().toString(), QStringLiteral("h:80"));
    EXPECT_EQ(Model().index(4, 1).data().toString(), QStringLiteral("MMS"));

    // Again: nothing new, success, and the dialog closes.
    const std::string clean = install.File("clean.txt");
    // Both lines repeat entries made above, since the second becomes h:80 again. A duplicate is
    // passed over without counting as a failure; otherwise the dialog would stay open.
    plat::WriteFileBytes(clean, "127.0.0.1:3128\r\nh:\r\n");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Import(clean);
    EXPECT_EQ(dialogs.BoxTexts().back(), "import proxy server success");
    EXPECT_EQ(Rows().size(), 6u);
    EXPECT_FALSE(Dialog().isVisible());
}

TEST_F(ImportDialogTest, TheComboTypeWinsAndAnUnknownOneIsCleared) {
    const std::string file = install.File("list.txt");
    plat::WriteFileBytes(file, "socks5=10.0.0.1:1080\n");
    Open();
    C<QComboBox>("ProxyTypeList")->setEditText(QStringLiteral("foo"));
    // Calls the handler for leaving the box directly; it clears a text that is not one of the
    // known types.
    Dialog().ProxyTypeListExit();
    EXPECT_EQ(C<QComboBox>("ProxyTypeList")->currentText(), QString());
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // The type is accepted in lower case and overrides the socks5 prefix of the line.
    Import(file, "ftp");
    ASSERT_EQ(g_ProxyInfo.Count(), 1);
    EXPECT_EQ(g_ProxyInfo.At(1).Type, PROXY_TYPE_FTP);
}

TEST_F(ImportDialogTest, AMissingNameOrFileOrAFolderIsSaid) {
    Open();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Import("");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Import(install.File("missing.txt"));
    // Added behind the open window, so it shows in the list only if the failing import fills the
    // list again.
    Add("kept", PROXY_TYPE_HTTP, 1);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // A folder exists, so it passes the test for a missing file and fails later, when it is read.
    Import(install.path());
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{"please input file name", "This file is not exist",
                                        "Import Proxy Server error"}));
    EXPECT_EQ(Rows().size(), 1u); // refilled all the same
}

TEST_F(ImportDialogTest, TheBrowseBoxOffersListsAndEveryFile) {
    Open();
    // No file name stands for a cancelled picker; here the filter it was opened with is what
    // counts.
    dialogs.AnswerOpenFile(std::nullopt);
    QTest::mouseClick(C<QToolButton>("ImportProxyFileBrowse"), Qt::LeftButton);
    EXPECT_EQ(dialogs.CallsOf(qtp::DialogKind::OpenFile).at(0).filter,
              "Kestrovane Data File(*.kvt)|*.kvt|all files(*.*)|*.*");
    Dialog().hide();
}

// --- the search dialog -----------------------------------------------------

class SearchDialogTest : public ProxyPageTest {
protected:
    dialogs::TSearchProxyWin& Dialog() { return SearchProxyDialog(); }
    template <class T> T* C(const char* name) {
        return Dialog().findChild<T*>(QString::fromLatin1(name));
    }
    std::vector<int32_t> Search(const std::string& text, bool name, bool server, bool port) {
        C<QLineEdit>("SearchProxyString")->setText(QString::fromStdString(text));
        // The boxes are set, not clicked, so nothing carries over from the search before.
        C<QCheckBox>("SearchProxyByName")->setChecked(name);
        C<QCheckBox>("SearchProxyByServer")->setChecked(server);
        C<QCheckBox>("SearchProxyByPort")->setChecked(port);
        QTest::mouseClick(C<QPushButton>("ButtSearch"), Qt::LeftButton);
        // These are table entry numbers, not rows of the result list.
        return Dialog().Results().Entries();
    }
};

TEST_F(SearchDialogTest, FindsByNameServerAndPortAndLeadsToThePageRow) {
    Add("Office", PROXY_TYPE_HTTP, 3128, "10.1.1.1");
    Add("home", PROXY_TYPE_SOCKS5, 1080, "office.example");
    Add("lab", PROXY_TYPE_FTP, 21, "10.1.1.2");
    const int32_t gone = Add("Office2", PROXY_TYPE_HTTP, 3128);
    g_ProxyInfo.At(gone).State = PROXY_STATE_DELETED;
    Window();
    Dialog().show();
    QApplication::processEvents();

    // Upper and lower case count: home is not found through its server because the name alone is
    // searched, and Office2 is left out because it is deleted.
    EXPECT_EQ(Search("Office", true, false, false), std::vector<int32_t>{1});
    // In lower case the name Office no longer matches, but the server office.example does, which
    // gives entry 2.
    EXPECT_EQ(Search("office", true, true, false), std::vector<int32_t>{2});
    EXPECT_EQ(Search("10.1.1", false, true, false), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(C<QLabel>("FindLog")->text(), QStringLiteral("Find: 2"));
    // Names and servers match on a part of the text, ports on the whole number: 312 does not find
    // 3128, while 21 finds the FTP entry.
    EXPECT_EQ(Search("312", false, false, true), std::vector<int32_t>{});
    EXPECT_EQ(Search("21", false, false, true), std::vector<int32_t>{3});
    EXPECT_EQ(Search("Office", false, false, false), std::vector<int32_t>{});
    EXPECT_EQ(C<QLabel>("FindLog")->text(), QStringLiteral("Have not found"));
    // Blanks alone count as no keyword, which gives a message of its own and not the one for an
    // empty result.
    Search("  ", true, false, false);
    EXPECT_EQ(C<QLabel>("FindLog")->text(), QStringLiteral("Please input search keywords"));

    // Two rows are selected on the page beforehand, so the test shows that the double click
    // replaces the selection.
    Select({0, 1});
    Search("10.1.1", false, true, false);
    // The result list has the same object name as the list on the page; the search starts at the
    // dialog and so finds its own.
    auto* results = C<QTreeView>("ProxyVST");
    // Row 1 of the results is entry 3, which is row 2 on the page, so a mix-up of the two row
    // numbers would be noticed.
    const QRect rect = results->visualRect(Dialog().Results().index(1, 2));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, rect.center());
    const QModelIndexList selected = List()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 2);
    Dialog().hide();
}

// --- the language lists and the pictures -----------------------------------

TEST_F(ProxyPageTest, TheDialogsLanguageListsMissNoControl) {
    Window();
    std::vector<QDialog*> shown = {&ProxyDialog(), &ImportProxyDialog(), &SearchProxyDialog()};
    for (QDialog* dialog : shown) {
        dialog->show();
        QApplication::processEvents();
        // The forms are looked up by object name, so renaming a dialog without its language list
        // makes this fail.
        const i18nqt::FormAudit audit = i18nqt::AuditForm(dialog->objectName().toStdString());
        EXPECT_TRUE(audit.applied) << dialog->objectName().toStdString();
        EXPECT_FALSE(audit.failed) << audit.failure;
        std::vector<std::string> unnamed = audit.not_assigned;
        // The expected lists below are in alphabetical order, so the names are sorted before the
        // comparison.
        std::sort(unnamed.begin(), unnamed.end());
        // The type radios show the type names, the same in every language;
        // the browse button shows "..."; the two logs are written by the
        // dialogs themselves.
        const std::string form = dialog->objectName().toStdString();
        const std::vector<std::string> expected =
            form == "ProxyWin" ? std::vector<std::string>{"ProxyType1", "ProxyType2", "ProxyType3",
                                                          "ProxyType4", "ProxyType5", "ProxyType6"}
            : form == "ImportProxyWin"
                ? std::vector<std::string>{"ImportProxyFileBrowse", "ImportProxyLog"}
                : std::vector<std::string>{"FindLog"};
        // Compared for equality: a new control without a text fails here, and so does a listed one
        // that has since been given a text.
        EXPECT_EQ(unnamed, expected) << form;
        EXPECT_EQ(qtp::LayoutFaults(dialog), std::vector<std::string>{}) << form;
        dialog->hide();
    }
}

TEST_F(ProxyPageTest, ProxyPageAndDialogsScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    // Starts at type 1, so entry number and type agree, and entry 3 below is the HTTP one.
    for (int32_t type = PROXY_TYPE_SOCKS4; type <= PROXY_TYPE_RTSP; ++type) {
        const int32_t n = Add("proxy-" + std::to_string(type), type, 1000 + type,
                              "10.0.0." + std::to_string(type));
        KVProxyInfo& p = g_ProxyInfo.At(n);
        // Gives the states 1, 2, 3, 4, 0 and 1, so five different states appear in the picture.
        p.State = type % 5;
        if (type == PROXY_TYPE_SOCKS5) {
            p.Authorization = 1;
            p.User = "alice";
            p.Password = "secret";
        }
    }
    g_ProxyInfo.At(3).HttpDefault = 1;
    g_ProxyInfo.At(4).FtpDefault = 1;
    g_ProxyInfo.At(5).MmsDefault = 1;
    g_ProxyInfo.At(6).RtspDefault = 1;
    g_ProxyInfo.At(1).UsedInMultiProxy = 1;
    Window();
    FillProxyTree(0);
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(&Window(), "proxy_page").empty());

    dialogs::TProxyWin& proxy = ProxyDialog();
    // Mode and entry are set while the dialog is hidden, because it reads them when it is shown.
    proxy.ProxyWinMode = 0;
    proxy.ProxyWinEntry = 0;
    EXPECT_FALSE(qtp::SaveScreenshot(&proxy, "proxy_win_add_socks4").empty());
    proxy.hide();
    proxy.ProxyWinMode = 1;
    // Entry 2 is the SOCKS5 one with a login, so the picture shows the login fields filled in.
    proxy.ProxyWinEntry = 2;
    EXPECT_FALSE(qtp::SaveScreenshot(&proxy, "proxy_win_edit_socks5").empty());
    proxy.hide();

    dialogs::TImportProxyWin& import = ImportProxyDialog();
    EXPECT_FALSE(qtp::SaveScreenshot(&import, "import_proxy_win_150").empty());
    const std::string file = install.File("list.txt");
    // The second line has a port that is no number. Its failure makes the dialog grow, which the
    // second picture is meant to show.
    plat::WriteFileBytes(file, "10.9.9.9:3128\nh:abc\n");
    import.findChild<QLineEdit*>(QStringLiteral("ImportProxyFile"))
        ->setText(QString::fromStdString(file));
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    import.ButtImportClick();
    EXPECT_FALSE(qtp::SaveScreenshot(&import, "import_proxy_win_392").empty());
    import.hide();

    dialogs::TSearchProxyWin& search = SearchProxyDialog();
    search.show();
    QApplication::processEvents();
    search.findChild<QLineEdit*>(QStringLiteral("SearchProxyString"))
        ->setText(QStringLiteral("10.0.0"));
    search.findChild<QCheckBox*>(QStringLiteral("SearchProxyByServer"))->setChecked(true);
    search.ButtSearchClick();
    EXPECT_FALSE(qtp::SaveScreenshot(&search, "search_proxy_win").empty());
    search.hide();
}

} // namespace
} // namespace kv::ui
