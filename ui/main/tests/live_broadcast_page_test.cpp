// The Live Broadcast page in the real window: the broadcast tree, its
// selection and the commands of its tool buttons and menus, with scripted
// message boxes and file dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "core/core_lock.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/screenshot.h"
#include "ui/detail/base_info.h"
#include "ui/detail/block_map_refresh.h"
#include "ui/detail/block_map_view.h"
#include "ui/detail/stat_timer.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/main/function_pages.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"
#include "ui/pages/live_broadcast/live_broadcast_tree_model.h"
#include "ui/tasks/task_list_cells.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {
namespace {

using qtp::DialogKind;
using qtp::MsgResult;

// Runs the page in a real window over a small table, a group with two channels, and checks the
// table, the globals, the lists and the texts of the message boxes. Selecting a tree node sets
// g_SelectedLBKey and fills the recordings list with the tasks of that channel; selecting a
// recording then sets g_SelectedLBTask and decides the tabs and the pane below. Table and tree are
// separate, so added entries need RefillTree before they have nodes. Answers to message boxes and
// file dialogs are queued before the command that asks. The drop tests build on the same fixture
// with mouse and drag events.
class LiveBroadcastPageTest : public test::TaskListTest {
protected:
    LiveBroadcastPageTest() {
        window->Control<QToolButton>("KVFunctionLiveBroadcast")->click();
        // The three entries follow the ten built-in ones, so they take indexes 11, 12 and 13.
        // Other tests count on music_ being the last.
        group_ = Add(LB_KIND_GROUP, LB_ID_LIVE_BROADCAST, "Radio", "");
        news_ = Add(LB_KIND_CHANNEL, IdOf(group_), "News", "mms://127.0.0.1:1/news");
        music_ = Add(LB_KIND_CHANNEL, IdOf(group_), "Music", "rtsp://127.0.0.1:1/music.rm");
        // Add() writes to the table alone; without the refill NodeOf() would find none of the
        // three.
        Page().RefillTree();
        QApplication::processEvents();
    }
    // Takes the parent's ID but returns the new entry's table index, so a parent made here goes
    // through IdOf() first.
    static int32_t Add(uint8_t kind, int32_t parent, const std::string& name,
                       const std::string& location) {
        TLiveBroadcaseInfo e;
        e.Kind = kind;
        e.ParentID = parent;
        e.Name = name;
        e.Location = location;
        return AppendBroadcastEntry(e);
    }
    static int32_t IdOf(int32_t index) { return g_LiveBroadcastInfo.At(index).ID; }
    static TLiveBroadcaseInfo& Entry(int32_t index) { return g_LiveBroadcastInfo.At(index); }
    LiveBroadcastPage& Page() { return *LiveBroadcastPageOf(); }
    QTreeView* Tree() { return window->Control<QTreeView>("LiveBroadcaseVST"); }
    QToolButton* Button(const char* name) { return window->Control<QToolButton>(name); }
    QAction* Action(const char* name) { return window->Control<QAction>(name); }
    TaskList& Records() { return *TaskListOf(TaskListKind::Recordings); }
    // A null node ends this helper, not the calling test. The events are processed so that the
    // lists and tabs have settled before the checks.
    void Select(const BroadcastNode* node) {
        ASSERT_NE(node, nullptr);
        Page().SelectOnly(node);
        QApplication::processEvents();
    }
    // A favorite's copy carries the same index as its original, so copies are passed over. Null
    // when the entry has no node in the tree yet.
    const BroadcastNode* NodeOf(int32_t index) {
        const BroadcastNode* found = nullptr;
        Page().Model().Tree().Walk([&](const BroadcastNode& n) {
            if (n.Index == index && !n.Copy)
                found = &n;
            // False ends the walk once the node is found.
            return found == nullptr;
        });
        return found;
    }
    // Task numbers of the recordings list's top rows, in the order shown.
    std::vector<int32_t> RecordRows() {
        std::vector<int32_t> rows;
        for (const auto& row : Records().Model().TopRows())
            rows.push_back(row->Task);
        return rows;
    }
    // The category "!" plus the channel's ID is what ties a task to its channel. The task count
    // keeps the addresses apart: with two tasks present the next file is r3.asf. The shown list is
    // not refilled, so tests add recordings before they select the channel.
    int32_t Recording(int32_t index, int32_t status) {
        return AddTask("mms://127.0.0.1:1/r" + std::to_string(g_TaskQuan + 1) + ".asf",
                       [&](DownTaskInfo& t) {
                           t.Category = "!" + std::to_string(IdOf(index));
                           t.TaskStatus = status;
                       });
    }

