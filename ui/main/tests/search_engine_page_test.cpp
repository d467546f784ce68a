// The Search Engine page as the user meets it in the real window: search
// words and their messages, starting and stopping a search, the engine list
// with its ticks, colours and notice, and the result list with its icons,
// sorting and commands.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "core/pending_urls.h"
#include "core/settings.h"
#include "platform/ini_file.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "testsupport/http_file_peer.h"
#include "testsupport/tcp_peer.h"
#include "tools/net/search_engines.h"
#include "tools/net/search_results.h"
#include "tools/net/search_thread.h"
#include "tools/net/verify_thread.h"
#include "ui/frame/image_list.h"
#include "ui/main/function_pages.h"
#include "ui/main/search_threads.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/main/thread_starters.h"
#include "ui/pages/search/search_engine_page.h"
#include "ui/pages/search/search_page_models.h"

namespace kv::ui {
namespace {

using qtp::DialogKind;
using qtp::MsgResult;

// Drives the Search Engine page inside the real main window and checks both the widgets and the
// shared state behind them: the result table, the verify queue and the engine rows. The fixture
// resets that state, installs the search threads and opens the page; its helpers then type words,
// tick engines, add results and select rows. Some tests run real worker threads, so they pump the
// UI queue until a condition holds instead of sleeping. Result numbers start at 1 in the order of
// adding, while list rows start at 0.
class SearchEnginePageTest : public test::TaskListTest {
protected:
    // The factory and engine rows in force before are kept for the destructor to put back. Search
    // threads are installed only after the factory has been reset, and the page is opened last,
    // once the results and the searching count are cleared.
    SearchEnginePageTest() {
        ResetHelperThreadLists();
        previousFactory_ = SetHelperThreads(nullptr);
        previousRows_ = SetSearchEngines(nullptr);
        InstallSearchThreads();
        requestsBefore_ = HelperThreads().Requests().size();
        ClearSearchResults();
        g_SearchingQuan = 0;
        window->Control<QToolButton>("KVFunctionSearch")->click();
    }
    // Worker threads must end before the factory and engine rows they may use are swapped back.
    // Each wait is limited to 30 seconds, and processEvents then delivers what is still pending to
    // the page while it exists.
    ~SearchEnginePageTest() override {
        plat::UiQueue::Instance().ProcessUntil([] { return RunningVerifyThreads() == 0; }, 30000);
        plat::UiQueue::Instance().ProcessUntil([] { return RunningSearchThreads() == 0; }, 30000);
        QApplication::processEvents();
        g_SearchingQuan = 0;
        ResetHelperThreadLists();
        SetHelperThreads(previousFactory_);
        SetSearchEngines(previousRows_);
    }
    // How many helper thread requests were already on record when the test began; SearchRequests
    // starts after them.
    size_t requestsBefore_ = 0;
    HelperThreadFactory* previousFactory_ = nullptr;
    SearchEngineRows* previousRows_ = nullptr;
    SearchEnginePage& Page() { return *SearchPageOf(); }
    QComboBox* Words() { return window->Control<QComboBox>("SearchWords"); }
    QComboBox* Kind() { return window->Control<QComboBox>("SearchType"); }
    QToolButton* Start() { return window->Control<QToolButton>("ButtFilesSearch"); }
    QTreeView* Results() { return window->Control<QTreeView>("SearchResultVST"); }
    QTreeView* EngineList() { return window->Control<QTreeView>("SearchEngineListVST"); }
    QAction* Action(const char* name) { return window->Control<QAction>(name); }
    // Clears the box, then sends real key events, so the page reacts as it does to a user's
    // typing, for example by enabling the start button.
    void Type(const QString& text) {
        Words()->lineEdit()->clear();
        QTest::keyClicks(Words()->lineEdit(), text);
    }
    void Enter() { QTest::keyClick(Words()->lineEdit(), Qt::Key_Return); }
    // Ticks exactly the engine-list rows given.
    void TickRows(const std::vector<int>& rows) {
        auto* model = EngineList()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const bool on = std::find(rows.begin(), rows.end(), row) != rows.end();
            // The tick goes through the model, so its side effects, such as the write to kv.ini,
            // happen too. Rows that are not listed are unticked, so an empty list clears them all.
            model->setData(model->index(row, 0), on ? Qt::Checked : Qt::Unchecked,
                           Qt::CheckStateRole);
        }
    }
    // A result shown on the page, as a search thread adds it.
    int32_t AddResult(const std::string& url, int32_t size = 0, int32_t state = RESULT_STATE_NEW) {
        TFilesSearchResult result;
        result.Url = url;
        result.FileName = url.substr(url.rfind('/') + 1);
        result.Host = "127.0.0.1";
        result.EngineId = 10;
        result.Size = size;
        result.State = state;
        const int32_t number = AppendSearchResult(std::move(result));
        Page().AppendResultNode(number);
        return number;
    }
    // The old selection is cleared first because each select call below adds its row to what is
    // already selected.
    void SelectRows(const std::vector<int>& rows) {
        Results()->setFocus();
        Results()->clearSelection();
        for (int row : rows)
            Results()->selectionModel()->select(Results()->model()->index(row, 0),
                                                QItemSelectionModel::Select |
                                                    QItemSelectionModel::Rows);
    }
    QString Cell(int row, int column) {
        return Results()->model()->index(row, column).data().toString();
    }
    // Returns only the search requests made since the fixture was set up, in the order they were
    // made; requests of other kinds are left out.
    std::vector<HelperThreadRequest> SearchRequests() {
        std::vector<HelperThreadRequest> found;
        const auto& requests = HelperThreads().Requests();
        for (size_t i = requestsBefore_; i < requests.size(); ++i)
            if (requests[i].What == HelperThreadRequest::Kind::Search)
                found.push_back(requests[i]);
        return found;
    }
};

TEST_F(SearchEnginePageTest, WordsGiveTheirMessagesAndEnterStarts) {
    // One answer is queued for each of the three Enter presses. The order of the box texts at the
    // end shows which check stopped each attempt: no words, a refused word, no ticked engine.
    for (int i = 0; i < 3; ++i)
        dialogs.AnswerBox(MsgResult::Ok);
    // Blanks only: the button stays disabled, Enter still asks for words.
    Type("   ");
    EXPECT_FALSE(Start()->isEnabled());
    Enter();
    // The blanks around the word do not save it from being refused, and the refusal empties the
    // box.
    Type(" Kestrovane ");
    EXPECT_TRUE(Start()->isEnabled());
    Enter();
    EXPECT_TRUE(Words()->currentText().isEmpty());
    TickRows({});
    Type("song");
    Enter();
    EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{"Please input search keywords",
                                                            "Please input other search keywords",
                                                            "please select search engine"}));
    // None of the three attempts got as far as asking for a thread.
    EXPECT_TRUE(SearchRequests().empty());
}

