// The Stream-tools page driven as a user drives it: the test menu's item,
// the view's tool buttons with scripted open and save dialogs, the file
// list's pop-up commands, the Cut, Clear and amalgamate commands.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <climits>

#include "platform/qt/screenshot.h"
#include "testsupport/rm_source_file.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/tests/stream_analysis_test_util.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/pages/stream_tools/stream_tools_commands.h"

namespace kv::ui {
namespace {

// Works the Stream-tools page with clicks, menu triggers and scripted dialogs, then reads the file
// list, the memo and the files on disk. Each test starts on the page with cleared tool tables and
// two small files written but not yet opened. Analyses run in the background, so the Click and
// Menu helpers return only after the page is idle again. Answers for dialogs must be queued before
// the click that asks for them, and tests that expect no message check that the list of box texts
// is empty.
class StreamToolsPageTest : public test::MainWindowTest {
protected:
    StreamToolsPageTest() {
        tools::ResetStreamToolsTables();
        tools::ResetRealMediaFiles();
        window_ = std::make_unique<TSurnakelmain>();
        window_->resize(1200, 800);
        window_->show();
        QApplication::processEvents();
        window_->Control<QAction>("MMSTools1")->trigger();
        tools::test::AsfFileSpec asf;
        files_.Write("a.wmv", tools::test::BuildAsfFile(asf));
        tools::test::RmFileSpec rm;
        // Four packets at times 0, 100, 200 and 300, alternating between stream numbers 0 and 1.
        rm.Packets = {{0, 0, 2}, {1, 100, 0}, {0, 200, 0}, {1, 300, 2}};
        // The bytes are kept so that later tests can prove the source file was left unchanged.
        rmBytes_ = tools::test::BuildRmFile(rm);
        files_.Write("r.rm", rmBytes_);
    }
    ~StreamToolsPageTest() override {
        // The window goes first, so no page is left showing the tables when they are cleared.
        window_.reset();
        tools::ResetStreamToolsTables();
        tools::ResetRealMediaFiles();
    }

    template <class W> W* Control(const char* name) const { return window_->Control<W>(name); }
    QTreeView* Files() const { return Control<QTreeView>("MMSFilesVST"); }
    // The cast is unchecked and relies on the page using a QStandardItemModel for this list.
    QStandardItemModel* Model() const { return static_cast<QStandardItemModel*>(Files()->model()); }
    QStringList Memo() const {
        return Control<QPlainTextEdit>("MmsToolsMemo")->toPlainText().split(QLatin1Char('\n'));
    }
    void Click(const char* button) {
        QTest::mouseClick(Control<QAbstractButton>(button), Qt::LeftButton);
        Settle();
    }
    void Menu(const char* item) {
        Control<QAction>(item)->trigger();
        Settle();
    }
    // Waits for background work, then handles the events still pending so that the widgets show
    // the result. A timeout is recorded as a failure but leaves only this helper, not the test
    // that called it.
    static void Settle() {
        ASSERT_TRUE(qtp::ServeEventLoopUntil([] { return !StreamToolsBusy(); }, 20000));
        QApplication::processEvents();
    }
    // Clicks the file row `row` as a user picks it.
    void Pick(int row) {
        const QModelIndex index = Model()->index(row, 0);
        // visualRect gives a position within the viewport, so the row has to be scrolled into view
        // before its centre can be clicked.
        Files()->scrollTo(index);
        QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {},
                          Files()->visualRect(index).center());
    }
    // The order fixes the rows the tests rely on: the ASF file is row 0 and the RealMedia file is
    // row 1.
    void OpenBoth() {
        dialogs.AnswerOpenFile(files_.File("a.wmv"));
        Click("ToolsButtOpen");
        dialogs.AnswerOpenFile(files_.File("r.rm"));
        Click("ToolsButtOpenRtsp");
    }

