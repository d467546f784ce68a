// The category tree: node texts and weights, the drops of task rows and
// categories, deleting categories and the toggles of the panel.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/window_messages.h"
#include "testsupport/recording_window_services.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/tasks/category_tree_model.h"

namespace kv::ui {
namespace {

// Drives the category tree's model as the main window does and checks what each action leaves
// behind in the global tables, queues, counters and kv.ini. The helpers look nodes up by key at
// every call, so a test can refill the tree and go on using the same keys. Entries put into
// g_FileCategory reach the tree through Model().Rebuild() or Model().AddNode(), so tests call one
// of these before they ask for the node. Drops go straight to the model with built mime data,
// without mouse events. Questions are answered by dialogs.AnswerBox, which has to be set before
// the command that asks.
class CategoryTreeTest : public test::TaskListTest {
protected:
    // Takes the model afresh from the window; the dereference needs the window and its category
    // model to exist.
    CategoryTreeModel& Model() { return *CategoryModel(); }
    // Gives null for a key the tree does not hold; the deletion tests rely on that to see that a
    // node is gone.
    CategoryNode* Node(const std::string& key) { return Model().FindKey(key); }
    // Reads the display role straight from the model, so a changed global counter shows without
    // any repaint or refresh.
    QString TextOf(const std::string& key) { return Model().IndexOf(Node(key)).data().toString(); }
    // If the model gives no font for the node, value<QFont>() yields a default font, so a plain
    // node counts as not bold.
    bool BoldOf(const std::string& key) {
        return Model().IndexOf(Node(key)).data(Qt::FontRole).value<QFont>().bold();
    }
    // A user category below the one with ID `parent`; returns its entry.
    static int32_t AddCategory(const std::string& name, int32_t id, int32_t parent) {
        // Appends to the table alone, so the node appears in the tree after the next Rebuild. The
        // result is the entry's number for g_FileCategory.At, which is not the ID that other
        // categories name in ParentID.
        KVFileCategory c;
        c.Name = name;
        c.ID = id;
        c.ParentID = parent;
        // The key is the ID in decimal: the category with ID 31 is found by Node("31").
        c.Key = std::to_string(id);
        c.Kind = CATEGORY_KIND_FOLDER;
        return g_FileCategory.Append(c);
    }
    // Builds the payload of a dragged selection: the task numbers in decimal, joined by commas in
    // the order given. Tasks 7, 5 and 6 become "7,5,6". Returns whether the model took the drop.
    bool DropTasks(const std::string& key, const std::vector<int32_t>& tasks) {
        QMimeData data;
        QStringList numbers;
        for (const int32_t task : tasks)
            numbers.push_back(QString::number(task));
        data.setData(QString::fromLatin1(kTaskRowsMime), numbers.join(QLatin1Char(',')).toLatin1());
        return Model().Drop(&data, Qt::NoModifier, Model().IndexOf(Node(key)), DropPosition::Onto);
    }
    // The payload comes from the model's own mimeData, so drag and drop are tested as a pair. The
    // modifiers tell a move from a copy or a link.
    bool DropCategory(const std::string& key, const std::string& onto,
                      Qt::KeyboardModifiers modifiers) {
        // Qt hands the object from mimeData to the caller, who has to delete it.
        std::unique_ptr<QMimeData> data(Model().mimeData({Model().IndexOf(Node(key))}));
        return Model().Drop(data.get(), modifiers, Model().IndexOf(Node(onto)), DropPosition::Onto);
    }
};

TEST_F(CategoryTreeTest, DetailCountsShowBesideTheBuiltInFiltersInBold) {
    DetailCategory = 1;
    // With DetailCategory on, a count of 2 gives "Downloading(2)" in bold; a count of 0 further
    // down gives the bare name in plain type.
    g_RunningTaskQuan = 2;
    EXPECT_EQ(TextOf("DOWNLOADING"), QStringLiteral("Downloading(2)"));
    EXPECT_TRUE(BoldOf("DOWNLOADING"));
    // The top row carries no count, whether the detail counts are on or, as checked at the end,
    // off.
    EXPECT_EQ(Model().index(0, 0).data().toString(), QStringLiteral("Kestrovane"));
    g_RunningTaskQuan = 0;
    EXPECT_EQ(TextOf("DOWNLOADING"), QStringLiteral("Downloading"));
    EXPECT_FALSE(BoldOf("DOWNLOADING"));
    // The action flips the setting from the 1 set above to 0.
    window->Control<QAction>("PMDetail")->trigger();
    EXPECT_EQ(DetailCategory, 0);
    EXPECT_EQ(Model().index(0, 0).data().toString(), QStringLiteral("Kestrovane"));
}

// Refilling the tree (another data file, the live broadcasts listed anew)
// keeps the nodes open that were open and the ones closed closed.
TEST_F(CategoryTreeTest, ARefillKeepsWhichNodesAreOpen) {
    auto* view = window->Control<QTreeView>("DownTaskTreeByFileTypeVST");
    // One closed node and one left open, so both states can be followed through the refills.
    view->collapse(Model().IndexOf(Node("HISTORY")));
    Model().RebuildLiveStream();
    // The indexes are asked for again after each refill, since a QModelIndex is not meant to be
    // kept across changes of its model.
    EXPECT_TRUE(view->isExpanded(Model().IndexOf(Node("UNFINISH"))));
    EXPECT_FALSE(view->isExpanded(Model().IndexOf(Node("HISTORY"))));
    Model().Rebuild();
    EXPECT_TRUE(view->isExpanded(Model().IndexOf(Node("UNFINISH"))));
    // After a full Rebuild HISTORY is expected open, although it was closed before;
    // RebuildLiveStream left it closed.
    EXPECT_TRUE(view->isExpanded(Model().IndexOf(Node("HISTORY"))));
}

TEST_F(CategoryTreeTest, SelectingANodeFillsTheListForItsKey) {
    const int32_t running =
        AddTask("http://127.0.0.1:9/r", [](DownTaskInfo& t) { t.TaskStatus = 1; });
    // Left at the default status 0, this task must stay out of the list, which shows that the key
    // really filters.
    AddTask("http://127.0.0.1:9/s");
    QTreeView* tree = window->Control<QTreeView>("DownTaskTreeByFileTypeVST");
    // Setting the current index is enough to switch the category; no click is needed.
    tree->setCurrentIndex(Model().IndexOf(Node("DOWNLOADING")));
    EXPECT_EQ(g_CurrentCategoryKey, "DOWNLOADING");
    EXPECT_EQ(TopRows(), std::vector<int32_t>{running});
}

TEST_F(CategoryTreeTest, StoppedTasksDroppedOnDownloadingAreQueuedInSelectionOrder) {
    std::vector<int32_t> stopped;
    for (int i = 0; i < 3; ++i)
        stopped.push_back(AddTask("http://127.0.0.1:9/" + std::to_string(i)));
    SelectCategory("NORMAL");
    // Differs from the order of creation, so a queue sorted by task number would fail. If the
    // tasks are numbered 1, 2, 3, the queue must read "3", "1", "2".
    const std::vector<int32_t> order = {stopped[2], stopped[0], stopped[1]};
    EXPECT_TRUE(DropTasks("DOWNLOADING", order));
    EXPECT_EQ(g_TaskQueue.Items(),
              (std::vector<std::string>{std::to_string(order[0]), std::to_string(order[1]),
                                        std::to_string(order[2])}));
    // The counter is kept apart from the queue itself and has to follow it.
    EXPECT_EQ(g_QueuedTaskQuan, 3);
    for (const int32_t task : stopped) {
        EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_QUEUED);
        // A queued task no longer belongs in the NORMAL view, so its row goes at once.
        EXPECT_FALSE(Listed(task));
    }