    int32_t group_ = 0;
    int32_t news_ = 0;
    int32_t music_ = 0;
};

TEST_F(LiveBroadcastPageTest, TheTreeShowsTheTableWithNineColumnsAndHints) {
    auto& model = Page().Model();
    EXPECT_EQ(model.columnCount(), 9);
    const QModelIndex news = model.IndexOf(NodeOf(news_));
    ASSERT_TRUE(news.isValid());
    EXPECT_EQ(news.data().toString(), "News");
    // The last column holds a number for a channel, even when it is zero, and stays empty for a
    // group.
    EXPECT_EQ(news.siblingAtColumn(8).data().toString(), "0");
    EXPECT_EQ(model.IndexOf(NodeOf(group_), 8).data().toString(), "");
    // The hint keeps its Memo line when the memo is empty.
    EXPECT_EQ(news.data(Qt::ToolTipRole).toString().toStdString(),
              "Name: News\nMemo: \nURL: mms://127.0.0.1:1/news");
    EXPECT_EQ(BroadcastTreeImage(news_), kLBImageChannel);
    // The image is worked out from the entry's State at each call, so no refill is needed between
    // the change and the check.
    Entry(news_).State = LB_STATE_RECORDING;
    EXPECT_EQ(BroadcastTreeImage(news_), kLBImageRecording);
    EXPECT_EQ(BroadcastTreeImage(group_), kLBImageGroup);
    // 3725 = 1 * 3600 + 2 * 60 + 5, and the parts are written without leading zeros.
    EXPECT_EQ(HoursMinutesSeconds(3725), "1:2:5");
}

TEST_F(LiveBroadcastPageTest, SelectionDrivesTheDeleteButtonAndTheGotoItem) {
    Select(Page().Model().Tree().Roots().front().get()); // Favorite Broadcasts
    EXPECT_FALSE(Button("TButDeleteLive")->isEnabled());
    EXPECT_TRUE(RecordRows().empty());

    // Added before the channel is selected, so that the selection finds it when it fills the list.
    Recording(news_, TASK_STATUS_STOPPED);
    Select(NodeOf(news_));
    EXPECT_TRUE(Button("TButDeleteLive")->isEnabled());
    EXPECT_EQ(g_SelectedLBKey, "!" + std::to_string(IdOf(news_)));
    EXPECT_EQ(RecordRows().size(), 1u);
    // The selected node is the original, so there is nowhere to go to; the item becomes available
    // on a copy.
    EXPECT_FALSE(Action("PMenuGotoLiveBroadcastNode")->isEnabled());

    // Adding a favorite shows a message box, whose answer has to be waiting.
    dialogs.AnswerBox(MsgResult::Ok);
    Action("PMAddtoFavoriteBroadcasts")->trigger();
    // at(0) throws when no copy was made, which fails the test instead of reading past the end.
    const BroadcastNode* copy = Page().Model().Tree().Roots().front()->Children.at(0).get();
    Select(copy);
    EXPECT_TRUE(Action("PMenuGotoLiveBroadcastNode")->isEnabled());
    // From the copy the command leads back to the original: one node selected, and not a copy.
    Action("PMenuGotoLiveBroadcastNode")->trigger();
    ASSERT_EQ(Page().SelectedNodes().size(), 1u);
    EXPECT_FALSE(Page().SelectedNodes().front()->Copy);
}

// What the notification window's double click on a recording's notice asks
// for: the entry's node selected and the page in front, found or not.
TEST_F(LiveBroadcastPageTest, ShowingAnEntrysNodeBringsThePageToTheFront) {
    auto* pages = window->Control<QStackedWidget>("FunctionPages");
    // 0 is no entry's index: the page still comes to the front, and the earlier selection stays on
    // the News channel.
    for (const int32_t index : {music_, 0}) {
        SCOPED_TRACE(index);
        // Leaves the page first; otherwise its coming to the front could not be told from its
        // having been there already.
        window->Control<QToolButton>("KVFunctionDownload")->click();
        ASSERT_EQ(g_CurrentView, VIEW_DOWNLOADS);
        Select(NodeOf(news_));
        ui::Openers().ShowBroadcastNode(index);
        QApplication::processEvents();
        EXPECT_EQ(g_CurrentView, VIEW_LIVE_BROADCAST);
        EXPECT_EQ(pages->currentWidget(), window->Control<QWidget>("LiveBroadcastPanel"));
        ASSERT_EQ(Page().SelectedNodes().size(), 1u);
        EXPECT_EQ(Page().SelectedNodes().front()->Index, index != 0 ? index : news_);
    }
}

TEST_F(LiveBroadcastPageTest, RefusalsAndConfirmations) {
    // Index 1 is the built-in Live Broadcast node.
    Select(NodeOf(1));
    // Enabled by hand so that the click reaches the command's own refusal, whatever state the
    // selection gave the button.
    Button("TButDeleteLive")->setEnabled(true);
    dialogs.AnswerBox(MsgResult::Ok);
    Button("TButDeleteLive")->click();
    EXPECT_EQ(dialogs.BoxTexts().back(), "Can not deleted the Group");

    const int32_t running = Recording(news_, TASK_STATUS_DOWNLOADING);
    {
        // The running list is shared with other threads and is changed under the task lock. The
        // block ends before the command is triggered, so the lock is not held while the command
        // runs.
        CoreLockGuard lock(g_TaskLock);
        g_LBRunningTasks.Add(running);
        g_LBRunningQuan = 1;
    }
    dialogs.AnswerBox(MsgResult::Ok);
    Action("PMLB_ClearAllLB")->trigger();
    EXPECT_EQ(dialogs.BoxTexts().back(), "1 live broadcast are recording, can not clear!");
    // music_ is the highest index, so an equal count means that no entry was removed.
    EXPECT_EQ(g_LiveBroadcastInfo.Count(), music_);
}

TEST_F(LiveBroadcastPageTest, StartWithManualStartAddsAStoppedRecordingThatResumeQueues) {
    // With 0 a new recording is not started: it is expected as stopped until the resume button
    // queues it.
    RButDefaultDown = 0;
    // The folder ends in a slash, ready for a file name to be appended.
    DefaultDownToPath = install.path() + "/";
    Select(NodeOf(news_));
    Button("TButtStartRecord")->click();
    QApplication::processEvents();
    ASSERT_EQ(RecordRows().size(), 1u);
    const int32_t task = RecordRows().front();
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);
    // Starting one recording raises both of the channel's counters.
    EXPECT_EQ(Entry(news_).RecordQuan, 1);
    EXPECT_EQ(Entry(news_).RecordQuan2, 1);

    // Resume works on the selected rows, and the start did not have to select the new one.
    Records().SelectRow(Records().Model().FindTask(task), true);
    Button("TButtLBResume")->click();
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_QUEUED);
    // Taken after the click, for reading the queue, and held to the end of the test. The recording
    // is the only one queued, so it stands at position 0.
    CoreLockGuard lock(g_TaskLock);
    EXPECT_EQ(g_LBTaskQueue.IndexOf(task), 0);
}

