// The columns dialog and the block legend from the main window: the task
// list's headings and widths follow the layout in force for the category
// shown, also after OK; the legend's block size reaches the block map.
#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "core/column_layouts.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "platform/ini_file.h"
#include "platform/qt/designed_widths.h"
#include "ui/detail/block_map_refresh.h"
#include "ui/detail/block_map_view.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/category_commands.h"

namespace kv::ui {
namespace {

// Finished views list Size before File, each with a width of its own.
constexpr const char* kReordered = "0002010304050607080910111213";
// Three digits for each of the 14 places: 061, 151, 091 and so on. No two are alike, so a width
// given to the wrong column shows.
constexpr const char* kReorderedWidths = "061151091063081064056065066067051101152181";

// Runs the tests on a shown main window. DOWNLOADED takes its columns from the FinishTaskList
// settings and UNFINISH from the general ones, so going from one category to the other shows which
// layout is in force.
class ColumnsAndLegendTest : public test::MainWindowTest {
protected:
    ColumnsAndLegendTest() {
        // Written first, so the file is in place when the window's constructor runs; later tests
        // read back from it what OK has saved.
        install.Write("kv.ini", "[General]\nFirstUse=0\n");
        window = std::make_unique<TSurnakelmain>();
        window->resize(1280, 800);
        window->show();
        // Lets the pending show and layout events run before a test measures columns or clicks.
        QApplication::processEvents();
    }
    ~ColumnsAndLegendTest() override { window.reset(); }

    // Processes events after the change, so the list has its new columns by the time of the
    // checks.
    void SelectCategory(const std::string& key) {
        SelectCategoryKey(*window, key);
        QApplication::processEvents();
    }
    QTreeView* Tasks() { return window->Control<QTreeView>("DorviskTaskVST"); }
    // Each heading of the task list is the heading of the content id its
    // layout gives the column, at the layout's width.
    void ExpectHeadingsOf(const std::string& order, const std::string& widths) {
        QHeaderView& header = *Tasks()->header();
        for (int c = 0; c < kLayoutColumns; ++c) {
            SCOPED_TRACE("column " + std::to_string(c));
            // The layout maps a place to a content id: in kReordered place 1 holds 02, so column 1
            // must show the heading of content 2.
            EXPECT_EQ(Tasks()->model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                      ColumnHeading(LayoutContentId(order, c)));
            // Qt reports a width of 0 for a hidden column, so there is nothing to compare with the
            // layout.
            if (!Tasks()->isColumnHidden(c))
                EXPECT_EQ(Tasks()->columnWidth(c),
                          qtp::ColumnWidth(header, c, LayoutWidth(widths, c)));
        }
    }

    std::unique_ptr<TSurnakelmain> window;
};

TEST_F(ColumnsAndLegendTest, HeadingsFollowTheLayoutOfTheCategoryShown) {
    // The settings are changed before the category is selected, because the selection is what puts
    // them on the list.
    FinishTaskListColumnsID = kReordered;
    FinishTaskListColumnWidth = kReorderedWidths;
    struct Case {
        const char* Key;
        std::string Order;
        std::string Widths;
    };
    // Returns to DOWNLOADED at the end, so the change is tested in both directions and not just
    // away from the state at the start.
    const Case cases[] = {
        {"DOWNLOADED", kReordered, kReorderedWidths},
        {"UNFINISH", kDefaultColumnOrder, kDefaultColumnWidths},
        {"DOWNLOADED", kReordered, kReorderedWidths},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        SelectCategory(c.Key);
        ExpectHeadingsOf(c.Order, c.Widths);
    }
}

TEST_F(ColumnsAndLegendTest, ALanguageAppliedKeepsTheHeadingsOfTheCategoryShown) {
    FinishTaskListColumnsID = kReordered;
    FinishTaskListColumnWidth = kReorderedWidths;
    SelectCategory("DOWNLOADED");
    // No category is selected afterwards, so the reordered headings have to survive the language
    // change itself.
    i18nqt::ApplyLanguageToForm("SurnakelMain");
    ExpectHeadingsOf(kReordered, kReorderedWidths);
}

TEST_F(ColumnsAndLegendTest, OkOnTheFinishedLayoutRelabelsTheListAtOnce) {
    SelectCategory("DOWNLOADED");
    // The column has to be visible now, or finding it hidden after OK would prove nothing.
    ASSERT_FALSE(Tasks()->isColumnHidden(13));
    bool shown = false;
    // Set up before the action is triggered, since the modal dialog keeps trigger() from returning
    // until it is closed.
    test::WhenModalShows("ColumnsVisibleWiin", [&shown](QWidget* dialog) {
        shown = true;
        auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("ColumnsList"));
        list->setCurrentItem(list->topLevelItem(2));
        // Moving item 2 up swaps it with item 1: 00 01 02 becomes 00 02 01, which is kReordered.
        dialog->findChild<QPushButton*>(QStringLiteral("ButtMoveUP"))->click();
        // Clears the last flag of the display string and so hides column 13.
        list->topLevelItem(13)->setCheckState(0, Qt::Unchecked);
        dialog->findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
    });
    window->Control<QAction>("MM_Columns")->trigger();
    // If the dialog had not come up, the steps above would not have run at all.
    ASSERT_TRUE(shown);
    EXPECT_EQ(FinishTaskListColumnsID, kReordered);
    EXPECT_EQ(FinishDisplayColumns, "1111111111110");
    EXPECT_EQ(
        plat::TIniFile(install.File("kv.ini")).ReadString("General", "FinishTaskListColumnsID", ""),
        kReordered);
    // OK must leave the order used by the unfinished views alone.
    EXPECT_EQ(TaskListColumnsID, kDefaultColumnOrder);
    // At place 1 stands 060 for Size and at place 2 stands 150 for File: the widths have moved
    // along with their columns.
    const std::string widths = "060060150060080060055060060060050100150180";
    EXPECT_EQ(FinishTaskListColumnWidth, widths);
    // No category has been selected since OK, so the dialog itself has to bring the list up to
    // date.
    ExpectHeadingsOf(kReordered, widths);
    EXPECT_TRUE(Tasks()->isColumnHidden(13));