TEST_F(SearchEnginePageTest, ThreeTickedEnginesStartTwoSearchesInTheSearchingLook) {
    TickRows({0, 2, 5});
    Type("song");
    QTest::mouseClick(Start(), Qt::LeftButton);
    const std::vector<HelperThreadRequest> searches = SearchRequests();
    // Two searches start at once, in list order: with rows 0, 2 and 5 ticked, rows 0 and 2 get a
    // thread and row 5 has to wait. Each request carries the engine's id as its number and the
    // search words as its text.
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].Number, g_SearchEngineNodes[0].EngineId);
    EXPECT_EQ(searches[1].Number, g_SearchEngineNodes[2].EngineId);
    EXPECT_EQ(searches[0].Text, "song");
    // While a search runs, the start button turns into Stop, and the words, the kind and sorting
    // by header are locked.
    EXPECT_EQ(Start()->toolTip(), QStringLiteral("Stop"));
    EXPECT_FALSE(Kind()->isEnabled());
    EXPECT_FALSE(Words()->isEnabled());
    EXPECT_FALSE(Results()->header()->sectionsClickable());
    // The engines have no host: each fails at once, a thread takes over
    // the third, and the last one to end makes the page ready.
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [] { return RunningSearchThreads() == 0 && g_SearchingQuan == 0; }, 20000));
    QApplication::processEvents();
    // Row 5 had no request of its own after the click, so its DONE state proves that a running
    // thread went on to it. Row 1 was never ticked and must stay idle.
    EXPECT_EQ(EngineRowOf(g_SearchEngineNodes[5].EngineId)->SearchState.load(), ENGINE_STATE_DONE);
    EXPECT_EQ(EngineRowOf(g_SearchEngineNodes[1].EngineId)->SearchState.load(), ENGINE_STATE_IDLE);
    EXPECT_EQ(Start()->toolTip(), QStringLiteral("Start"));
    EXPECT_TRUE(Words()->isEnabled());
    EXPECT_TRUE(Results()->header()->sectionsClickable());
}

