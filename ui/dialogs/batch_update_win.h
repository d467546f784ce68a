// TBatchUpdateWin: sets the connection count and/or the category of the
// selected tasks at once.  The opener hands over the tasks of the selected
// rows before each showing; OK leaves running and merging tasks alone and
// marks the task data changed.  One instance, made on first use, modal to
// the main window.  User-interface thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "i18n/qt/form_registry.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace kv::dialogs {

class TBatchUpdateWin : public QDialog {
    Q_OBJECT
public:
    explicit TBatchUpdateWin(QWidget* parent = nullptr);

    // The tasks of the task list's selected rows, list order.
    std::vector<int32_t> Tasks;

    void FormShow();
    void ChkThreadsClick();
    void ChkCategoryClick();
    void ThreadsQuanExit();
    void ButtOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The key the tasks get for the category text `name`, adding the
    // category when it is new; empty when the name is refused (the message
    // was shown).
    std::string CategoryKeyFor(const std::string& name);
    void Refuse(const std::string& message, QWidget* box);

    QCheckBox* ChkThreads = nullptr;
    QSpinBox* ThreadsQuan = nullptr;
    QCheckBox* ChkCategory = nullptr;
    QComboBox* CategoryCombo = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtClose = nullptr;
    i18nqt::FormRegistration registration_;
};

// The one instance (made on first use).
TBatchUpdateWin& BatchUpdateWin();

} // namespace kv::dialogs
