/*
 * Browses folders and, on OK, appends the selected files with one shared memo to the global
 * g_MediaFilesInfo. A drive change and an activated directory both end in ShowFolder, which sets
 * folder_ and refills both lists, so ButtOKClick can build full paths from folder_ and the item
 * texts. The buffer is not cleared here, so each accepted selection adds to the earlier ones.
 */
#include "ui/dialogs/add_media_files_win.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kv::ui {

TMediaFilesInfoBuffer g_MediaFilesInfo;
std::vector<TMediaCenterCategory> g_MediaCenterCategories;

TAddMediaFilesWin::TAddMediaFilesWin(QWidget* parent)
    : QDialog(parent), drive_(new QComboBox(this)), directory_(new QListWidget(this)),
      files_(new QListWidget(this)), memo_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("AddMediaFilesWin"));
    setWindowTitle(QStringLiteral("Add Media Files"));
    drive_->setObjectName(QStringLiteral("MediaDrive"));
    for (const QFileInfo& root : QDir::drives())
        drive_->addItem(root.absoluteFilePath());
    directory_->setObjectName(QStringLiteral("MediaDirectory"));
    files_->setObjectName(QStringLiteral("MediaFilesList"));
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    memo_->setObjectName(QStringLiteral("MediaFilesMemo"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtOK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtCancel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(drive_, 0, 0);
    grid->addWidget(directory_, 1, 0);
    grid->addWidget(files_, 0, 1, 2, 1);
    grid->addWidget(memo_, 2, 0, 1, 2);
    grid->addWidget(ok, 3, 0);
    grid->addWidget(cancel, 3, 1);
    connect(drive_, &QComboBox::currentIndexChanged, this, &TAddMediaFilesWin::MediaDriveChange);
    connect(directory_, &QListWidget::itemActivated, this,
            &TAddMediaFilesWin::MediaDirectoryChange);
    connect(ok, &QPushButton::clicked, this, &TAddMediaFilesWin::ButtOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The drives were added before the signal was connected, so nothing has been listed yet. This
    // call shows the first one.
    MediaDriveChange();
}

void TAddMediaFilesWin::MediaDriveChange() {
    ShowFolder(drive_->currentText().toStdString());
}

void TAddMediaFilesWin::MediaDirectoryChange() {
    const QListWidgetItem* item = directory_->currentItem();
    if (item == nullptr)
        return;
    ShowFolder(QDir(QString::fromStdString(folder_)).absoluteFilePath(item->text()).toStdString());
}

void TAddMediaFilesWin::ShowFolder(const std::string& folder) {
    // cleanPath resolves the ".." entry, which NoDot leaves in the list as the way up: from
    // "/home/user" it gives "/home/user/.." and then "/home".
    folder_ = QDir::cleanPath(QString::fromStdString(folder)).toStdString();
    const QDir dir(QString::fromStdString(folder_));
    directory_->clear();
    directory_->addItems(dir.entryList(QDir::Dirs | QDir::NoDot, QDir::Name));
    files_->clear();
    files_->addItems(dir.entryList(QDir::Files, QDir::Name));
}

void TAddMediaFilesWin::ButtOKClick() {
    // cleanPath drops a trailing slash except at a root. "/media" becomes "/media/", while "/"
    // stays as it is and gains no second slash.
    const std::string folder = !folder_.empty() && (folder_.back() == '/' || folder_.back() == '\\')
                                   ? folder_
                                   : folder_ + "/";
    for (const QListWidgetItem* item : files_->selectedItems()) {
        TMediaFilesInfo info;
        info.Path = folder + item->text().toStdString();
        info.Memo = memo_->toPlainText().toStdString();
        g_MediaFilesInfo.Files.push_back(std::move(info));
    }
    // Count covers the whole buffer, not this selection: 3 earlier files and 2 new ones give 5.
    // With nothing selected the dialog still accepts.
    g_MediaFilesInfo.Count = static_cast<int32_t>(g_MediaFilesInfo.Files.size());
    accept();
}

} // namespace kv::ui
