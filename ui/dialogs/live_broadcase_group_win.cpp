/*
 * Creates a group in the live-broadcast table or edits an existing one. Each showing reloads the
 * controls through FormShow, and OK either updates the entry found at EditIndex or appends a new
 * entry and then adds its node to the broadcast tree. Table fields are read and written under
 * g_TaskLock, with widget and tree work done outside it. While the dialog is up, g_WatchClipboard
 * is 0; hiding it sets the flag back to 1.
 */
#include "ui/dialogs/live_broadcase_group_win.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <tuple>

#include "core/core_lock.h"
#include "core/live_broadcast_table.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/live_broadcast_dialog_parts.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "LiveBroadcaseGroupWin";
constexpr const char* kNameMissing = "please input <Group Name>";
constexpr const char* kNoGroup = "Can not create group";

// The quoted names must match the object names set in the constructor, because captions are
// assigned by name.
std::vector<i18nqt::Assignment> GroupWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::KV40String1)),
        Caption("LabelLiveBroadcaseGroup", Key(TextId::KV40String2)),
        Caption("LabelLiveBroadcaseGroupMemo", Key(TextId::ZibsLogGrid_9)),
        Caption("CheckShowInCategoty", Key(TextId::KV40String3)),
        Caption("ButtOK", Key(TextId::VBC001)),
        Caption("ButtCancel", Key(TextId::NBC002)),
    };
}

} // namespace

TLiveBroadcaseGroupWin& LiveBroadcaseGroupWin() {
    // Becomes null if the dialog is destroyed, so a later call makes a fresh one.
    static QPointer<TLiveBroadcaseGroupWin> dialog;
    if (dialog.isNull())
        dialog = new TLiveBroadcaseGroupWin;
    return *dialog;
}

TLiveBroadcaseGroupWin::TLiveBroadcaseGroupWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, GroupWinTexts());
    setWindowTitle(QStringLiteral("Live Broadcast Group"));

    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    LiveBroadcaseGroup = Named(new QLineEdit, "LiveBroadcaseGroup");
    LiveBroadcaseGroupMemo = Named(new QPlainTextEdit, "LiveBroadcaseGroupMemo");
    CheckShowInCategoty =
        Named(new QCheckBox(QStringLiteral("Show In Categoty")), "CheckShowInCategoty");
    form->addRow(Named(new QLabel(QStringLiteral("Group Name")), "LabelLiveBroadcaseGroup"),
                 LiveBroadcaseGroup);
    form->addRow(Named(new QLabel(QStringLiteral("Memo")), "LabelLiveBroadcaseGroupMemo"),
                 LiveBroadcaseGroupMemo);
    form->addRow(CheckShowInCategoty);
    root->addLayout(form, 1);
    std::tie(ButtOK, ButtCancel) = AddButtonRow(root, "ButtOK", "OK", "ButtCancel", "Cancel");
    ButtOK->setDefault(true);
    resize(380, 240);
    connect(ButtOK, &QPushButton::clicked, this, [this] { ButtOKClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TLiveBroadcaseGroupWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring a minimized window also sends a show event, a spontaneous one; skipping it keeps
    // unsaved typing.
    if (!event->spontaneous())
        FormShow();
}

void TLiveBroadcaseGroupWin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // The counterpart of the 0 set in FormShow. It runs after OK and Cancel alike, but not on
    // minimizing.
    if (!event->spontaneous())
        g_WatchClipboard = 1;
}

void TLiveBroadcaseGroupWin::FormShow() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    // These defaults serve a new group and also an entry that is no longer found, so text from the
    // previous showing is cleared in both cases.
    std::string name, memo;
    bool listed = false;
    if (EditMode != 0 && EditIndex >= 1) {
        CoreLockGuard lock(g_TaskLock);
        if (const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EditIndex)) {
            name = e->Name;
            memo = e->Memo;
            listed = e->ShowInCategory != 0;
        }
    }
    LiveBroadcaseGroup->setText(QString::fromStdString(name));
    LiveBroadcaseGroupMemo->setPlainText(QString::fromStdString(memo));
    CheckShowInCategoty->setChecked(listed);
    LiveBroadcaseGroup->setFocus();
}

void TLiveBroadcaseGroupWin::ButtOKClick() {
    const std::string name = plat::Trim(LiveBroadcaseGroup->text().toStdString());
    const std::string memo = plat::Trim(LiveBroadcaseGroupMemo->toPlainText().toStdString());
    const uint8_t listed = CheckShowInCategoty->isChecked() ? 1 : 0;
    // Tested after trimming, so a name of spaces alone is refused too and the dialog stays open.
    if (name.empty())
        return RefuseField(kNameMissing, LiveBroadcaseGroup);
    if (EditMode != 0) {
        // Stays 0 when the entry is not found, which also skips the category rename below.
        int32_t id = 0;
        if (EditIndex >= 1) {
            CoreLockGuard lock(g_TaskLock);
            if (TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(EditIndex)) {
                e->Name = name;
                e->Memo = memo;
                e->ShowInCategory = listed;
                id = e->ID;
            }
        }
        // Runs after the lock's scope has ended, working from the copied ID and name.
        if (UpdateCategoryNode == 1 && id != 0)
            RenameCategoryNodeOf(id, name);
        accept();
        return;
    }
    BroadcastTree& tree = DialogBroadcastTree();
    // The parent is settled before anything is added, so a failure here leaves table and tree as
    // they were.
    const std::optional<ParentGroup> parent = ParentOfNewEntry(tree);
    if (!parent)
        return RefuseField(kNoGroup, nullptr);
    TLiveBroadcaseInfo entry;
    entry.Kind = LB_KIND_GROUP;
    entry.ParentID = parent->ID;
    entry.Name = name;
    entry.Memo = memo;
    entry.ShowInCategory = listed;
    const int32_t index = AppendBroadcastEntry(std::move(entry));
    // Index 0 means that no entry was added; stopping here keeps a node without an entry out of
    // the tree.
    if (index == 0)
        return RefuseField(kNoGroup, nullptr);
    // The node refers to the entry by table index, so the append has to come first. Expanding the
    // parent then makes the new group visible.
    tree.AddNode(parent->Node, index, false);
    parent->Node->Expanded = true;
    BroadcastTreeChanged();
    accept();
}

} // namespace kv::dialogs
