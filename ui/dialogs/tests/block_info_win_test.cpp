// The block legend: its pictures and labels, the block size it shows and
// the one OK or Enter stores, and its screenshot.
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include "core/settings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/block_info_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::dialogs {
namespace {

// One flat colour per picture, so a single pixel read back from a label tells which picture it
// holds.
QImage Filled(QColor colour) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class BlockInfoWinTest : public test::DialogTest {
public:
    // The counters listen to QDialog's own signals, so a test can tell OK from Close rather than
    // just seeing the window vanish.
    BlockInfoWinTest() {
        QObject::connect(&dialog, &QDialog::accepted, [this] { ++accepted; });
        QObject::connect(&dialog, &QDialog::rejected, [this] { ++rejected; });
    }
    // BlockSize has to be set before this call, and the call may be repeated on the same dialog:
    // the spin is expected to follow each new value.
    void Show() {
        dialog.FormShow();
        dialog.show();
        QApplication::processEvents();
    }
    QSpinBox* Spin() { return Find<QSpinBox>(&dialog, "BlockSizeSpin"); }
    // Reads the file anew on each call. A missing key gives "", which the tests take as nothing
    // stored.
    std::string Written() {
        return plat::TIniFile(install.File("kv.ini")).ReadString("General", "BlockSize", "");
    }

    TBlockInfoWin dialog;
    int accepted = 0;
    int rejected = 0;
};

TEST_F(BlockInfoWinTest, TheSpinShowsTheBlockSizeInWholeKilobytes) {
    struct Case {
        int32_t Stored;
        int Shown;
    };
    // Bytes divided by 1024, rounded down, but at least 1: 5000 gives 4, while 512 would give 0
    // and shows 1. 1048576 lands exactly on the spin's maximum.
    const Case cases[] = {{1, 1}, {512, 1}, {1024, 1}, {2048, 2}, {5000, 4}, {1048576, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        BlockSize = c.Stored;
        Show();
        EXPECT_EQ(Spin()->value(), c.Shown);
        // Showing must not write the rounded figure back: 5000 stays 5000 although the spin says
        // 4.
        EXPECT_EQ(BlockSize, c.Stored);
    }
    EXPECT_EQ(Spin()->minimum(), 1);
    EXPECT_EQ(Spin()->maximum(), 1024);
}

TEST_F(BlockInfoWinTest, OkAndEnterStoreTheSizeInBytes) {
    struct Case {
        const char* Name;
        bool KvIniExists;
        std::function<void(BlockInfoWinTest&)> Confirm;
    };
    const Case cases[] = {
        {"OK", true, [](BlockInfoWinTest& t) { t.Click(&t.dialog, "ButtOK"); }},
        {"Enter in the spin", true,
         [](BlockInfoWinTest& t) { QTest::keyClick(t.Spin(), Qt::Key_Return); }},
        {"OK without kv.ini", false, [](BlockInfoWinTest& t) { t.Click(&t.dialog, "ButtOK"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the file of the case before, so a "2048" already written there cannot pass for
        // this case's result.
        plat::DeleteFile(install.File("kv.ini"));
        if (c.KvIniExists)
            install.Write("kv.ini", "[General]\nFirstUse=0\n");
        // Shows as 1, so the 2048 expected below can only come from the typed 2, times 1024.
        BlockSize = 512;
        accepted = 0;
        Show();
        // The typed digit has to replace the old one, not join it.
        Spin()->selectAll();
        QTest::keyClicks(Spin(), "2");
        c.Confirm(*this);
        EXPECT_EQ(BlockSize, 2048);
        // Exactly one: Enter in the spin must close the dialog, and must not confirm twice.
        EXPECT_EQ(accepted, 1);
        // OK updates an existing kv.ini but does not create one; the setting in memory changes
        // either way.
        EXPECT_EQ(plat::FileExists(install.File("kv.ini")), c.KvIniExists);
        if (c.KvIniExists)
            EXPECT_EQ(Written(), "2048");
    }
}

TEST_F(BlockInfoWinTest, CloseStoresNothing) {
    install.Write("kv.ini", "[General]\nFirstUse=0\n");
    BlockSize = 4096;
    Show();
    // 8 KB would be 8192 bytes, which differs from the 4096 in force, so a stray store would show.
    Spin()->setValue(8);
    Click(&dialog, "ButtClose");
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(BlockSize, 4096);
    EXPECT_EQ(Written(), "");
}

TEST_F(BlockInfoWinTest, TheLegendShowsTheMapsPicturesWithTheFormsTexts) {
    SetBlockLegendPictures({Filled(Qt::blue), Filled(Qt::gray), Filled(Qt::red)});
    Show();
    const std::pair<const char*, QColor> pictures[] = {
        {"BlockBlueImage", Qt::blue}, {"BlockGrayImage", Qt::gray}, {"BlockRedImage", Qt::red}};
    for (const auto& [name, colour] : pictures)
        EXPECT_EQ(Find<QLabel>(&dialog, name)->pixmap().toImage().pixelColor(5, 5), colour) << name;
    const std::pair<const char*, const char*> labels[] = {
        {"LabelDoneBlock", "- downloaded block"},
        {"LabelEmptyBlock", "- empty block"},
        {"LabelThreadPosition", "- thread current position"},
        {"LabelBlockSize", "the size of block(KB)"}};
    for (const auto& [name, text] : labels)
        EXPECT_EQ(Find<QLabel>(&dialog, name)->text().toStdString(), text);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Block Info");
}

TEST_F(BlockInfoWinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    SetBlockLegendPictures(
        {Filled(QColor(0, 0, 230)), Filled(QColor(160, 160, 160)), Filled(QColor(150, 0, 0))});
    Show();
    // Compared with an empty list instead of testing empty(), so a failure prints the faults
    // themselves.
    EXPECT_EQ(qtp::LayoutFaults(&dialog), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&dialog, "block_info_win").empty());
}

} // namespace
} // namespace kv::dialogs
