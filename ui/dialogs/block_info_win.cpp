/*
 * Moves one number between a small legend dialog and the global BlockSize. FormShow loads the
 * legend pictures and the size into the controls, the spin box holds the edit, and ButtOKClick
 * writes it back, while Close leaves BlockSize as it was. The constructor does not call FormShow,
 * so it has to run before a showing for the controls to hold current values.
 */
#include "ui/dialogs/block_info_win.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/ini_file.h"
#include "platform/qt/designed_widths.h"

namespace kv::dialogs {

namespace {

constexpr int kKilobyte = 1024;

// Built on first use, so the pictures can be set before a dialog exists; until then all three
// images are null.
BlockLegendPictures& LegendPictures() {
    static BlockLegendPictures pictures;
    return pictures;
}

QLabel* Named(QLabel* label, const char* name, const char* text) {
    label->setObjectName(QString::fromLatin1(name));
    label->setText(QString::fromLatin1(text));
    return label;
}

// A null picture leaves the label with whatever it showed before.
void ShowPicture(QLabel* label, const QImage& picture) {
    if (!picture.isNull())
        label->setPixmap(QPixmap::fromImage(picture));
}

} // namespace

void SetBlockLegendPictures(const BlockLegendPictures& pictures) {
    LegendPictures() = pictures;
}

TBlockInfoWin::TBlockInfoWin(QWidget* parent)
    : QDialog(parent), done_(new QLabel(this)), empty_(new QLabel(this)),
      current_(new QLabel(this)), blockSize_(new QSpinBox(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      close_(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("BlockInfoWin"));
    setWindowTitle(QStringLiteral("Block Info"));
    done_->setObjectName(QStringLiteral("BlockBlueImage"));
    empty_->setObjectName(QStringLiteral("BlockGrayImage"));
    current_->setObjectName(QStringLiteral("BlockRedImage"));
    blockSize_->setObjectName(QStringLiteral("BlockSizeSpin"));
    // In KB, so OK can store from 1024 to 1048576 bytes.
    blockSize_->setRange(1, 1024);
    // The filter sits on the spin box and on its inner editor, so eventFilter sees Enter whichever
    // of them gets the key.
    blockSize_->installEventFilter(this);
    if (auto* edit = blockSize_->findChild<QLineEdit*>())
        edit->installEventFilter(this);
    ok_->setObjectName(QStringLiteral("ButtOK"));
    ok_->setDefault(true);
    close_->setObjectName(QStringLiteral("ButtClose"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(done_, 0, 0);
    grid->addWidget(Named(new QLabel(this), "LabelDoneBlock", "- downloaded block"), 0, 1, 1, 2);
    grid->addWidget(empty_, 1, 0);
    grid->addWidget(Named(new QLabel(this), "LabelEmptyBlock", "- empty block"), 1, 1, 1, 2);
    grid->addWidget(current_, 2, 0);
    grid->addWidget(Named(new QLabel(this), "LabelThreadPosition", "- thread current position"), 2,
                    1, 1, 2);
    grid->addWidget(Named(new QLabel(this), "LabelBlockSize", "the size of block(KB)"), 3, 0, 1, 2);
    grid->addWidget(blockSize_, 3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(close_);
    grid->addLayout(buttons, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    setMinimumWidth(std::max(260, qtp::TitleBarWidth(windowTitle())));

    connect(ok_, &QPushButton::clicked, this, &TBlockInfoWin::ButtOKClick);
    connect(close_, &QPushButton::clicked, this, &TBlockInfoWin::ButtCloseClick);
}

void TBlockInfoWin::FormShow() {
    const BlockLegendPictures& pictures = LegendPictures();
    ShowPicture(done_, pictures.Done);
    ShowPicture(empty_, pictures.Empty);
    ShowPicture(current_, pictures.Current);
    // The division drops the remainder: 1536 bytes shows as 1, and so does 500, whose quotient 0
    // is raised to 1. The spin's range cuts a larger size to 1024, and OK then stores the number
    // shown.
    const int32_t kilobytes = BlockSize / kKilobyte;
    blockSize_->setValue(kilobytes > 0 ? kilobytes : 1);
}

void TBlockInfoWin::ButtOKClick() {
    // Turns text still being typed into the value first; Enter arrives here from eventFilter
    // before the spin box has handled the key.
    blockSize_->interpretText();
    const int32_t value = blockSize_->value();
    if (value > 0) {
        BlockSize = value * kKilobyte;
        // BlockSize has changed by now either way; without kv.ini nothing is saved here.
        plat::TIniFile ini(g_InstallDir + "/kv.ini");
        if (ini.Exists())
            ini.WriteString("General", "BlockSize", std::to_string(BlockSize.load()));
    }
    accept();
}

void TBlockInfoWin::ButtCloseClick() {
    reject();
}

bool TBlockInfoWin::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == blockSize_ || watched->parent() == blockSize_) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true ends the key here, so the default button does not act on it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ButtOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kv::dialogs