    // A running task (and one being merged) is left as it is.
    const int32_t running =
        AddTask("http://127.0.0.1:9/run", [](DownTaskInfo& t) { t.TaskStatus = 1; });
    const int32_t merging =
        AddTask("http://127.0.0.1:9/merge", [](DownTaskInfo& t) { t.TaskStatus = 10; });
    // The view is changed because NORMAL is not where running tasks are dragged from here;
    // UNFINISH is the source of this second drop.
    SelectCategory("UNFINISH");
    DropTasks("DOWNLOADING", {running, merging});
    EXPECT_EQ(g_DownTaskInfo.At(running).TaskStatus, 1);
    EXPECT_EQ(g_DownTaskInfo.At(merging).TaskStatus, 10);
    // Still the three from the first drop, so neither task was queued beside keeping its status.
    EXPECT_EQ(g_TaskQueue.Count(), 3);
}

TEST_F(CategoryTreeTest, TasksDroppedOnAUserCategoryTakeItsKeyWithTheirChildren) {
    // The key is replaced by one in small letters that differs from the ID, so the test can tell
    // which of the two a task takes, and in what case.
    g_FileCategory.At(AddCategory("Music", 31, CATEGORY_ID_DOWNLOADED)).Key = "music";
    Model().Rebuild();
    const auto finished = [](DownTaskInfo& t) {
        t.FinishRate = 100;
        t.TaskStatus = TASK_STATUS_FINISHED;
    };
    const int32_t parent = AddTask("http://127.0.0.1:9/p/", [&](DownTaskInfo& t) {
        finished(t);
        // Marks the task as one with children; the child points back to it by task number in
        // ParentTaskID.
        t.SubTaskType = SUBTASK_CHILDREN;
    });
    const int32_t child = AddTask("http://127.0.0.1:9/p/c", [&](DownTaskInfo& t) {
        finished(t);
        t.ParentTaskID = parent;
    });
    SelectCategory("DOWNLOADED");
    ASSERT_TRUE(Listed(parent));
    // The payload names the parent alone, yet the child must change category with it. The key
    // "music" is stored in the tasks as "MUSIC".
    EXPECT_TRUE(DropTasks("music", {parent}));
    EXPECT_EQ(g_DownTaskInfo.At(parent).Category, "MUSIC");
    EXPECT_EQ(g_DownTaskInfo.At(child).Category, "MUSIC");
    // DOWNLOADED is still the view shown, and the parent has left it for the user category.
    EXPECT_FALSE(Listed(parent));
}

TEST_F(CategoryTreeTest, RefusedTargetsChangeNothing) {
    g_FileCategory.Append(KVFileCategory{"a.com", "", 0, 0, "@a.com:21", 0, "", "", 0, 0});
    Model().Rebuild();
    // The entry just appended is the last one, so Count() serves as its number. The node is added
    // after the Rebuild because that refills the tree.
    Model().AddNode(Node("UNFINISH"), g_FileCategory.Count(), "@a.com:21", "a.com", 0);
    const int32_t task = AddTask("http://127.0.0.1:9/t");
    SelectCategory("NORMAL");
    for (const char* key : {"QUEUE", "ERROR", "DELETED", "TODAY", "YESTERDAY", "UNFINISH", "NORMAL",
                            "SCHEDULED", "@a.com:21"}) {
        SCOPED_TRACE(key);
        // Without the node there would be no target to refuse the drop, and the checks below would
        // prove nothing.
        ASSERT_NE(Node(key), nullptr);
        EXPECT_FALSE(DropTasks(key, {task}));
        // DOWNLOADED and status 0 are what AddTask gave the task, so equality here means the
        // refused drop wrote nothing.
        EXPECT_EQ(g_DownTaskInfo.At(task).Category, "DOWNLOADED");
        EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, 0);
        EXPECT_TRUE(Listed(task));
    }
    // From a finished view, DOWNLOADING refuses rows too.
    SelectCategory("DOWNLOADED");
    EXPECT_FALSE(DropTasks("DOWNLOADING", {task}));
    // Covers all the drops above together: none of them may have queued the task.
    EXPECT_EQ(g_TaskQueue.Count(), 0);
}

