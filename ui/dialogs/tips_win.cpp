/*
 * Shows one tip at a time and remembers its number in the global DispTipsID. Opening the window
 * and Next ask for the number after it, Prev for the one before, and all three go through ShowTip,
 * which reads the language file afresh and settles the number really shown. The check box is
 * stored in kv.ini at the click, while the number is stored once, when the dialog finishes through
 * done().
 */
#include "ui/dialogs/tips_win.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <limits>

#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/language_file.h"
#include "platform/ini_file.h"

namespace kv::ui {

namespace {

constexpr const char* kMissing = "Tips File is missing";

// Opened anew for each write, so the path follows the current g_InstallDir, which has to be set
// before the dialog stores anything.
plat::TIniFile Settings() {
    return plat::TIniFile(g_InstallDir + "\\kv.ini");
}

} // namespace

TTipsWin::TTipsWin(QWidget* parent)
    : QDialog(parent), prev_(new QPushButton(QStringLiteral("Prev"), this)),
      next_(new QPushButton(QStringLiteral("Next"), this)),
      close_(new QPushButton(QStringLiteral("Close"), this)),
      showAtStartup_(new QCheckBox(QStringLiteral("Show tips at startup"), this)),
      memo_(new QPlainTextEdit) {
    setObjectName(QStringLiteral("TipsWin"));
    setWindowTitle(QStringLiteral("Tip of the day"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    prev_->setObjectName(QStringLiteral("ButtPrev"));
    next_->setObjectName(QStringLiteral("ButtNext"));
    close_->setObjectName(QStringLiteral("Button3"));
    close_->setDefault(true);
    showAtStartup_->setObjectName(QStringLiteral("CheckShowTipsAtStartup"));

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    // A plain child widget doesn't paint its palette's Window colour by itself; without this the
    // panel would show the dialog's background instead of white.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    // Text is set to black together with the white background, so that a dark desktop theme can't
    // leave light text on white.
    white.setColor(QPalette::WindowText, Qt::black);
    white.setColor(QPalette::Text, Qt::black);
    panel->setPalette(white);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* heading = new QLabel(QStringLiteral("   Do you know?"), panel);
    heading->setObjectName(QStringLiteral("Label1"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSize(16);
    heading->setFont(bold);
    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48));
    image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The memo is created without a parent in the initialiser list, because the panel that owns it
    // exists only from here on.
    memo_->setParent(panel);
    memo_->setObjectName(QStringLiteral("TipsMemo"));
    memo_->setReadOnly(true);
    memo_->setFrameShape(QFrame::NoFrame);
    memo_->setPalette(white);

    auto* text = new QVBoxLayout;
    text->addWidget(heading);
    text->addWidget(memo_, 1);
    auto* inside = new QHBoxLayout(panel);
    inside->addWidget(image);
    inside->addLayout(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showAtStartup_);
    buttons->addStretch(1);
    buttons->addWidget(prev_);
    buttons->addWidget(next_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
    resize(440, 240);

    connect(prev_, &QPushButton::clicked, this, &TTipsWin::ButtPrevClick);
    connect(next_, &QPushButton::clicked, this, &TTipsWin::ButtNextClick);
    connect(close_, &QPushButton::clicked, this, &TTipsWin::Button3Click);
    // Uses clicked and not toggled, so the setChecked() in FormShow doesn't write kv.ini.
    connect(showAtStartup_, &QCheckBox::clicked, this, &TTipsWin::CheckShowTipsAtStartupClick);
}

void TTipsWin::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// The number is 64 bits wide so that callers can add one to DispTipsID without overflow:
// 2147483647 + 1 arrives as 2147483648, counts as impossible and ends at tip 0. For such a number
// tip 0 is read first, just to learn whether the file is there.
bool TTipsWin::ShowTip(int64_t number) {
    // A number no tip can have (past the stored number's range) is an empty
    // tip.
    const bool possible = number >= 0 && number <= std::numeric_limits<int32_t>::max();
    std::optional<std::string> tip =
        ReadLanguageTip(g_InstallDir, g_LanguageName, possible ? number : 0);
    // Returns before DispTipsID is touched, so a missing language file doesn't lose the reader's
    // place.
    if (!tip) {
        memo_->setPlainText(QString::fromLatin1(kMissing));
        return false;
    }
    if (!possible || tip->empty()) {
        number = 0;
        // The file is read a second time here and may have vanished meanwhile; value_or then gives
        // an empty memo.
        tip = ReadLanguageTip(g_InstallDir, g_LanguageName, 0).value_or(std::string());
    }
    // The cast can't cut anything off, as the number is within 0 to the int32_t maximum by now.
    DispTipsID = static_cast<int32_t>(number);
    memo_->setPlainText(QString::fromStdString(*tip));
    return true;
}

void TTipsWin::FormShow() {
    showAtStartup_->setChecked(ShowTipsAtStartUp != 0);
    ShowTip(int64_t{DispTipsID} + 1);
}

void TTipsWin::ButtNextClick() {
    ShowTip(int64_t{DispTipsID} + 1);
}

void TTipsWin::ButtPrevClick() {
    const int64_t number = int64_t{DispTipsID} - 1;
    ShowTip(number < 0 ? 0 : number);
}

void TTipsWin::Button3Click() {
    accept();
}

void TTipsWin::CheckShowTipsAtStartupClick() {
    const bool on = showAtStartup_->isChecked();
    ShowTipsAtStartUp = on ? 1 : 0;
    Settings().WriteString("Display", "ShowTipsAtStartUp", on ? "1" : "0");
}

void TTipsWin::FormClose() {
    Settings().WriteInteger("Display", "DispTipsID", DispTipsID);
}

// accept(), reject(), Escape and the title bar's close button all end here, so saving the number
// at this one place covers them. A bare hide() does not pass through it.
void TTipsWin::done(int result) {
    FormClose();
    QDialog::done(result);
}

} // namespace kv::ui