TEST_F(LiveBroadcastPageTest, DeletingRecordingsRemovesTheStoppedOnesRowsOnly) {
    const int32_t running = Recording(news_, TASK_STATUS_DOWNLOADING);
    const int32_t stopped = Recording(news_, TASK_STATUS_STOPPED);
    Select(NodeOf(news_));
    ASSERT_EQ(RecordRows().size(), 2u);
    // SelectRow() adds to the selection, so after the next line both recordings are selected and
    // the deletion has to tell them apart by status.
    Records().SelectRow(Records().Model().FindTask(running), true);
    Records().SelectRow(Records().Model().FindTask(stopped), true);
    dialogs.AnswerBox(MsgResult::Yes);
    Button("TButtDeleteRecordedFile")->click();
    EXPECT_EQ(RecordRows(), std::vector<int32_t>{running});
    // The deleted recording keeps its place in the task table and is marked there; what goes away
    // is its row.
    EXPECT_EQ(g_DownTaskInfo.At(stopped).TaskStatus, TASK_STATUS_DELETED);
}

TEST_F(LiveBroadcastPageTest, ExportShowsTheCountTheFailureAndKeepsAFileOnNo) {
    const std::string file = install.File("pack.lbd");
    // The export asks for a file first and then reports in a box, so both answers are queued.
    dialogs.AnswerSaveFile(file);
    dialogs.AnswerBox(MsgResult::Ok);
    Button("DownButExportLBData")->click();
    // The count is the group and its two channels; the built-in entries are left out.
    EXPECT_EQ(dialogs.BoxTexts().back(), "Export live broadcast data success, count: 3");
    ASSERT_TRUE(plat::FileExists(file));

    { std::ofstream(file, std::ios::trunc) << "kept"; }
    // The file exists by now, so the box is a question about replacing it. After No the text
    // written above must still be there.
    dialogs.AnswerSaveFile(file);
    dialogs.AnswerBox(MsgResult::No);
    Button("DownButExportLBData")->click();
    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    EXPECT_EQ(kept.str(), "kept");

    // The folders in this path do not exist, so the file cannot be created and the export has to
    // report failure.
    dialogs.AnswerSaveFile(install.path() + "/missing/folder/pack.lbd");
    dialogs.AnswerBox(MsgResult::Ok);
    Button("DownButExportLBData")->click();
    EXPECT_EQ(dialogs.BoxTexts().back(), "Error occured, Export live broadcast data failed");
}

TEST_F(LiveBroadcastPageTest, PlayersTakeTheLocationAsOneArgument) {
    const std::string out = install.File("args.txt");
    const std::string stub = install.File("player.sh");
    {
        // The script must be closed before it is run: until then its text may not be on disk, and
        // Linux can refuse to execute a file that is open for writing. The quoted "$@" prints each
        // argument on a line of its own, so a location split at its space would show as two lines.
        std::ofstream script(stub);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
    }
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    Mmsplayerprogram = stub;
    // A space at either end, and a space and a quotation mark inside: the outer ones are trimmed,
    // the inner characters reach the player unchanged.
    Entry(news_).Location = " mms://127.0.0.1:1/a b\"c ";
    Select(NodeOf(news_));
    Action("PMenuLBWindowsMediaPlayer")->trigger();
    // The player is a separate process, so its output is polled for, up to 200 * 10 ms = 2
    // seconds.
    for (int i = 0; i < 200 && !plat::FileExists(out); ++i)
        QTest::qWait(10);
    // The shell creates the output file before it writes to it, so existence alone does not mean
    // the text is complete.
    QTest::qWait(50);
    std::stringstream args;
    args << std::ifstream(out).rdbuf();
    EXPECT_EQ(args.str(), "mms://127.0.0.1:1/a b\"c\n");
    EXPECT_EQ(Entry(news_).Playing, 1);

    // A scheme the player command does not accept brings up a message box.
    Entry(news_).Location = "gopher://127.0.0.1/x";
    dialogs.AnswerBox(MsgResult::Ok);
    Action("PMenuLBWindowsMediaPlayer")->trigger();
    EXPECT_EQ(dialogs.BoxTexts().back(), "the live broadcast play location is incorrect");

    Realplayerprogram.clear();
    // The captions are made from the program settings, which were changed here directly, so they
    // are renewed by hand. With no program set, a text takes the place of the path.
    Page().CaptionPlayers();
    EXPECT_EQ(Action("PMenuLBWindowsMediaPlayer")->text().toStdString(),
              Text(TextId::KV20String11) + "(" + stub + ")");
    EXPECT_EQ(Action("PMenuLBRealPlayer")->text().toStdString(),
              Text(TextId::KV20String17) + "(" + Text(TextId::KV20String40) + ")");
    // Without a program the command asks a question instead of playing; No ends it there.
    dialogs.AnswerBox(MsgResult::No);
    Action("PMenuLBRealPlayer")->trigger();
    EXPECT_EQ(dialogs.BoxTexts().back(), Text(TextId::KV20String39));
}

// The players are items of the tree's menu, under "Open with program": the
// menu's opening captions them and each plays the selected channel.
TEST_F(LiveBroadcastPageTest, TheTreeMenusPlayerItemsAreCaptionedAndPlay) {
    auto* menu = window->Control<QMenu>("PMLiveBroadcast");
    ASSERT_NE(menu, nullptr);
    auto* players = menu->findChild<QMenu*>(QStringLiteral("PMOpenwithprogram"));
    ASSERT_NE(players, nullptr);
    Mmsplayerprogram.clear();
    Realplayerprogram.clear();
    Select(NodeOf(news_));
    // Emitted by hand, because opening the menu for real would wait for input. The captions are
    // made at this signal.
    emit menu->aboutToShow();
    for (const auto& [name, player] : {std::pair{"PMenuLBWindowsMediaPlayer", TextId::KV20String11},
                                       std::pair{"PMenuLBRealPlayer", TextId::KV20String17}}) {
        SCOPED_TRACE(name);
        auto* item = players->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text().toStdString(),
                  Text(player) + "(" + Text(TextId::KV20String40) + ")");
        // Clears the previous player's box, so that the comparison below proves exactly one
        // question per item.
        dialogs.ClearCalls();
        dialogs.AnswerBox(MsgResult::No);
        item->trigger();
        EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{Text(TextId::KV20String39)});
    }
}

