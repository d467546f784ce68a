// TFindWin: finds tasks whose URL, destination folder or comment holds a
// text and lists them; a double click shows the task in the task list and
// leaves the dialog open.  The opener hands over the main window's task
// pictures.  One instance, made on first use, modal to the main window.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <vector>

#include "i18n/qt/form_registry.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeView;

namespace kv::dialogs {

class FindResultModel;

class TFindWin : public QDialog {
    Q_OBJECT
public:
    explicit TFindWin(QWidget* parent = nullptr);
    ~TFindWin() override;

    // The main window's task picture at an index; null icons until set.
    std::function<QIcon(int)> TaskPictures;

    void FormShow();
    void ButtOKClick();
    void FindResultVSTDblClick();

    // The task numbers of the result rows, top to bottom.
    const std::vector<int32_t>& Results() const;
    // The pictures of a task's result row: column 0 and column 1, -1 none.
    static int RowPicture(int32_t task, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Search(const std::string& text);

    QComboBox* SearchKVTaskBy = nullptr;
    QLabel* LabelFind = nullptr;
    QGroupBox* GBoxSearchFields = nullptr;
    QCheckBox* RButURL = nullptr;
    QCheckBox* RButFileName = nullptr;
    QCheckBox* RButMemo = nullptr;
    QLabel* FindProgress = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    QTreeView* FindResultVST = nullptr;
    QCheckBox* CboxClearOldSearchResult = nullptr;
    FindResultModel* results_ = nullptr;
    int32_t matches_ = 0;
    bool searching_ = false;
    bool stopRequested_ = false;
    i18nqt::FormRegistration registration_;
};

// The one instance (made on first use).
TFindWin& FindWin();

} // namespace kv::dialogs