    test::TempDir files_{"kvstpage"};
    std::string rmBytes_;
    std::unique_ptr<TSurnakelmain> window_;
};

TEST_F(StreamToolsPageTest, TheMenuItemShowsThePageWithItsButtonsAndControls) {
    EXPECT_EQ(g_CurrentView, 6);
    EXPECT_EQ(Control<QStackedWidget>("FunctionPages")->currentWidget(),
              Control<QWidget>("MmsToolsPanel"));
    for (const char* name : {"ToolsButtOpen", "ToolsButtOpenRtsp", "ToolsButtOpenOtherRtsp",
                             "ToolsButtDelete", "ToolsButtAmalgamate"}) {
        // A tool button's action carries the button's name with "Action" added, for example
        // ToolsButtOpenAction.
        EXPECT_TRUE(Control<QAction>((std::string(name) + "Action").c_str())->isVisible()) << name;
    }
    // The download view's button must be gone, since the tool buttons change with the page.
    EXPECT_FALSE(Control<QAction>("DownButAddTaskAction")->isVisible());
    EXPECT_EQ(Control<QToolButton>("ToolsButtOpen")->text(), "MMS");
    EXPECT_EQ(Control<QToolButton>("ToolsButtOpen")->toolTip(), "Open MMS File");
    EXPECT_EQ(Control<QToolButton>("ToolsButtDelete")->toolTip(), "Delete");

    const std::pair<const char*, int> spins[] = {
        {"DispPacketQuan", 99}, {"DispByteQuan", 10}, {"CutStartTime", 0}, {"CutEndTime", 0}};
    for (const auto& [name, value] : spins) {
        auto* spin = Control<QSpinBox>(name);
        ASSERT_NE(spin, nullptr) << name;
        EXPECT_EQ(spin->value(), value) << name;
        EXPECT_EQ(spin->minimum(), 0) << name;
        // The full int range matters because times and packet counts are typed here; a spin box
        // left at Qt's default maximum of 99 would cut them off.
        EXPECT_EQ(spin->maximum(), INT_MAX) << name;
    }
    const std::pair<const char*, bool> checks[] = {{"DisplayDataCheck", true},
                                                   {"AnalysisFromToCheck", false},
                                                   {"checkdispalldata", false},
                                                   {"CheckKeyFrame", false},
                                                   {"CheckReadIndex", false}};
    for (const auto& [name, checked] : checks) {
        ASSERT_NE(Control<QCheckBox>(name), nullptr) << name;
        EXPECT_EQ(Control<QCheckBox>(name)->isChecked(), checked) << name;
    }
    EXPECT_EQ(Control<QCheckBox>("DisplayDataCheck")->text(), "Display Data");
    EXPECT_EQ(Control<QCheckBox>("CheckKeyFrame")->text(), "CheckKeyFrame");
    EXPECT_EQ(Control<QCheckBox>("CheckReadIndex")->text(), "read index");
    const std::pair<const char*, const char*> radios[] = {
        {"DispMode1", "Both"}, {"DispMode2", "Audio"}, {"DispMode3", "Video"}};
    for (const auto& [name, caption] : radios) {
        ASSERT_NE(Control<QRadioButton>(name), nullptr) << name;
        EXPECT_EQ(Control<QRadioButton>(name)->text(), caption);
    }
    EXPECT_TRUE(Control<QRadioButton>("DispMode1")->isChecked());
    EXPECT_TRUE(Control<QLineEdit>("CutToFileName")->text().isEmpty());
    const std::pair<const char*, const char*> buttons[] = {
        {"ButtCut", "Cut"}, {"Button5", "Clear"}, {"Button3", "load"}};
    for (const auto& [name, caption] : buttons) {
        ASSERT_NE(Control<QAbstractButton>(name), nullptr) << name;
        EXPECT_EQ(Control<QAbstractButton>(name)->text(), caption);
    }
    for (const char* name : {"N17", "RTSP1"})
        EXPECT_NE(Control<QMenu>("PMMmsTools")->findChild<QAction*>(QString::fromLatin1(name)),
                  nullptr)
            << name;
    EXPECT_EQ(Model()->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << Model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"File Name", "Packets Count", "Packet Size", "Status"}));

    // The browse button fills the cut file's name from the save dialog.
    dialogs.AnswerSaveFile(files_.File("cut.rm"));
    // The chosen path is only put into the edit field; nothing is cut yet.
    Click("CutToFileNameBrowse");
    EXPECT_EQ(Control<QLineEdit>("CutToFileName")->text().toStdString(), files_.File("cut.rm"));
    // The buttons without a command ask nothing.
    Click("ToolsButtDelete");
    // Neither button was given a scripted answer, and a box from either would show up in the texts
    // checked next.
    Click("Button3");
    EXPECT_TRUE(dialogs.BoxTexts().empty());
}