TEST_F(CategoryTreeTest, CategoriesMoveUnderOthersButNeverUnderThemselvesOrByACopy) {
    const int32_t a = AddCategory("A", 31, CATEGORY_ID_DOWNLOADED);
    // B lies below A, so dropping A on B would close a loop, 31 under 32 under 31, cut off from
    // DOWNLOADED.
    const int32_t b = AddCategory("B", 32, 31);
    const int32_t c = AddCategory("C", 33, CATEGORY_ID_DOWNLOADED);
    Model().Rebuild();
    EXPECT_FALSE(DropCategory("31", "32", Qt::NoModifier)); // onto its own sub-category
    EXPECT_EQ(g_FileCategory.At(a).ParentID, CATEGORY_ID_DOWNLOADED);
    EXPECT_FALSE(DropCategory("33", "31", Qt::ControlModifier)); // a copy
    EXPECT_EQ(g_FileCategory.At(c).ParentID, CATEGORY_ID_DOWNLOADED);
    // QUEUE is a built-in filter and cannot take a category as its child.
    EXPECT_FALSE(DropCategory("33", "QUEUE", Qt::NoModifier));
    EXPECT_TRUE(DropCategory("33", "32", Qt::AltModifier)); // a link moves too
    EXPECT_EQ(g_FileCategory.At(c).ParentID, 32);
    // The table and the tree have to agree: ParentID holds the new parent's ID, and the node hangs
    // below the new parent's node.
    EXPECT_EQ(Node("33")->Parent, Node("32"));
    // The category dropped on keeps its own parent.
    EXPECT_EQ(g_FileCategory.At(b).ParentID, 31);
}

