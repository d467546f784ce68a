/*
 * Shows a check list of the category tree's fixed roots and keeps it in step with
 * ShowCategoryInTree, a string with one '1' or '0' per root. FormShow turns the string into check
 * marks; a toggle rebuilds the whole string from the marks and has the tree apply it at once. The
 * close button then stores the string in kv.ini. The filling_ flag separates the program's own
 * changes to the list from the user's.
 */
#include "ui/dialogs/define_category_tree_win.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "platform/ini_file.h"
#include "platform/qt/designed_widths.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/category_dialog_links.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "DefineCategoryTreeWin";

// The items in order, each tied to one character of ShowCategoryInTree.
constexpr const char* kItemTexts[] = {"unfinished", "downloaded", "Live Broadcast", "History",
                                      "recycle"};
// Has to equal the number of kItemTexts: the loops below call item(i) up to this count without
// testing the result.
constexpr int kItemCount = 5;

std::vector<i18nqt::Assignment> DefineCategoryTreeWinTexts() {
    using namespace i18nqt;
    std::vector<Assignment> list = {WindowCaption(Key(TextId::KV40String36))};
    // The texts follow the order of kItemTexts, because they are assigned by index starting at 0.
    for (Assignment& item : Items("CategoryCheckList", 0,
                                  {Key(TextId::Z008), Key(TextId::Z009), Key(TextId::KV21String10),
                                   Key(TextId::Z010), Key(TextId::Z007)}))
        list.push_back(std::move(item));
    list.push_back(Caption("ButtClose", Key(TextId::KV117String37)));
    return list;
}

} // namespace

TDefineCategoryTreeWin::TDefineCategoryTreeWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, DefineCategoryTreeWinTexts());
    setWindowTitle(QStringLiteral("Customize Category"));
    auto* root = new QVBoxLayout(this);
    CategoryCheckList = Named(new QListWidget, "CategoryCheckList");
    for (const char* text : kItemTexts) {
        auto* item = new QListWidgetItem(QString::fromLatin1(text), CategoryCheckList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // These initial marks are set before itemChanged is connected, so they do not touch
        // ShowCategoryInTree.
        item->setCheckState(Qt::Checked);
    }
    root->addWidget(CategoryCheckList, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    ButtClose = Named(new QPushButton(QStringLiteral("Close")), "ButtClose");
    row->addWidget(ButtClose);
    root->addLayout(row);
    resize(260, 220);
    connect(CategoryCheckList, &QListWidget::itemChanged, this, [this] {
        if (!filling_)
            CategoryCheckListClickCheck();
    });
    connect(ButtClose, &QPushButton::clicked, this, [this] { ButtCloseClick(); });
}

void TDefineCategoryTreeWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimized
    // window, and need no refill.
    if (!event->spontaneous())
        FormShow();
}

void TDefineCategoryTreeWin::keyPressEvent(QKeyEvent* event) {
    // Esc is the Close button; only the close box leaves without writing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Handled before QDialog sees the key, since its own Escape handling would reject the
        // dialog without saving.
        ButtCloseClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Loads the marks from ShowCategoryInTree: "10111" unchecks the second item alone. A string
// shorter than the list leaves the remaining items checked, since only an explicit '0' hides a
// root.
void TDefineCategoryTreeWin::FormShow() {
    // Relabelled items are no toggles.
    filling_ = true;
    i18nqt::ApplyLanguageToForm(kFormName);
    // Wide enough for the caption of the language in use.
    setMinimumWidth(qtp::TitleBarWidth(windowTitle()));
    for (int i = 0; i < kItemCount; ++i) {
        const bool hidden = static_cast<size_t>(i) < ShowCategoryInTree.size() &&
                            ShowCategoryInTree[static_cast<size_t>(i)] == '0';
        CategoryCheckList->item(i)->setCheckState(hidden ? Qt::Unchecked : Qt::Checked);
    }
    // Cleared after the last item. Without the flag, the first changed mark would rebuild
    // ShowCategoryInTree from half-filled items while the loop is still reading it.
    filling_ = false;
}

// Rebuilds all characters in item order instead of patching one, so the result has full length
// even if the old string was short. Unchecking the last item of a full list gives "11110".
void TDefineCategoryTreeWin::CategoryCheckListClickCheck() {
    std::string shown;
    for (int i = 0; i < kItemCount; ++i)
        shown += CategoryCheckList->item(i)->checkState() == Qt::Checked ? '1' : '0';
    ShowCategoryInTree = shown;
    GetCategoryDialogLinks().ApplyRootVisibility();
}

// Nothing is collected from the list here, because each toggle has already updated
// ShowCategoryInTree.
void TDefineCategoryTreeWin::ButtCloseClick() {
    plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    ini.WriteString("Display", "ShowCategoryInTree", ShowCategoryInTree);
    accept();
}

TDefineCategoryTreeWin& DefineCategoryTreeWin() {
    // QPointer becomes null when the dialog is destroyed, for example along with its parent, and
    // the next call then makes a new one instead of returning a dangling reference.
    static QPointer<TDefineCategoryTreeWin> instance;
    if (instance.isNull())
        instance = new TDefineCategoryTreeWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

} // namespace kv::dialogs