TEST_F(StreamToolsPageTest, OpenedFilesGetTheirRowsAndTheRealMediaHeaderTree) {
    OpenBoth();
    ASSERT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Model()->item(0, 0)->text().toStdString(), files_.File("a.wmv"));
    EXPECT_EQ(Model()->item(0, 1)->text(), "6");
    EXPECT_EQ(Model()->item(0, 2)->text(), "64");
    EXPECT_EQ(Model()->item(0, 3)->text(), "");
    EXPECT_EQ(Model()->item(0, 0)->rowCount(), 0);
    EXPECT_EQ(Model()->item(1, 0)->text().toStdString(), files_.File("r.rm"));
    // The file holds four packets, yet the column reads 0 after opening, before any analysis has
    // been run.
    EXPECT_EQ(Model()->item(1, 1)->text(), "0");
    QStandardItem* rm = Model()->item(1, 0);
    // The header groups hang under the file's first column, starting with .RMF and PROP and ending
    // with the second MDPR. The ASF row above has no children.
    ASSERT_EQ(rm->rowCount(), 5);
    EXPECT_EQ(rm->child(0)->text(), ".RMF");
    EXPECT_EQ(rm->child(1)->text(), "PROP");
    EXPECT_EQ(rm->child(4)->text(), "MDPR(2)");
    // A field is shown as its four bytes and then in decimal: hexadecimal 12 is 1 * 16 + 2 = 18.
    EXPECT_EQ(rm->child(0)->child(0)->text(), "Size = 00 00 00 12 (18)");
    EXPECT_EQ(rm->child(0, 1)->text(), "0"); // a header node's row has only its text
    EXPECT_FALSE(rm->icon().isNull());
    EXPECT_TRUE(dialogs.BoxTexts().empty());

    // Opening the same path again must give a message and leave the list at two rows.
    dialogs.AnswerOpenFile(files_.File("r.rm"));
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Click("ToolsButtOpenRtsp");
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"This file already exists"});
    EXPECT_EQ(Model()->rowCount(), 2);
}

TEST_F(StreamToolsPageTest, TheAnalysesFillTheMemoAndClearEmptiesIt) {
    OpenBoth();
    // Drops what opening the files may have written, so the lines checked below come from the
    // analyses.
    Control<QPlainTextEdit>("MmsToolsMemo")->clear();
    // The pop-up commands work on the picked row, so the ASF file is picked for N17 and the
    // RealMedia file for RTSP1.
    Pick(0);
    Menu("N17");
    EXPECT_EQ(Memo().back(), "analysis mms file OK");
    Control<QCheckBox>("CheckReadIndex")->click();
    Pick(1);
    Menu("RTSP1");
    EXPECT_EQ(Memo().back(), "analysis RTSP file OK");
    // A lower bound is enough here: the closing line alone would not show that the analysis listed
    // its findings.
    EXPECT_GE(Memo().size(), 30);
    Click("Button5");
    EXPECT_TRUE(Control<QPlainTextEdit>("MmsToolsMemo")->toPlainText().isEmpty());
    EXPECT_TRUE(dialogs.BoxTexts().empty());
}