TEST_F(SearchEnginePageTest, AFilledQueueAsksBeforeANewSearch) {
    // A waiting result is described in two places that must agree: its state in the table and its
    // number, as text, in the verify queue.
    const int32_t waiting = AddResult("http://127.0.0.1:1/w.zip", 0, RESULT_STATE_WAITING);
    {
        // The queue is shared with the verify threads, so it is changed only under its lock.
        std::lock_guard lock(g_VerifyQueueLock);
        g_VerifyQueue.push_back(std::to_string(waiting));
    }
    Type("song");
    // Answering No leaves everything as it was: no search is requested and the old result stays
    // listed.
    dialogs.AnswerBox(MsgResult::No);
    Enter();
    EXPECT_TRUE(SearchRequests().empty());
    EXPECT_EQ(Results()->model()->rowCount(), 1);
    // The answer comes from a function here so that the text of the question can be checked as
    // well.
    dialogs.AnswerBox([&](const qtp::DialogCall& call) {
        EXPECT_EQ(call.text, "Veritying the search result, do you wish to stop verifying?");
        return MsgResult::Yes;
    });
    Enter();
    // No engine is ticked by this test, so the two searches come from engines that are ticked by
    // default. Yes also empties the verify queue, the list and the result count before the new
    // results arrive.
    EXPECT_EQ(SearchRequests().size(), 2u);
    EXPECT_TRUE(g_VerifyQueue.empty());
    EXPECT_EQ(Results()->model()->rowCount(), 0);
    EXPECT_EQ(g_SearchResultQuan.load(), 0);
}

