// TNotifyWin: the list of completion and error notices (g_NotifyInfo).  The
// user jumps from a notice to its task or broadcast, clears the notices and
// chooses whether the window shows itself when a task ends.  A notice made
// while the window shows is added to its list at once (AddNotifyRow).
//
// g_NotifyInfo is appended by connection threads under g_TaskLock; the
// window reads and clears it under that lock, on the user-interface thread.
#pragma once

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QMenu;
class QPushButton;
class QTreeWidget;
class QAction;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::ui {

class TNotifyWin : public QDialog {
    Q_OBJECT
public:
    explicit TNotifyWin(QWidget* parent = nullptr);
    ~TNotifyWin() override;

    // The main window's side: the check mark of its menu item MM_NotifyWin,
    // and the Live Broadcast page showing the entry at a 1-based index (0 =
    // no entry found: the page alone).
    std::function<void(bool)> SetMenuChecked;
    std::function<void(int32_t)> ShowBroadcastNode;

    // One more row for the notice at 1-based position `notice`.
    void AddNotifyRow(int32_t notice);

    void FormShow();
    void NotifyListDblClick();
    void PMClearNotifyClick();
    void PMCopyNotifyClick();
    void PMDownloadClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormClose();
    void PMNotifyPopup();
    void SelectionChanged();
    void ScrollToLast();

    QTreeWidget* list_;
    QCheckBox* needDisp_;
    QPushButton* close_;
    QMenu* menu_;
    QAction* download_;
    QAction* separator_;
    QAction* copy_;
    QAction* clear_;
    QIcon pictures_[2]; // the rows' pictures, by TRkNotify.ImageIndex - 1
    bool closed_ = true;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::ui