TEST_F(StreamToolsPageTest, RtspAnalysisWritesTheCutAndASecondOneWhileItRunsIsTold) {
    // Enough packets that the walk is still running when the second command comes.
    tools::test::RmFileSpec spec;
    // Packet i has time i, so a range of times is also a range of packet numbers. Even packets
    // belong to stream 0 and carry flag value 2, odd ones to stream 1 with 0.
    for (uint32_t i = 0; i < 20000; ++i)
        spec.Packets.push_back(
            {static_cast<uint16_t>(i % 2), i, static_cast<uint8_t>(i % 2 ? 0 : 2)});
    files_.Write("long.rm", tools::test::BuildRmFile(spec));
    dialogs.AnswerOpenFile(files_.File("long.rm"));
    Click("ToolsButtOpenRtsp");
    // Raises the display count from its default of 99 to far above the 20000 packets in the file.
    Control<QSpinBox>("DispPacketQuan")->setValue(INT_MAX);
    Control<QSpinBox>("CutStartTime")->setValue(1000);
    Control<QSpinBox>("CutEndTime")->setValue(1999);
    Control<QLineEdit>("CutToFileName")->setText(QString::fromStdString(files_.File("cut.rm")));
    Control<QCheckBox>("CheckReadIndex")->click();
    Control<QPlainTextEdit>("MmsToolsMemo")->clear();
    Pick(0);
    // Triggered directly, because the Menu helper would wait for the first walk to end and the
    // second command would then find nothing running.
    Control<QAction>("RTSP1")->trigger();
    Control<QAction>("RTSP1")->trigger();
    EXPECT_TRUE(StreamToolsBusy());
    // The refusal is a memo line and not a box, and it appears once because only the second
    // command was refused.
    EXPECT_EQ(Memo().count("The file is being processed, t_Status = 1"), 1);
    // Cut waits for the walk, then finds the record idle again.
    Click("ButtCut");
    EXPECT_TRUE(dialogs.BoxTexts().empty());
    EXPECT_EQ(Memo().back(), "analysis RTSP file OK");
    // Both ends of the range count: 1999 - 1000 + 1 = 1000 packets. The reported size of 20000
    // comes to 20 for each.
    EXPECT_TRUE(Memo().contains("In total saved 1000 packets, size: 20000"));
    const auto cut = kv::test::ParseRmSource(kv::test::ReadFileText(files_.File("cut.rm")));
    ASSERT_EQ(cut.Packets.size(), 1000u);
    // Times in the cut start again from zero, so the last packet moves from 1999 to 1999 - 1000 =
    // 999.
    EXPECT_EQ(cut.Packets.back().TimeStamp, 999u);
    // Without the return to idle, the file would go on refusing commands as being processed.
    EXPECT_EQ(tools::g_RealMediaFiles[0].Status, tools::kRmFileStatusIdle);
}

TEST_F(StreamToolsPageTest, TheRefusalsOfTheAnalysisAreMessages) {
    OpenBoth();
    // The range is checked only with this box on. Start 2000 lies after end 1000, so the analysis
    // is refused.
    Control<QCheckBox>("AnalysisFromToCheck")->click();
    Control<QSpinBox>("CutStartTime")->setValue(2000);
    Control<QSpinBox>("CutEndTime")->setValue(1000);
    Pick(1);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Menu("RTSP1");
    // Switched off again, so that the reversed times still in the spin boxes do not cause the next
    // refusals.
    Control<QCheckBox>("AnalysisFromToCheck")->click();
    // A header node is not a file.
    Files()->expand(Model()->index(1, 0));
    // The first child of row 1 is the .RMF group. Its parent was expanded above because a
    // collapsed child has no rectangle to click.
    const QModelIndex group = Model()->index(0, 0, Model()->index(1, 0));
    QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {}, Files()->visualRect(group).center());
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Menu("RTSP1");
    // The cut onto the analysed file.
    Control<QLineEdit>("CutToFileName")->setText(QString::fromStdString(files_.File("r.rm")));
    // Moves the selection from the header node back to the file, so that the only thing left to
    // refuse is the cut's target.
    Pick(1);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Menu("RTSP1");
    // The texts are compared in order, one for each of the three commands.
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{
                  "The analysis range is unreasonable", "This is not a file",
                  "The cut file is the analysed file, please choose another file name"}));
    // Writing the cut to its own source would have destroyed it, so the refusal has to come before
    // the file is opened for writing.
    EXPECT_EQ(kv::test::ReadFileText(files_.File("r.rm")), rmBytes_);
}

