// TFilterWin: checks or unchecks the rows of the add-task dialog's URL list
// by host and file extension.  Its texts are English only.
#pragma once

#include <QCheckBox>
#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace kv::dialogs {

// One row of the URL list as the filter sees it.
struct FilterRow {
    std::string Url;
    std::string Extension;
    bool Checked = true;
};

// A "Select All" box that goes unchecked -> checked -> grayed -> unchecked.
class SelectAllBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};

class TFilterWin : public QDialog {
    Q_OBJECT
public:
    explicit TFilterWin(QWidget* parent = nullptr);

    // Lists the hosts and extensions of `rows` and runs the dialog; on OK
    // every row's Checked becomes whether it passes the filter.
    bool ShowModal(std::vector<FilterRow>& rows);

    // Which control last had the focus: 0 host list, 1 its "Select All",
    // 2 extension list, 3 its "Select All"; -1 none yet.
    int32_t FocusedControl = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow(const std::vector<FilterRow>& rows);
    void SelectAllClick(QListWidget* list, SelectAllBox* box, int32_t focusNumber);
    void ListClickCheck(QListWidget* list, SelectAllBox* box, int32_t focusNumber);
    bool RowPassesFilter(const std::string& host, const std::string& extension) const;

    QListWidget* HostNameList = nullptr;
    QListWidget* FileExtentionList = nullptr;
    SelectAllBox* HostNameSelectAll = nullptr;
    SelectAllBox* FileExtentionSelectAll = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    bool filling_ = false;
};

// The one instance (created on first use, modal to the main window).
TFilterWin& FilterWin();

} // namespace kv::dialogs