TEST_F(CategoryTreeTest, DeletingAUserCategoryMovesItsTasksAndItsSubCategoriesTasksToDownloaded) {
    const int32_t a = AddCategory("A", 31, CATEGORY_ID_DOWNLOADED);
    const int32_t b = AddCategory("B", 32, 31);
    Model().Rebuild();
    // Makes the set-up function for a finished task of the given category. It keeps the bare
    // pointer, which is fine for the string literals passed here.
    const auto in = [](const char* key) {
        return [key](DownTaskInfo& t) {
            t.Category = key;
            t.FinishRate = 100;
            t.TaskStatus = TASK_STATUS_FINISHED;
        };
    };
    const int32_t first = AddTask("http://127.0.0.1:9/a", in("31"));
    const int32_t second = AddTask("http://127.0.0.1:9/b", in("32"));
    // The first round answers No, which must leave both the entry and its task as they were.
    dialogs.AnswerBox(qtp::MsgResult::No);
    DeleteCategory(Node("31"));
    EXPECT_EQ(g_FileCategory.At(a).Removed, 0);
    EXPECT_EQ(g_DownTaskInfo.At(first).Category, "31");

    dialogs.AnswerBox(qtp::MsgResult::Yes);
    DeleteCategory(Node("31"));
    // Entries are marked with -1 instead of being erased, so the numbers a and b stay valid for
    // these checks. The sub-category is marked along with its parent.
    EXPECT_EQ(g_FileCategory.At(a).Removed, -1);
    EXPECT_EQ(g_FileCategory.At(b).Removed, -1);
    EXPECT_EQ(g_DownTaskInfo.At(first).Category, "DOWNLOADED");
    // The task of B goes to DOWNLOADED as well, not up to A, which is gone too.
    EXPECT_EQ(g_DownTaskInfo.At(second).Category, "DOWNLOADED");
    EXPECT_EQ(Node("31"), nullptr);
    EXPECT_EQ(g_TaskDataChanged, 1);
    // The latest question ends in the name of the category being deleted, here A, and does not
    // name the sub-category.
    EXPECT_EQ(dialogs.BoxTexts().back(), Text(TextId::g_String1_48) + " A");
}

TEST_F(CategoryTreeTest, DeletingAnFtpSiteCategoryRemovesItsSiteAndLeavesTheTasks) {
    KVSiteInfo site;
    site.Host = "a.com";
    // Must equal the port worked out from the category's key, or the site would not be found for
    // removal.
    site.Port = 21;
    const int32_t siteNumber = g_FtpSiteInfo.Append(site);
    KVFileCategory category;
    category.Name = "a.com";
    category.Key = "@a.com:x"; // a port that is no number counts as 21
    const int32_t number = g_FileCategory.Append(category);
    // The last argument is the node's kind, 0 here; the leading @ of the key is what this test has
    // to mark an FTP site.
    CategoryNode* node = Model().AddNode(Node("UNFINISH"), number, category.Key, category.Name, 0);
    const int32_t task = AddTask("ftp://a.com/f");
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    DeleteCategory(node);
    // Like the category, the site keeps its place in the table and changes its state.
    EXPECT_EQ(g_FtpSiteInfo.At(siteNumber).State, SITE_STATE_REMOVED);
    EXPECT_EQ(g_FileCategory.At(number).Removed, -1);
    // DOWNLOADED is already the task's category from AddTask, so this shows that the deletion
    // leaves it alone although the URL has the same host.
    EXPECT_EQ(g_DownTaskInfo.At(task).Category, "DOWNLOADED");
    EXPECT_EQ(Node("@a.com:x"), nullptr);
}