TEST_F(SearchEnginePageTest, EngineListTicksColoursAndNotice) {
    EXPECT_EQ(EngineList()->model()->rowCount(), 8);
    EXPECT_EQ(EngineList()->model()->columnCount(), 4);
    EXPECT_EQ(EngineList()->model()->headerData(3, Qt::Horizontal).toString(), "Color");
    // Without kv.ini a tick writes nothing.
    TickRows({1});
    const plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    EXPECT_FALSE(ini.Exists());
    // The tick still takes effect in memory without the file: TickRows({1}) has switched row 0
    // off.
    EXPECT_EQ(EngineRowOf(g_SearchEngineNodes[0].EngineId)->Enabled, 0);
    // Once kv.ini exists, each tick is stored under the engine's id, as "1" or "0".
    install.Write("kv.ini", "[SearchEngine]\n");
    TickRows({0});
    const std::string first = std::to_string(g_SearchEngineNodes[0].EngineId);
    const std::string second = std::to_string(g_SearchEngineNodes[1].EngineId);
    EXPECT_EQ(ini.ReadString("SearchEngine", first, ""), "1");
    EXPECT_EQ(ini.ReadString("SearchEngine", second, ""), "0");
    // Select All is called as a handler and Unselect All through its menu action; both must update
    // the file and the check marks shown.
    Page().SeleteAll1Click();
    EXPECT_EQ(ini.ReadString("SearchEngine", second, ""), "1");
    EXPECT_EQ(EngineList()->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    Action("UnselectAll1")->trigger();
    EXPECT_EQ(ini.ReadString("SearchEngine", first, ""), "0");
    EXPECT_EQ(EngineList()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // A colour from the column 3 click, on the focused engine (id 10).
    EngineList()->setCurrentIndex(EngineList()->model()->index(0, 0));
    // The low byte of the colour value is red, so 0x000000FF is stored by its name, clRed. The key
    // is the engine's id followed by "Color", which gives "10Color" for engine 10.
    dialogs.AnswerColour(0x000000FFu);
    // The header's signal is emitted directly, which reaches the page without working out where
    // column 3 lies on screen.
    emit EngineList()->header()->sectionClicked(3);
    EXPECT_EQ(ini.ReadString("SearchEngine", "10Color", ""), "clRed");
    EXPECT_EQ(EngineRowOf(10)->ColorName, "clRed");

    dialogs.AnswerBox(MsgResult::Ok);
    Action("SubmitSearchEngine1")->trigger();
    EXPECT_EQ(dialogs.BoxTexts().back(),
              "If you wish to add a new search engine in programm list,please submit us "
              "Engine\"s URL.The next version Kestrovane will be include your search engine.");

    // One action switches the panel both ways, and the new state is saved each time: "0" when
    // hidden, "1" when shown again.
    Action("MM_SearchEngineList")->trigger();
    EXPECT_EQ(ini.ReadString("Display", "DispSearchEngineList", ""), "0");
    EXPECT_FALSE(window->Control<QWidget>("SearchLogPanel")->isVisible());
    Action("MM_SearchEngineList")->trigger();
    EXPECT_EQ(ini.ReadString("Display", "DispSearchEngineList", ""), "1");

    // The tab set's button shows and hides the panel, its glyph what a
    // click will do.
    auto* button = window->Control<QToolButton>("SearchTabSetButton");
    // Icons have no equality operator, so both are drawn at 16 pixels and their images compared.
    const auto glyph = [button](QStyle::StandardPixmap which) {
        return button->icon().pixmap(16).toImage() ==
               button->style()->standardIcon(which).pixmap(16).toImage();
    };
    EXPECT_TRUE(glyph(QStyle::SP_ArrowDown));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(window->Control<QWidget>("SearchLogPanel")->isVisible());
    EXPECT_TRUE(glyph(QStyle::SP_ArrowUp));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(window->Control<QWidget>("SearchLogPanel")->isVisible());
    EXPECT_TRUE(glyph(QStyle::SP_ArrowDown));

    // Changing the kind refills g_SearchEngineNodes along with the list, so ids read from it
    // before no longer match its rows. The integer division checks that the first id lies between
    // 20 and 29; the first engine of the other kind had id 10.
    Kind()->setCurrentIndex(1);
    EXPECT_EQ(EngineList()->model()->rowCount(), 3);
    EXPECT_EQ(g_SearchTypeIndex, 1);
    EXPECT_EQ(g_SearchEngineNodes.front().EngineId / 10, 2);
}

TEST_F(SearchEnginePageTest, ResultTextsIconsHintAndSorting) {
    // Sizes and names are chosen so that the order of adding (b, a, c) differs from the order by
    // size and from the order by name.
    AddResult("http://127.0.0.1:1/b.zip", 10, RESULT_STATE_OK);
    AddResult("http://127.0.0.1:1/a.mp3", 0, RESULT_STATE_FAILED);
    AddResult("http://127.0.0.1:1/c.txt", 500, RESULT_STATE_WAITING);
    auto* model = Results()->model();
    EXPECT_EQ(model->columnCount(), 11);
    EXPECT_EQ(model->headerData(10, Qt::Horizontal).toString(), "SEID");
    EXPECT_EQ(Cell(0, 1), "b.zip");
    EXPECT_EQ(Cell(0, 5), "10");
    // A size of 0 is shown as an empty cell, not as "0".
    EXPECT_EQ(Cell(1, 5), "");
    EXPECT_EQ(Cell(0, 10), "10");
    EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole).toString(),
              "http://127.0.0.1:1/b.zip\nSize: 10");
    EXPECT_EQ(ResultStateImage(RESULT_STATE_OK), 3);
    // An image number of -1 means no icon: deleted results and unlisted file extensions give it.
    // The extension is matched without regard to case, as "A.ZIP" shows.
    EXPECT_EQ(ResultStateImage(RESULT_STATE_DELETED), -1);
    EXPECT_EQ(FileKindImage("A.ZIP"), 42);
    EXPECT_EQ(FileKindImage("x.wma"), 39);
    EXPECT_EQ(FileKindImage("x.txt"), -1);
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(model->index(2, 6).data(Qt::DecorationRole).isNull());

    // Size ascending puts the largest first; a second click flips it.
    QHeaderView* header = Results()->header();
    // The click lands 5 pixels inside the section of column 5, at half the header's height. The
    // first click orders the sizes 500, 10, 0, which puts c.txt on top; the second gives 0, 10,
    // 500.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(5) + 5, header->height() / 2));
    EXPECT_EQ(Cell(0, 1), "c.txt");
    EXPECT_EQ(Cell(2, 1), "a.mp3");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(5) + 5, header->height() / 2));
    EXPECT_EQ(Cell(0, 1), "a.mp3");
    // Sorting by column 1 starts from a.mp3 and ends with c.txt.
    Page().SearchResultVSTHeaderClick(1);
    EXPECT_EQ(Cell(0, 1), "a.mp3");
    EXPECT_EQ(Cell(2, 1), "c.txt");
}