TEST_F(LiveBroadcastPageTest, ARecordingsTabsFollowItsStatusAndTheInfoTabListsItsRows) {
    const int32_t finished = Recording(news_, TASK_STATUS_FINISHED);
    const int32_t stopped = Recording(news_, TASK_STATUS_STOPPED);
    // Both get two connections, so a difference in the tabs comes from the status alone.
    g_DownTaskInfo.At(finished).ZibsQuan = 2;
    g_DownTaskInfo.At(stopped).ZibsQuan = 2;
    g_DownTaskInfo.At(stopped).TimeElapsed = 3725;
    Select(NodeOf(news_));
    auto* tabs = window->Control<QTabBar>("LBTabSet");
    auto* panes = window->Control<QStackedWidget>("LBDetailPanes");
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(panes->currentWidget()->objectName(), "LBEmptyPanel");

    Records().SelectRow(Records().Model().FindTask(finished), true);
    QApplication::processEvents();
    // A finished recording has Block and Info and no connection tabs, although its task counts two
    // connections.
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Block");
    EXPECT_EQ(tabs->tabText(1), "Info");
    EXPECT_EQ(g_SelectedLBTask, finished);
    EXPECT_EQ(panes->currentWidget()->objectName(), "LBDispBlockArea");

    // Without this the next SelectRow() would leave two rows selected, and for two rows no tabs
    // are shown.
    Records().ClearSelection();
    Records().SelectRow(Records().Model().FindTask(stopped), true);
    QApplication::processEvents();
    // Block, Info and one tab for each of the two connections.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(3), "KV - 2");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(g_LBDetailView, LB_DETAIL_INFO);
    EXPECT_EQ(panes->currentWidget()->objectName(), "LBBaseInfoVST");
    const QAbstractItemModel* info = window->Control<QTreeView>("LBBaseInfoVST")->model();
    ASSERT_EQ(info->rowCount(), 12);
    EXPECT_EQ(info->index(4, 0).data().toString(), "Packets");
    EXPECT_EQ(info->index(8, 1).data().toString(), "1:2:5");
    // Connection tabs start at index 2 and connections at 1, so tab 3 is connection 2.
    tabs->setCurrentIndex(3);
    EXPECT_EQ(g_LBDetailView, LB_DETAIL_LOG);
    EXPECT_EQ(g_SelectedLBConnection, 2);

    Records().SelectRow(Records().Model().FindTask(finished), true); // two rows
    QApplication::processEvents();
    // Two selected recordings count as none: the tabs go, and the task and the view are reset.
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(g_SelectedLBTask, 0);
    EXPECT_EQ(g_LBDetailView, LB_DETAIL_NONE);
}

TEST_F(LiveBroadcastPageTest, TheStatisticsTickRefreshesTheShownInfoAndBlockMap) {
    const int32_t task = Recording(news_, TASK_STATUS_DOWNLOADING);
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.ProtocolType = URL_PROTO_MMS;
    // 200 packets in all and 40 received leave 160; the checks below follow these numbers as the
    // received count moves.
    t.EditStream().MmsPacketCount = 200;
    t.EditStream().MmsPacketSize = 1000;
    t.RecvPackets = 40;
    {
        // The block releases the task lock before the tick is called. The recording is entered as
        // running, as it would be during a real one.
        CoreLockGuard guard(g_TaskLock);
        g_LBRunningTasks.Add(task);
        ++g_LBRunningQuan;
    }
    Select(NodeOf(news_));
    Records().SelectRow(Records().Model().FindTask(task), true);
    QApplication::processEvents();
    auto* tabs = window->Control<QTabBar>("LBTabSet");

    // The block map is drawn by the tick, not only by the recording's threads.
    BlockMapArea* map = LiveBroadcastBlockMap();
    ASSERT_NE(map, nullptr);
    // The image is copied while blank. QImage shares its pixels until one side is painted, so
    // later drawing on the map leaves this copy as it is.
    map->Blank();
    const QImage blank = map->Image();
    // The timer's handler is called directly, so the test waits for no interval.
    StatTimerTimer();
    QApplication::processEvents();
    EXPECT_NE(map->Image(), blank);

    tabs->setCurrentIndex(1);
    // Behind the information list the map is left alone.
    map->Blank();
    // Even with a refresh asked for, the map must stay blank while another pane covers it.
    g_BlockMapRefreshRequested = 1;
    RefreshBlockMap();
    EXPECT_EQ(map->Image(), blank);
    const QAbstractItemModel* info = window->Control<QTreeView>("LBBaseInfoVST")->model();
    EXPECT_EQ(info->index(kRowReceived, 1).data().toString(), "40");
    // The task alone changes here; the new figures can reach the list only through the tick. Left
    // is 200 - 75 = 125.
    t.RecvPackets = 75;
    StatTimerTimer();
    EXPECT_EQ(info->index(kRowReceived, 1).data().toString(), "75");
    EXPECT_EQ(info->index(kRowLeft, 1).data().toString(), "125");
}