TEST_F(CategoryTreeTest, DeletingAChannelsCategoryStopsAndDequeuesItsRecordings) {
    TLiveBroadcaseInfo channel;
    channel.Kind = LB_KIND_CHANNEL;
    channel.ID = 70;
    const int32_t entry = g_LiveBroadcastInfo.Append(channel);
    const auto recording = [](int32_t status) {
        return [status](DownTaskInfo& t) {
            // The channel's ID 70 behind an exclamation mark, the same key as the node's, ties the
            // recordings to the channel.
            t.Category = "!70";
            t.TaskStatus = status;
        };
    };
    const int32_t running = AddTask("mms://127.0.0.1:9/a", recording(1));
    const int32_t queued = AddTask("mms://127.0.0.1:9/b", recording(5));
    // The lists and counters are filled by hand to match the two tasks: one running, one queued,
    // two in total. The deletion has to bring the queue and both counters to zero.
    g_LBRunningTasks.Add(running);
    g_LBTaskQueue.Add(queued);
    g_LBQueuedQuan = 1;
    g_TaskTotalQuan = 2;
    CategoryNode* node =
        Model().AddNode(Node("DELETED"), entry, "!70", "Channel", CATEGORY_KIND_LIVE);
    // Has to exist before DeleteCategory, since it records the window messages that the call
    // posts.
    test::RecordingWindowServices services;
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    DeleteCategory(node);
    // The running recording is stopped by a message carrying its task number; the queued one is
    // taken out of the queue with no message, hence a count of one.
    EXPECT_EQ(services.PostedCount(WM_STOP_TASK), 1);
    EXPECT_EQ(services.Posted().front().WParam, static_cast<std::uintptr_t>(running));
    EXPECT_EQ(g_LBTaskQueue.Count(), 0);
    EXPECT_EQ(g_LBQueuedQuan, 0);
    EXPECT_EQ(g_TaskTotalQuan, 0);
    // The running task is marked deleted straight away, while its stop is still just a posted
    // message.
    EXPECT_EQ(g_DownTaskInfo.At(running).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_DownTaskInfo.At(queued).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_LiveBroadcastInfo.At(entry).State, LB_STATE_DELETED);
}

TEST_F(CategoryTreeTest, StopAllChoosesItsModeByTheCategory) {
    // Three keys have a mode of their own; DOWNLOADED stands for a category without one and gives
    // StopMode::All.
    for (const auto& [key, mode] :
         std::vector<std::pair<std::string, StopMode>>{{"DOWNLOADING", StopMode::Running},
                                                       {"QUEUE", StopMode::Queue},
                                                       {"SCHEDULED", StopMode::Schedules},
                                                       {"DOWNLOADED", StopMode::All}}) {
        // Cleared in every round, so the comparison below also fails if a category sends a second
        // command.
        commands.Calls.clear();
        StopAllOfCategory(Node(key));
        EXPECT_EQ(commands.Calls,
                  std::vector<std::string>{"StopAll " + std::to_string(static_cast<int>(mode))})
            << key;
    }
}

TEST_F(CategoryTreeTest, TheTogglesWriteKvIniOnlyWhenItExists) {
    const std::string ini = install.File("kv.ini");
    // The first pair of triggers runs without a kv.ini and must not create it.
    window->Control<QAction>("PMDetail")->trigger();
    window->Control<QAction>("MM_TriggerCategoryInfo")->trigger();
    EXPECT_FALSE(plat::FileExists(ini));
    // With the file in place, even without the two keys, the next toggles write their values into
    // it.
    install.Write("kv.ini", "[Display]\n");
    window->Control<QAction>("PMDetail")->trigger();
    window->Control<QAction>("MM_TriggerCategoryInfo")->trigger();
    const std::string text = test::ReadFileText(ini);
    // Compared with the variables as they stand now, so the test holds whatever values the toggles
    // started from.
    EXPECT_NE(text.find("DetailCategory=" + std::to_string(DetailCategory)), std::string::npos);
    EXPECT_NE(text.find("DispCategoryInfo=" + std::to_string(DispCategoryInfo)), std::string::npos);
    // isVisibleTo asks whether the panel would show inside the window, leaving aside whether the
    // window itself is on screen.
    EXPECT_EQ(window->Control<QWidget>("CategoryInfoPanel")->isVisibleTo(window.get()),
              DispCategoryInfo != 0);
}

