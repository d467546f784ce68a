// TAddMediaFilesWin: picks media files from a folder and appends them, with
// a memo, to the media-files list.  Created at start-up; no command shows it
// and nothing reads the list.  Keeps the texts of its form.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QPlainTextEdit;

namespace kv::ui {

struct TMediaFilesInfo {
    int32_t Value1 = 0;
    int32_t Value2 = 0;
    std::string Path;
    std::string Memo;
};

struct TMediaFilesInfoBuffer {
    int32_t Count = 0;
    std::vector<TMediaFilesInfo> Files;
};

struct TMediaCenterCategory {
    std::string Name;
};

extern TMediaFilesInfoBuffer g_MediaFilesInfo;
extern std::vector<TMediaCenterCategory> g_MediaCenterCategories;

class TAddMediaFilesWin : public QDialog {
    Q_OBJECT
public:
    explicit TAddMediaFilesWin(QWidget* parent = nullptr);

    void ShowFolder(const std::string& folder);
    void ButtOKClick();

private:
    void MediaDriveChange();
    void MediaDirectoryChange();

    QComboBox* drive_;
    QListWidget* directory_;
    QListWidget* files_;
    QPlainTextEdit* memo_;
    std::string folder_;
};

} // namespace kv::ui
