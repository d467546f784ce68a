/*
 * Builds the about dialog with its title, information and history tabs, and opens a web address
 * when the link label is clicked. The constructor creates the widgets once, and FormShow refills
 * the changing texts at each show event. Clicks and hovering reach the plain label through
 * eventFilter, which calls DevelopTermLableClick.
 */
#include "ui/dialogs/about_win.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/data_file.h"
#include "core/task_table.h"
#include "i18n/language_file.h"
#include "platform/ini_file.h"
#include "platform/qt/dialog_services.h"

namespace kv::ui {

namespace {

constexpr const char* kDefaultDevelopTermAddress = "https://www.quarvenel.example/";

constexpr const char* kVersionHistory =
    "5.5\n"
    "- Recording of live broadcasts on a schedule, with stop rules.\n"
    "- The floating drop window and the notification window.\n"
    "- A new, empty data file from the data-file maintenance wizard.\n"
    "5.0\n"
    "- Windows-Media and RealMedia streams recorded over several connections.\n";

QPixmap TitlePicture() {
    QPixmap pixmap(300, 80);
    pixmap.fill(QColor(0, 60, 120));
    QPainter p(&pixmap);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPointSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Kestrovane"));
    return pixmap;
}

} // namespace

// link_ is created with titlePage_ as its parent, so the class must declare titlePage_ before
// link_. The pages made without a parent get one from addTab, and info_ gets its own from the
// layout of its sheet.
TKVAboutWin::TKVAboutWin(QWidget* parent)
    : QDialog(parent), pages_(new QTabWidget(this)), titlePage_(new QWidget),
      link_(new QLabel(QStringLiteral("Develop term: Quarvenel Workshop"), titlePage_)),
      info_(new QPlainTextEdit), version_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("KVAboutWin"));
    pages_->setObjectName(QStringLiteral("AboutPage"));
    titlePage_->setObjectName(QStringLiteral("TitleSheet"));
    auto* title = new QVBoxLayout(titlePage_);
    // All three labels carry the same picture. Their object names matter, because FormShow picks
    // the visible one by name.
    const char* pictures[] = {"ENImage", "CHSImage", "CHTImage"};
    for (const char* name : pictures) {
        auto* picture = new QLabel(titlePage_);
        picture->setObjectName(QString::fromLatin1(name));
        picture->setPixmap(TitlePicture());
        title->addWidget(picture);
    }
    link_->setObjectName(QStringLiteral("DevelopTermLable"));
    link_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the dialog watches the label's events itself.
    link_->installEventFilter(this);
    title->addWidget(link_);
    title->addStretch(1);
    pages_->addTab(titlePage_, QStringLiteral("Kestrovane"));

    auto* infoSheet = new QWidget;
    infoSheet->setObjectName(QStringLiteral("KVINfoSheet"));
    info_->setObjectName(QStringLiteral("KVInfoMemo"));
    info_->setReadOnly(true);
    auto* infoLayout = new QVBoxLayout(infoSheet);
    infoLayout->addWidget(info_);
    pages_->addTab(infoSheet, QStringLiteral("Information"));

    auto* history = new QPlainTextEdit(QString::fromLatin1(kVersionHistory));
    history->setObjectName(QStringLiteral("VersionHistoryMemo"));
    history->setReadOnly(true);
    pages_->addTab(history, QStringLiteral("Version History"));

    version_->setObjectName(QStringLiteral("VersionLabel"));
    version_->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addWidget(version_);
    resize(420, 340);
}

// The texts are refreshed before the base class handles the event. Show events from the window
// system, such as a restore after minimizing, pass here too and bring the title page back to the
// front.
void TKVAboutWin::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TKVAboutWin::FormShow() {
    setWindowTitle(QStringLiteral("Kestrovane ") + QString::fromLatin1(kProgramVersion));
    // The parentheses are needed: with braces this would be a string of two characters and not 96
    // dashes.
    const std::string rule(96, '-');
    // Without the clear, each further show would append the block again below the old one.
    info_->clear();
    info_->appendPlainText(QStringLiteral("\nKestrovane system infomation"));
    for (const std::string& line : {rule, "Data file: " + g_DataFileName,
                                    "Data file version: " + std::to_string(DATA_FILE_VERSION),
                                    "Use font name: " + g_LanguageFont,
                                    "Use font size: " + std::to_string(g_LanguageFontSize), rule})
        info_->appendPlainText(QString::fromStdString(line));
    pages_->setCurrentWidget(titlePage_);
    version_->setText(QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion));
    // The link is a QLabel on the same page, so the search finds it too. It must be skipped, or it
    // would be hidden for not being named ENImage.
    for (QLabel* picture : titlePage_->findChildren<QLabel*>())
        if (picture != link_)
            picture->setVisible(picture->objectName() == QStringLiteral("ENImage"));
}

// The ini object is built for each call, and the constant serves as the default when the key is
// absent.
std::string TKVAboutWin::DevelopTermAddress() {
    plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    return ini.ReadString("General", "DevelopTermAddress", kDefaultDevelopTermAddress);
}

void TKVAboutWin::DevelopTermLableClick() {
    qtp::Dialogs().shell.OpenWebAddress(DevelopTermAddress());
}

// Leave sets an empty style sheet, which undoes the blue from Enter. Events are not consumed for
// the link: they go on to the base class, whose answer is returned.
bool TKVAboutWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_) {
        if (event->type() == QEvent::Enter)
            link_->setStyleSheet(QStringLiteral("color: blue"));
        else if (event->type() == QEvent::Leave)
            link_->setStyleSheet({});
        else if (event->type() == QEvent::MouseButtonRelease)
            DevelopTermLableClick();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kv::ui