TEST_F(StreamToolsPageTest, CutAcceptsARealMediaRowAndRefusesAnAsfRow) {
    OpenBoth();
    // No cut file name or range is set here, so this checks only that Cut takes the row without a
    // message.
    Pick(1);
    Click("ButtCut");
    EXPECT_TRUE(dialogs.BoxTexts().empty());
    Pick(0);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Click("ButtCut");
    // The ASF row is refused even though its status is 0, so the refusal does not mean that the
    // file is busy.
    EXPECT_EQ(dialogs.BoxTexts(),
              std::vector<std::string>{"This file cannot be processed, t_Status = 0"});
}

TEST_F(StreamToolsPageTest, AmalgamateChecksItsTargetAndWritesNothing) {
    OpenBoth();
    Pick(1);
    // A target that does not exist yet raises no question, and no content is written to it.
    dialogs.AnswerSaveFile(files_.File("missing.rm"));
    Click("ToolsButtAmalgamate");
    EXPECT_TRUE(dialogs.BoxTexts().empty());
    EXPECT_TRUE(kv::test::ReadFileText(files_.File("missing.rm")).empty());

    // The RealMedia file is itself in the list, so choosing it as the target is refused.
    dialogs.AnswerSaveFile(files_.File("r.rm"));
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Click("ToolsButtAmalgamate");
    files_.Write("other.rm", "the user's own bytes");
    dialogs.AnswerSaveFile(files_.File("other.rm"));
    // Even a Yes leaves the existing file alone; the comparison below checks that its bytes
    // survive.
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    Click("ToolsButtAmalgamate");
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{
                  "can not select the file in the list",
                  "Joining files is not supported: nothing was written to the file"}));
    EXPECT_EQ(kv::test::ReadFileText(files_.File("other.rm")), "the user's own bytes");
    EXPECT_EQ(kv::test::ReadFileText(files_.File("r.rm")), rmBytes_);
}

TEST_F(StreamToolsPageTest, ThePacketDumpReaderListsIntoTheMemo) {
    using tools::test::Be;
    // The parts add up to 2 + 2 + 2 + 4 + 20 = 30 bytes, the same number as stored in the second
    // field.
    std::string header = Be(0, 2) + Be(30, 2) + Be(0, 2) + Be(500, 4) + std::string(20, '\0');
    files_.Write("d.kvrt", header + Be(1, 4) + "KVRT");
    // Differs from the good file only in the last letter of the mark, so the refusal can have no
    // other cause.
    files_.Write("bad.kvrt", header + Be(1, 4) + "KVRX");
    dialogs.AnswerOpenFile(files_.File("d.kvrt"));
    Click("ToolsButtOpenOtherRtsp");
    EXPECT_TRUE(Memo().contains("Packet count = 1"));
    // The closing line shows that the reader went through the dump to its end and did not stop
    // after the count.
    EXPECT_EQ(Memo().back(), "End....");
    dialogs.AnswerOpenFile(files_.File("bad.kvrt"));
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Click("ToolsButtOpenOtherRtsp");
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"Error: No KV Rtsp File"});
}

TEST_F(StreamToolsPageTest, Screenshot) {
    // The picture is worth taking only on a real display, so elsewhere the test is skipped and not
    // failed.
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    OpenBoth();
    Control<QCheckBox>("CheckReadIndex")->click();
    Pick(1);
    Menu("RTSP1");
    // The analysis rebuilt the header tree; PROP opened under the file.
    Files()->expand(Model()->index(1, 0));
    // The item is looked up after the analysis, since one fetched earlier would belong to the tree
    // that was replaced.
    Files()->expand(Model()->item(1, 0)->child(1)->index());
    EXPECT_FALSE(qtp::SaveScreenshot(window_.get(), "stream_tools_page").empty());
}

} // namespace
} // namespace kv::ui