TEST_F(SearchEnginePageTest, CopyDeleteClearAndTheCommandsBySelection) {
    AddResult("http://127.0.0.1:1/a.zip");
    AddResult("ftp://127.0.0.1:1/b.zip");
    EXPECT_FALSE(Action("PMenuVerity")->isEnabled());
    SelectRows({0});
    EXPECT_TRUE(Action("PMenuVerity")->isEnabled());
    Action("PMenuCopy")->trigger();
    // Only row 0 is selected, yet both links are copied: Copy takes the whole list, with a line
    // break after each link.
    EXPECT_EQ(dialogs.ClipboardText(), "http://127.0.0.1:1/a.zip\r\nftp://127.0.0.1:1/b.zip\r\n");
    Action("PMenuDelete")->trigger();
    // Deleting marks the result in the table and removes only its row from the list, so the
    // numbers of the other results stay valid.
    EXPECT_EQ(g_SearchResults.At(1).State.load(), RESULT_STATE_DELETED);
    ASSERT_EQ(Results()->model()->rowCount(), 1);
    // Row 0 is now b.zip, since the deleted row is gone from the list.
    SelectRows({0});
    Action("PMenuDelete")->trigger();
    EXPECT_EQ(Results()->model()->rowCount(), 0);
    EXPECT_FALSE(Action("PMenuDownload")->isEnabled());
    EXPECT_FALSE(Action("PMenuVerityAll")->isEnabled());
    AddResult("http://127.0.0.1:1/c.zip");
    Results()->setFocus();
    Action("PMenuClearAll")->trigger();
    Page().PMenuCopyClick();
    // With nothing left in the list, Copy sets the clipboard to an empty text instead of leaving
    // the earlier links there.
    EXPECT_EQ(dialogs.ClipboardText(), "");
    // The count still covers the three results added, because neither deleting nor clearing the
    // list gives numbers back. A new search is what sets it to 0.
    EXPECT_EQ(g_SearchResultQuan.load(), 3);
}

TEST_F(SearchEnginePageTest, DownloadHandsOverTheLinksOfKnownSchemes) {
    AddResult("http://127.0.0.1:1/a.zip");
    AddResult("/relative/b.zip");
    AddResult("MMS://127.0.0.1/c.asf");
    SelectRows({0, 1, 2});
    Action("PMenuDownload")->trigger();
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 1);
    ASSERT_EQ(g_PendingUrls.size(), 2u);
    EXPECT_EQ(g_PendingUrls[0].Url, "http://127.0.0.1:1/a.zip");
    EXPECT_EQ(g_PendingUrls[0].Memo, "a.zip");
    EXPECT_EQ(g_PendingUrls[0].FileName, "a.zip");
    EXPECT_EQ(g_PendingUrls[1].Url, "MMS://127.0.0.1/c.asf");
    // With only the relative link selected there is nothing to hand over, so the window is not
    // opened a second time and the count stays 1.
    SelectRows({1});
    Action("PMenuDownload")->trigger();
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 1);
}

TEST_F(SearchEnginePageTest, DoubleClickByState) {
    const std::string url = "http://127.0.0.1:1/have.zip";
    // The task has the same URL as the first result, which is what makes the double click ask. It
    // belongs to NORMAL while the list is filled with UNFINISH.
    const int32_t task = AddTask(url, [](DownTaskInfo& t) { t.Category = "NORMAL"; });
    Fill("UNFINISH");
    AddResult(url, 10, RESULT_STATE_OK);
    AddResult("http://127.0.0.1:1/new.zip", 0, RESULT_STATE_WAITING);
    {
        std::lock_guard lock(g_VerifyQueueLock);
        // "2" is the number of new.zip, the second result added, shown in row 1.
        g_VerifyQueue.push_back("2");
    }
    SelectRows({1});
    Page().SearchResultVSTDblClick();
    // A double click on a waiting result takes it out of the queue and makes it new again.
    EXPECT_EQ(g_SearchResults.At(2).State.load(), RESULT_STATE_NEW);
    EXPECT_TRUE(g_VerifyQueue.empty());
    SelectRows({0});
    dialogs.AnswerBox(MsgResult::No);
    Page().SearchResultVSTDblClick();
    EXPECT_EQ(dialogs.BoxTexts().back(), "This URL exists in task list, do you want to see it?");
    // No keeps the user on the search page and does not offer the link as a new download either.
    EXPECT_EQ(g_CurrentView, VIEW_SEARCH_ENGINE);
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 0);
    dialogs.AnswerBox(MsgResult::Yes);
    Page().SearchResultVSTDblClick();
    // Yes switches to the downloads view and selects exactly the task that has this URL.
    EXPECT_EQ(g_CurrentView, VIEW_DOWNLOADS);
    std::vector<int32_t> selected;
    for (const TaskList::Row* row : Downloads().SelectedRows())
        selected.push_back(row->Task);
    EXPECT_EQ(selected, std::vector<int32_t>{task});
}