TEST_F(LiveBroadcastPageTest, TheTogglesWriteKvIniOnlyWhenItExists) {
    const std::string ini = install.File("kv.ini");
    plat::DeleteFile(ini);
    const int32_t before = DispRecordedFilesMemo;
    // The setting changes in memory, but a missing kv.ini is not created for it.
    Button("TButCheckLBMemo")->click();
    EXPECT_NE(DispRecordedFilesMemo, before);
    EXPECT_FALSE(plat::FileExists(ini));

    { std::ofstream(ini) << "[Display]\n"; }
    Action("MM_TriggerBroadcastList")->trigger();
    // Compared with the setting as it stands after the toggle, so the test holds for either
    // starting value.
    EXPECT_EQ(plat::TIniFile(ini).ReadString("Display", "DispBroadcastList", ""),
              DispBroadcastList != 0 ? "1" : "0");
    EXPECT_EQ(window->Control<QWidget>("LiveBroadcastVSTPanel")->isVisible(),
              DispBroadcastList != 0);
}

TEST_F(LiveBroadcastPageTest, UnderAChannelsKeyTheDownloadsListShowsItsRecordings) {
    const int32_t task = Recording(news_, TASK_STATUS_FINISHED);
    // The list shows the last part of the local path, split at the backslash, and not FileName,
    // which differs on purpose.
    g_DownTaskInfo.At(task).LocalFile = "c:\\rec\\news.asf";
    g_DownTaskInfo.At(task).FileName = "other.asf";
    // Both values are set so that the empty column 9 below is the layout's doing and not a lack of
    // data.
    g_DownTaskInfo.At(task).RetryCount = 3;
    g_DownTaskInfo.At(task).ContinueState = 1;
    Fill("!" + std::to_string(IdOf(news_)));
    ASSERT_EQ(TopRows(), std::vector<int32_t>{task});
    const QAbstractItemModel* model = &Downloads().Model();
    EXPECT_EQ(model->index(0, 1).data().toString(), "news.asf");
    EXPECT_EQ(model->index(0, 9).data().toString(), "");
    EXPECT_EQ(model->index(0, 12).data().toString().toStdString(), g_DownTaskInfo.At(task).Url);
    EXPECT_EQ(Downloads().LayoutKind(), ColumnListKind::Recordings);

    // the recordings list draws nothing while no channel is chosen
    g_SelectedLBKey.clear();
    // The row is put in by hand, so it exists although no key is set; the missing text then comes
    // from the empty key, and setting the key again brings it back with no refill.
    Records().Model().Clear();
    Records().Model().AddRow(nullptr, task);
    EXPECT_FALSE(Records().Model().index(0, 1).data().isValid());
    g_SelectedLBKey = "!" + std::to_string(IdOf(news_));
    EXPECT_EQ(Records().Model().index(0, 1).data().toString(), "news.asf");
}

TEST_F(LiveBroadcastPageTest, ADownloadBecomesANewChannelWithItsHostAndUrl) {
    // The address has a port, which the proposed name leaves out while the proposed location keeps
    // it.
    const int32_t task = AddTask("mms://radio.example:1755/live.asf", [](DownTaskInfo& t) {
        t.TaskStatus = TASK_STATUS_FINISHED;
        t.FinishRate = 100;
    });
    // The Downloads page goes in front first, so the switch to the Live Broadcast page can be seen
    // at the end.
    window->Control<QToolButton>("KVFunctionDownload")->click();
    Fill("DOWNLOADED");
    ASSERT_NE(Downloads().Model().FindTask(task), nullptr);
    Downloads().SelectRow(Downloads().Model().FindTask(task), true);
    bool shown = false;
    test::WhenModalShows("LiveBroadcaseInfowin", [&shown](QWidget* dialog) {
        shown = true;
        EXPECT_EQ(dialog->findChild<QLineEdit*>("LiveBroadcaseName")->text(), "radio.example");
        EXPECT_EQ(dialog->findChild<QLineEdit*>("LiveBroadcaseLocation")->text(),
                  "mms://radio.example:1755/live.asf");
        // Closed without adding a channel; the command shows the Live Broadcast page all the same.
        dialog->findChild<QPushButton*>("ButtClose")->click();
    });
    Action("PMAddtoLiveBroadcastmanager")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(window->Control<QWidget>("LiveBroadcastPanel")->isVisible());
}

TEST_F(LiveBroadcastPageTest, ThePackPageFollowsTheSystemLocaleAndKvIni) {
    struct Case {
        uint8_t locale;
        const char* ini;
        const char* page;
    };
    const char* both = "[WebPages]\nBroadcastPackPage=http://127.0.0.1/en\n"
                       "BroadcastPackPageChinese=http://127.0.0.1/cn\n";
    // A null ini means no kv.ini, which leaves the built-in pages. Locale 1 takes the Chinese
    // page; 0 and 2 take the other one.
    const Case cases[] = {
        {0, nullptr, "http://www.kestrovane.com/radio.htm"},
        {1, nullptr, "http://www.kestrovane.com/cn/radio.htm"},
        {2, nullptr, "http://www.kestrovane.com/radio.htm"}, // traditional Chinese
        {0, both, "http://127.0.0.1/en"},
        {1, both, "http://127.0.0.1/cn"},
    };
    // The language in use plays no part.
    const std::string language = g_LanguageName;
    // Set to one value for all the cases, including those that expect the other page, so a choice
    // made by language would fail them.
    g_LanguageName = "kvchs";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        g_LocaleLanguage = c.locale;
        // Each case starts without the file, or the pages written for an earlier one could answer
        // for it.
        plat::DeleteFile(install.File("kv.ini"));
        if (c.ini != nullptr)
            plat::WriteFileBytes(install.File("kv.ini"), c.ini);
        Button("DownButGetRadioData")->click();
        // The calls pile up over the cases, so the last one belongs to this click.
        const auto pages = dialogs.CallsOf(DialogKind::OpenWebAddress);
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back().text, c.page);
    }
    // These globals outlive the test and are put back for the ones that follow.
    g_LocaleLanguage = 0;
    g_LanguageName = language;
}