// A right click on a row, as the mouse gives it: the press selects the row,
// then the view is asked for its context menu there.
void RightClick(QTreeView* view, const QModelIndex& at) {
    // For an invalid index visualRect is a null rectangle, from 0 to -1 on both axes; its centre
    // comes to (0, 0), the top left corner of the viewport.
    const QPoint point = view->visualRect(at).center();
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, point);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, point);
    // QTest's mouse events bring no context menu request with them, so it is sent by hand, with
    // the global position a popup needs.
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &event);
}

TEST_F(CategoryTreeTest, ARightClickOpensThePopupMenuOfEachListAndTree) {
    struct Case {
        const char* view;
        const char* menu;
    };
    for (const Case& c :
         {Case{"DorviskTaskVST", "PMDownTask"}, Case{"DownTaskTreeByFileTypeVST", "PMCategory"},
          Case{"LiveBroadcaseVST", "PMLiveBroadcast"}, Case{"LBRecordsVST", "PMLBRecordsVST"},
          Case{"SearchResultVST", "PMFilesSearch"}, Case{"ProxyVST", "PMProxy"},
          Case{"AnalysisResultVST", "PMAnalysis"}, Case{"ZipPreviewVST", "PMenuZipPreview"}}) {
        SCOPED_TRACE(c.view);
        auto* view = window->Control<QTreeView>(c.view);
        auto* menu = window->Control<QMenu>(c.menu);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(menu, nullptr);
        // No row is aimed at, so lists that are empty are covered in the same way.
        RightClick(view, QModelIndex());
        // The call above has returned with the menu open, so the menu must be shown without
        // blocking.
        EXPECT_TRUE(menu->isVisible());
        // An open popup takes the mouse input, so it is closed before the next view gets its
        // click.
        menu->hide();
    }
}

TEST_F(CategoryTreeTest, TheRecycleBinsPopupOffersRestoreAndEmpty) {
    auto* tree = window->Control<QTreeView>("DownTaskTreeByFileTypeVST");
    auto* menu = window->Control<QMenu>("PMCategory");
    RightClick(tree, Model().IndexOf(Node("DELETED")));
    ASSERT_TRUE(menu->isVisible());
    // The press of the right button has already made the clicked node the current category, and
    // the menu's items are set for it.
    EXPECT_EQ(g_CurrentCategoryKey, "DELETED");
    for (const char* name : {"PMRestore", "PMClearAll"}) {
        auto* item = window->Control<QAction>(name);
        EXPECT_TRUE(menu->actions().contains(item)) << name;
        EXPECT_TRUE(item->isVisible() && item->isEnabled()) << name;
    }
    // The recycle bin is a built-in node, so deleting the category is disabled, while the two
    // items below are hidden altogether.
    EXPECT_FALSE(window->Control<QAction>("PMDeleCate")->isEnabled());
    for (const char* hidden : {"PMStartThrd", "PMStopThrd"})
        EXPECT_FALSE(window->Control<QAction>(hidden)->isVisible()) << hidden;
    menu->hide();
}

TEST_F(CategoryTreeTest, TheTitleButtonsLeaveTheCaptionReadable) {
    auto* title = window->Control<QLabel>("CategoryTreePanel");
    // An empty caption would have no width and could not be covered, so the checks below would
    // pass without testing anything.
    ASSERT_FALSE(title->text().isEmpty());
    const int captionWidth = title->fontMetrics().horizontalAdvance(title->text());
    // Works out where the label draws its text. With left alignment, contents from x 0, an indent
    // of 6 and a text 80 wide, the caption takes x 6 to 85, and a button has to start at 86 or
    // later.
    const QRect caption = QStyle::alignedRect(
        Qt::LeftToRight, title->alignment(), QSize(captionWidth, title->fontMetrics().height()),
        title->contentsRect().adjusted(title->indent(), 0, 0, 0));
    for (const char* name : {"SpeedButton3", "SpeedButton1"}) {
        auto* button = window->Control<QToolButton>(name);
        ASSERT_TRUE(button->isVisible()) << name;
        // geometry() is relative to the button's parent, so the comparison counts on the buttons
        // being children of the label.
        EXPECT_FALSE(caption.intersects(button->geometry()))
            << name << " covers the caption at panel width " << title->width();
    }
}

} // namespace
} // namespace kv::ui