    SelectCategory("UNFINISH");
    ExpectHeadingsOf(kDefaultColumnOrder, kDefaultColumnWidths);
    // Which columns are hidden belongs to the layout too, so column 13 comes back with the other
    // category.
    EXPECT_FALSE(Tasks()->isColumnHidden(13));
    SelectCategory("DOWNLOADED");
    ExpectHeadingsOf(kReordered, widths);
}

TEST_F(ColumnsAndLegendTest, OnTheLiveBroadcastPageOkHidesColumnsOfTheRecordingsList) {
    // Set before the action, so the dialog opens with this view in force and its OK applies to the
    // recordings list.
    g_CurrentView = 9;
    bool shown = false;
    test::WhenModalShows("ColumnsVisibleWiin", [&shown](QWidget* dialog) {
        shown = true;
        auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("ColumnsList"));
        list->topLevelItem(13)->setCheckState(0, Qt::Unchecked);
        dialog->findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
    });
    window->Control<QAction>("PMLBRecordsVST_Columns")->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(LBListDisplayColumns, "1111111111110");
    EXPECT_EQ(
        plat::TIniFile(install.File("kv.ini")).ReadString("General", "LBListDisplayColumns", ""),
        "1111111111110");
    EXPECT_TRUE(window->Control<QTreeView>("LBRecordsVST")->isColumnHidden(13));
    // The task list's own flags and its column 13 stay as they were.
    EXPECT_EQ(DisplayColumns, "1111111111111");
    EXPECT_FALSE(Tasks()->isColumnHidden(13));
}

// Counts the cells the Downloads page's block map painted.
int PaintedCells(const BlockMapArea& area) {
    const BlockMapFrame frame = area.Frame();
    const QImage& image = area.Image();
    int cells = 0;
    // Looks at the middle pixel of each cell, away from its borders: with cells of 10, at 5, 15,
    // 25 and so on. A cell cut off at the right edge is left out: at width 103 the last x is 95.
    for (int y = frame.CellHeight / 2; y < image.height(); y += frame.CellHeight)
        for (int x = frame.CellWidth / 2; x + frame.CellWidth / 2 < frame.Width;
             x += frame.CellWidth)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++cells;
    return cells;
}

TEST_F(ColumnsAndLegendTest, TheLegendsBlockSizeIsWhatTheNextRefreshDraws) {
    // The real openers take the place of the fixture's for this test, because the dialog itself
    // has to open and handle OK.
    DialogOpeners real;
    DialogOpeners* previous = SetOpeners(&real);
    DispBlockMode = 0;
    BlockCellWidth = 10;
    BlockCellHeight = 10;
    DownTaskInfo t;
    t.Url = "http://127.0.0.1/a.bin";
    t.Category = "UNFINISH";
    t.Size = 1048576;
    const int32_t task = g_DownTaskInfo.Append(std::move(t));
    // The task went straight into the table; leaving UNFINISH and coming back fills the list with
    // it.
    SelectCategory("DOWNLOADED");
    SelectCategory("UNFINISH");
    Tasks()->selectionModel()->select(Tasks()->model()->index(0, 0),
                                      QItemSelectionModel::ClearAndSelect |
                                          QItemSelectionModel::Rows);
    // The block map draws the selected task, so the selection must have arrived before the map is
    // used.
    ASSERT_EQ(g_SelectedTask, task);
    window->Control<QStackedWidget>("DetailPanes")
        ->setCurrentWidget(window->Control<QWidget>("DispBlockArea"));
    QApplication::processEvents();

    bool shown = false;
    test::WhenModalShows("BlockInfoWin", [&shown](QWidget* dialog) {
        shown = true;
        auto* spin = dialog->findChild<QSpinBox*>(QStringLiteral("BlockSizeSpin"));
        EXPECT_EQ(spin->value(), 1);
        // Without this the typed 2 would join the 1 already there instead of replacing it.
        spin->selectAll();
        QTest::keyClicks(spin, "2");
        dialog->findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
    });
    QTest::mouseDClick(window->Control<QWidget>("PaintBox1"), Qt::LeftButton);
    // Put back before the assertion, which can leave the test at once and would leave the pointer
    // aimed at a local object that is gone.
    SetOpeners(previous);
    ASSERT_TRUE(shown);
    // The spin box counts in units of 1024 bytes: 2 gives 2048.
    EXPECT_EQ(BlockSize, 2048);
    EXPECT_EQ(plat::TIniFile(install.File("kv.ini")).ReadString("General", "BlockSize", ""),
              "2048");

    g_BlockMapRefreshRequested = 1;
    RefreshBlockMap();
    // 1048576 bytes in blocks of 2048 make 512 cells; with the former 1024 there would be twice as
    // many blocks.
    EXPECT_EQ(PaintedCells(DownloadsBlockMap()), 512);
}

} // namespace
} // namespace kv::ui