// Notes the gauge and whether the task lock was free while it moved.
class GaugeOpeners : public test::RecordingOpeners {
public:
    void SetProgress(int32_t percent) override {
        // Tried from another thread, because a lock may let the thread that owns it enter again.
        // launch::async makes sure there is such a thread, and get() waits for its answer before
        // the gauge goes on.
        const bool lockFree = std::async(std::launch::async, [] {
                                  if (!g_TaskLock.TryEnter())
                                      return false;
                                  // Released on the thread that entered it, or the clearing would
                                  // be blocked by its own check.
                                  g_TaskLock.Leave();
                                  return true;
                              }).get();
        // A held lock adds " locked" to the entry, so the exact comparison in the test fails.
        Calls.push_back("SetProgress " + std::to_string(percent) + (lockFree ? "" : " locked"));
    }
};

// The command is run twice, refused and then confirmed. For the gauge, entry 11 gives 10 / 12 =
// 83.3 and entry 12 gives 11 / 12 = 91.7, cut to 83 and 91.
TEST_F(LiveBroadcastPageTest, ClearAllShowsTheWaitBoxWhileItMarksTheRecordings) {
    const int32_t stopped = Recording(music_, TASK_STATUS_STOPPED);
    GaugeOpeners gauge;
    dialogs.AnswerBox(MsgResult::No);
    Action("PMLB_ClearAllLB")->trigger();
    // After No not even the progress box is opened.
    EXPECT_TRUE(gauge.Calls.empty());

    dialogs.AnswerBox(MsgResult::Yes);
    Action("PMLB_ClearAllLB")->trigger();
    EXPECT_EQ(dialogs.BoxTexts().back(), Text(TextId::KV50String25));
    // entries 11 to 13 of 13: the whole part of (index - 1) / 12 * 100
    EXPECT_EQ(gauge.Calls,
              (std::vector<std::string>{"ShowProgressBox", "SetProgress 83", "SetProgress 91",
                                        "SetProgress 100", "CloseProgressBox"}));
    EXPECT_EQ(g_DownTaskInfo.At(stopped).TaskStatus, TASK_STATUS_DELETED);
    // The group and the channels are gone from the table, and the built-in entries remain.
    EXPECT_EQ(g_LiveBroadcastInfo.Count(), LB_ID_LAST_BUILT_IN);
    EXPECT_EQ(Page().Model().Tree().NodeCount(), 2); // Favorite Broadcasts, Live Broadcast
}