TEST_F(SearchEnginePageTest, VerifyAndStopVerifyAllOnThePage) {
    InstallSearchThreads();
    // Both checks have to stay unfinished until they are stopped, so they go to local peers: one
    // over http and one over ftp, which gets a greeting line. The peers live only as long as this
    // test, so the verify threads must end before it returns.
    test::SilentPeer silent;
    test::GreetingPeer quiet("220 ready\r\n", false);
    ConnectTimeout = 0;
    AddResult("http://127.0.0.1:" + std::to_string(silent.port()) + "/a.zip");
    AddResult("ftp://127.0.0.1:" + std::to_string(quiet.port()) + "/b.zip");
    SelectRows({0, 1});
    Action("PMenuVerity")->trigger();
    // Both results must have reached VERIFYING before Verify All is tried; one still new or
    // waiting could be picked up by it.
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [] {
            return g_SearchResults.At(1).State == RESULT_STATE_VERIFYING &&
                   g_SearchResults.At(2).State == RESULT_STATE_VERIFYING;
        },
        20000));
    // Verify All on verifying results does nothing.
    Page().SearchButtVerityAllClick();
    // Still two threads and an empty queue: results already being verified are not queued a second
    // time.
    EXPECT_EQ(g_FilesVerityThreadQuan.load(), 2);
    EXPECT_TRUE(g_VerifyQueue.empty());
    Page().SearchButtStopVerityAllClick();
    ASSERT_TRUE(
        plat::UiQueue::Instance().ProcessUntil([] { return RunningVerifyThreads() == 0; }, 20000));
    // A check that is stopped counts as failed and does not go back to new. The states are read
    // only after both threads have ended, when they can no longer change.
    EXPECT_EQ(g_SearchResults.At(1).State.load(), RESULT_STATE_FAILED);
    EXPECT_EQ(g_SearchResults.At(2).State.load(), RESULT_STATE_FAILED);
}

TEST_F(SearchEnginePageTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    // One result for each state a listed row can show here, so that the picture has all their
    // icons. Only the verified one gets a size.
    const int32_t states[] = {RESULT_STATE_NEW, RESULT_STATE_VERIFYING, RESULT_STATE_OK,
                              RESULT_STATE_FAILED, RESULT_STATE_WAITING};
    const char* names[] = {"new.zip", "checking.mp3", "good.rar", "bad.wma", "queued.rm"};
    for (int i = 0; i < 5; ++i)
        AddResult(std::string("http://127.0.0.1:1/") + names[i], i == 2 ? 123456 : 0, states[i]);
    Page().ShowSearchResultCount("Last Search Result: 5");
    // The lookup returns a pointer that may be null, so the engine row is filled in only when it
    // exists.
    if (TSearchEngineInfo* row = EngineRowOf(g_SearchEngineNodes[0].EngineId)) {
        row->SearchState = ENGINE_STATE_DONE;
        row->FoundCount = 5;
    }
    // Pending layout and paint events have to run before the layout is checked or a picture taken,
    // and again after each later change.
    QApplication::processEvents();
    EXPECT_EQ(qtp::LayoutFaults(window->Control<QWidget>("SearchPanel")),
              std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "search_engine_page").empty());
    // Two more pictures follow: the other kind of search with its shorter engine list, then the
    // page with the engine list hidden.
    Kind()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "search_engine_page_mp3").empty());
    Action("MM_SearchEngineList")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "search_engine_page_no_engines").empty());
}

} // namespace
} // namespace kv::ui
