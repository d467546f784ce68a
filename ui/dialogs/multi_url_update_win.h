// TMultiUrlDownloadUpdateWin: edits the URL, comment and local name of one
// row of the add-task dialog's URL list.  Its texts are English only.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace kv::dialogs {

struct MultiUrlRowTexts {
    std::string Url;
    std::string Memo;
    std::string LocalFile;
};

class TMultiUrlDownloadUpdateWin : public QDialog {
    Q_OBJECT
public:
    explicit TMultiUrlDownloadUpdateWin(QWidget* parent = nullptr);

    // Shows the row's texts; on OK they are replaced by the trimmed edits.
    bool ShowModal(MultiUrlRowTexts& texts);

private:
    void Button1Click();

    QLineEdit* Url = nullptr;
    QLineEdit* LocalFile = nullptr;
    QLineEdit* Memo = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

TMultiUrlDownloadUpdateWin& MultiUrlUpdateWin();

} // namespace kv::dialogs