// Whether every pixel of the rows from `top` down is white.
bool WhiteFrom(const QImage& image, int top) {
    // A start above the image is moved to its first row. A start at or below its end leaves
    // nothing to look at and counts as white.
    for (int y = std::max(0, top); y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

TEST_F(LiveBroadcastPageTest, TheBlockMapScrollsByRowsAndBlanksOnAScrollOrAResize) {
    const int32_t live = Recording(news_, TASK_STATUS_DOWNLOADING);
    DownTaskInfo& t = g_DownTaskInfo.At(live);
    t.LocalFile = "/nonexistent/news.asf";
    t.ZibsQuan = 1;
    t.ProtocolType = URL_PROTO_MMS;
    t.LiveStream = 1;
    // 20000 packets of 1000 bytes, at 4096 bytes a block, make a map of several thousand cells,
    // meant to be longer than the area so that it can scroll.
    t.RecvPackets = 20000;
    t.EditStream().MmsPacketSize = 1000;
    BlockSize = 4096;
    SimpleDisplay = 0;
    BlockCellWidth = 10;
    BlockCellHeight = 10;
    Select(NodeOf(news_));
    Records().SelectRow(Records().Model().FindTask(live), true);
    QApplication::processEvents();
    auto* area = window->Control<BlockMapArea>("LBDispBlockArea");
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->isVisible());
    g_BlockMapRefreshRequested = 1;
    RefreshBlockMap();
    const QImage& map = area->Image();
    // the paint box is the area's width less the scroll bar's and 5 pixels
    EXPECT_EQ(map.width(), area->width() - area->ScrollBar()->width() - 5);
    // Whole cells of 10 pixels; what is left at the right edge holds no column.
    const int columns = map.width() / 10;
    // 20000000 / 4096 + 1 = 4883 blocks, and adding columns - 1 rounds the rows up. With 50
    // columns that is (4883 + 49) / 50 = 98 rows.
    const int rows = (20000 * 1000 / 4096 + 1 + columns - 1) / columns;
    ASSERT_GT(rows * 10, map.height()) << "the map must be longer than the area";
    // The scroll bar's value is the number of the top row, counted from 1, so its maximum is the
    // row count.
    EXPECT_EQ(area->ScrollBar()->minimum(), 1);
    EXPECT_EQ(area->ScrollBar()->maximum(), rows);
    // Some colour in the bottom 10 pixels shows that the map fills the area before any scrolling.
    EXPECT_FALSE(WhiteFrom(map, map.height() - 10));

    // Down to the last row: the map blanks, and the next refresh shows that
    // row at the top with nothing under it.
    area->ScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    // Row n at the top moves the map up by (n - 1) * 10 pixels. The last of 98 rows gives 10 - 980
    // = -970.
    EXPECT_EQ(area->Frame().Top, 10 - 10 * rows);
    EXPECT_TRUE(WhiteFrom(area->Image(), 0));
    RefreshBlockMap();
    EXPECT_FALSE(WhiteFrom(area->Image(), 0));
    // The last row takes up the first 10 pixels, and below it there is nothing to draw.
    EXPECT_TRUE(WhiteFrom(area->Image(), 10));
    // One step back shows the last two rows, so the colour reaches below pixel 10 and ends by
    // pixel 20.
    area->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    RefreshBlockMap();
    EXPECT_FALSE(WhiteFrom(area->Image(), 10));
    EXPECT_TRUE(WhiteFrom(area->Image(), 20));

    // A wider window widens the area: the paint box follows, white.
    const int before = area->width();
    window->resize(window->width() + 200, window->height());
    // The new size reaches the area through layout and resize events, which have to be delivered
    // before it is measured.
    QApplication::processEvents();
    ASSERT_GT(area->width(), before);
    EXPECT_EQ(area->Image().width(), area->width() - area->ScrollBar()->width() - 5);
    EXPECT_TRUE(WhiteFrom(area->Image(), 0));
}

// Drops reach the tree's viewport as the window system delivers them: a
// drag entering, moving to the row and dropping there, carrying what the
// tree's model gives for the selected rows (the offscreen platform runs no
// drag loop of its own).
class LiveBroadcastDropTest : public LiveBroadcastPageTest {
protected:
    // Where in a row the pointer is: near the upper edge means above the node, near the lower edge
    // below it, and the middle on it.
    enum class At { Top, Middle, Bottom };
    // The base class has filled the tree already, so it is filled again for the two new groups.
    // Everything is expanded because a row inside a closed group has no rectangle to click or drop
    // on. The starting order is Radio, Other under Live Broadcast and News, Music, Child under
    // Radio.
    LiveBroadcastDropTest() {
        other_ = Add(LB_KIND_GROUP, LB_ID_LIVE_BROADCAST, "Other", "");
        child_ = Add(LB_KIND_GROUP, IdOf(group_), "Child", "");
        Page().RefillTree();
        Tree()->expandAll();
        QApplication::processEvents();
    }
    // A click on the first row, Ctrl+clicks on the others.
    void ClickRows(const std::vector<int32_t>& indexes) {
        for (size_t i = 0; i < indexes.size(); ++i) {
            const QRect row = Tree()->visualRect(Page().Model().IndexOf(NodeOf(indexes[i])));
            QTest::mouseClick(Tree()->viewport(), Qt::LeftButton,
                              i == 0 ? Qt::NoModifier : Qt::ControlModifier, row.center());
        }
        QApplication::processEvents();
    }
    // One pixel inside the edge, so that the point still belongs to this row and not to its
    // neighbour.
    static QPoint PointIn(const QRect& row, At at) {
        const int y = at == At::Top      ? row.top() + 1
                      : at == At::Bottom ? row.bottom() - 1
                                         : row.center().y();
        return {row.center().x(), y};
    }
    // Whether the tree took the drag over the row and the drop on it.
    std::pair<bool, bool> DropOn(const BroadcastNode* target, At at,
                                 Qt::KeyboardModifiers keys = Qt::NoModifier,
                                 QMimeData* mime = nullptr) {
        // Takes over the mime object, so a caller that passes its own must neither delete it nor
        // use it after the call. Without one, the data comes from the rows selected at this
        // moment.
        std::unique_ptr<QMimeData> data(
            mime != nullptr ? mime
                            : Page().Model().mimeData(Tree()->selectionModel()->selectedRows()));
        const QPoint pos = PointIn(Tree()->visualRect(Page().Model().IndexOf(target)), at);
        QWidget* viewport = Tree()->viewport();
        const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
        QDragEnterEvent enter(pos, actions, data.get(), Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(pos, actions, data.get(), Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &move);
        QDropEvent drop(pos, actions, data.get(), Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &drop);
        QApplication::processEvents();
        return {move.isAccepted(), drop.isAccepted()};
    }
    // The names the tree shows under a node, in row order.
    std::vector<std::string> Shown(const BroadcastNode* parent) {
        std::vector<std::string> names;
        // An entry without children gives an empty list.
        const QModelIndex at = Page().Model().IndexOf(parent);
        for (int r = 0; r < Page().Model().rowCount(at); ++r)
            names.push_back(Page().Model().index(r, 0, at).data().toString().toStdString());
        return names;
    }
    // Index 1 is the built-in Live Broadcast entry, parent of both top groups.
    const BroadcastNode* LiveNode() { return NodeOf(1); }
    const BroadcastNode* Favourites() { return Page().Model().Tree().Roots().front().get(); }

    int32_t other_ = 0;
    int32_t child_ = 0;
};

TEST_F(LiveBroadcastDropTest, ChannelsDroppedOnAGroupBecomeItsLastChildren) {
    ClickRows({news_, music_});
    ASSERT_EQ(Page().SelectedNodes().size(), 2u);
    // The selection is dragged as a whole and keeps its order, so News comes before Music in the
    // new group.
    EXPECT_EQ(DropOn(NodeOf(other_), At::Middle), std::make_pair(true, true));
    EXPECT_EQ(Shown(NodeOf(other_)), (std::vector<std::string>{"News", "Music"}));
    EXPECT_EQ(Shown(NodeOf(group_)), (std::vector<std::string>{"Child"}));
    // The target is opened, so the moved channels can be seen.
    EXPECT_TRUE(Tree()->isExpanded(Page().Model().IndexOf(NodeOf(other_))));
    EXPECT_EQ(Entry(news_).ParentID, IdOf(other_));
    EXPECT_EQ(Entry(music_).ParentID, IdOf(other_));
    // the open groups stay open
    EXPECT_TRUE(Tree()->isExpanded(Page().Model().IndexOf(NodeOf(group_))));
}

TEST_F(LiveBroadcastDropTest, AboveOrBelowAGroupTheNodesGoBesideIt) {
    ClickRows({music_});
    // Above the group means beside it, so Music takes Radio's parent and the place before it.
    DropOn(NodeOf(group_), At::Top);
    EXPECT_EQ(Shown(LiveNode()), (std::vector<std::string>{"Music", "Radio", "Other"}));
    EXPECT_EQ(Entry(music_).ParentID, LB_ID_LIVE_BROADCAST);

    ClickRows({news_});
    // Radio is open and its child is the next row on screen, yet below it still means the next
    // sibling: News lands between Radio and Other.
    DropOn(NodeOf(group_), At::Bottom);
    EXPECT_EQ(Shown(LiveNode()), (std::vector<std::string>{"Music", "Radio", "News", "Other"}));
    EXPECT_EQ(Shown(NodeOf(group_)), (std::vector<std::string>{"Child"}));
    EXPECT_EQ(Entry(news_).ParentID, LB_ID_LIVE_BROADCAST);
}

TEST_F(LiveBroadcastDropTest, FavouritesGetEachCopyOnceAndAGroupNeverGoesBelowItself) {
    ClickRows({news_});
    DropOn(Favourites(), At::Middle);
    // News already has a copy there, so this drop adds Music alone.
    ClickRows({news_, music_});
    // At the upper edge of the favorites node the drop still goes into it, the same as in the
    // middle.
    DropOn(Favourites(), At::Top);
    EXPECT_EQ(Shown(Favourites()), (std::vector<std::string>{"News", "Music"}));
    EXPECT_TRUE(Tree()->isExpanded(Page().Model().IndexOf(Favourites())));
    // no drag is taken over a copy
    ClickRows({group_});
    // The tree holds copies under the favorites node, and the first of them refuses the drag while
    // it is still moving.
    EXPECT_FALSE(DropOn(Favourites()->Children.front().get(), At::Middle).first);

    // Child lies inside Radio, so all three places would make Radio its own descendant: on Child
    // directly, and beside it because Child's parent is Radio.
    for (const At at : {At::Top, At::Middle, At::Bottom}) {
        ClickRows({group_});
        DropOn(NodeOf(child_), at);
        EXPECT_EQ(Entry(group_).ParentID, LB_ID_LIVE_BROADCAST);
        EXPECT_EQ(Shown(LiveNode()), (std::vector<std::string>{"Radio", "Other"}));
    }
}

TEST_F(LiveBroadcastDropTest, CopyDropsDropsOnChannelsAndOutsideDragsChangeNothing) {
    ClickRows({news_});
    // With Ctrl the drag asks for a copy, and the tree does not accept that drop.
    EXPECT_FALSE(DropOn(NodeOf(other_), At::Middle, Qt::ControlModifier).second);
    DropOn(NodeOf(music_), At::Middle);
    // Not deleted here, since DropOn() takes ownership.
    auto* outside = new QMimeData;
    // It has the tree's own format but no content, so the format's name alone is not enough to be
    // accepted.
    outside->setData(BroadcastNodesMime::kFormat, {});
    EXPECT_EQ(DropOn(NodeOf(other_), At::Middle, Qt::NoModifier, outside),
              std::make_pair(false, false));
    // One check for all three attempts: order and parents are as they were at the start.
    EXPECT_EQ(Shown(NodeOf(group_)), (std::vector<std::string>{"News", "Music", "Child"}));
    EXPECT_EQ(Entry(news_).ParentID, IdOf(group_));
}

TEST_F(LiveBroadcastPageTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    const int32_t queued = Add(LB_KIND_CHANNEL, IdOf(group_), "Queued", "mms://127.0.0.1:1/q");
    const int32_t planned =
        Add(LB_KIND_CHANNEL, IdOf(group_), "Evening show", "mms://127.0.0.1:1/e");
    // Together with the states set below, this gives the picture a scheduled, a recording and a
    // queued channel.
    Entry(planned).ScheduleKind = SCHEDULE_KIND_WEEKLY;
    Entry(planned).ScheduleText = "Mon from 200000 to 210000";
    Entry(music_).Playing = 1;
    Entry(news_).Favorite = 1;
    Entry(news_).Memo = "Hourly news";
    // One recording for each of these statuses, so that the list shows their differences side by
    // side.
    const int32_t statuses[] = {TASK_STATUS_DOWNLOADING, TASK_STATUS_STOPPED, TASK_STATUS_FINISHED,
                                TASK_STATUS_ERROR,       TASK_STATUS_QUEUED,  TASK_STATUS_MERGING};
    int32_t first = 0;
    for (int32_t status : statuses) {
        const int32_t t = Recording(news_, status);
        g_DownTaskInfo.At(t).LocalFile = "c:\\rec\\news_" + std::to_string(t) + ".asf";
        g_DownTaskInfo.At(t).ZibsQuan = 1;
        g_DownTaskInfo.At(t).TimeElapsed = 3725;
        // Keeps the first task's number. The tasks are added one after another, so first + 1 is
        // the stopped one.
        first = first == 0 ? t : first;
    }
    Entry(news_).State = LB_STATE_RECORDING;
    Entry(queued).State = LB_STATE_QUEUED;
    // Two channels were added since the fixture's refill, and they have no nodes until this one.
    Page().RefillTree();
    Tree()->expandAll();
    Select(NodeOf(news_));
    // The stopped recording is chosen because it has connection tabs: with one connection, index 2
    // used further down is its log.
    Records().SelectRow(Records().Model().FindTask(first + 1), true);
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "live_broadcast_page").empty());
    window->Control<QTabBar>("LBTabSet")->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "live_broadcast_page_info").empty());
    window->Control<QTabBar>("LBTabSet")->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "live_broadcast_page_log").empty());
    // The letter occurs in several of the channel names, so the search has rows to show in the
    // last picture.
    QTest::keyClicks(window->Control<QLineEdit>("FindBroadcastName"), "e");
    window->Control<QPushButton>("ButtStartSearchLB")->click();
    QApplication::processEvents();
    EXPECT_GT(window->Control<QTreeView>("FindBroadcastVST")->model()->rowCount(), 0);
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "live_broadcast_page_search").empty());
}

} // namespace
} // namespace kv::ui
