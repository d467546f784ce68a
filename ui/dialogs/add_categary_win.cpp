/*
 * Adds a folder category under the tree node selected in the main window, or rewrites the name,
 * folder and memo of an existing one. Each program-made show runs FormShow, which fills the fields
 * from the table entry or with defaults, so the opener sets the mode fields first. Save checks the
 * name, then the folder, creates the folder on disk, and only then branches on the caller. The
 * main window's path changes g_FileCategory and the tree together, as nodes refer to table entries
 * by number.
 */
#include "ui/dialogs/add_categary_win.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <tuple>

#include "core/category_table.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_widgets.h"
#include "ui/dialogs/category_dialog_links.h"

namespace kv::dialogs {

namespace {

constexpr const char* kFormName = "AddCategaryWin";
// Both limits count UTF-16 units in the field, not the UTF-8 bytes stored later: 50 CJK characters
// pass as a name and take 150 bytes. The line edit enforces this one itself; the memo needs the
// textChanged handler.
constexpr int kNameLength = 50;
constexpr int kMemoLength = 100;

// The quoted names are the object names the constructor gives its controls. Renaming a control
// there means renaming it here, or its caption is no longer matched.
std::vector<i18nqt::Assignment> AddCategaryWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::CTitle)),
        Caption("LabelCategoryName", Key(TextId::CLC001)),
        Caption("LabelDirOfCategory", Key(TextId::CLC002)),
        Caption("LabelCategoryTree", Key(TextId::CLC003)),
        Caption("LabelCategoryMemo", Key(TextId::CLC004)),
        Caption("ButtSave", Key(TextId::CBC001)),
        Caption("ButtCancel", Key(TextId::CBC002)),
        Caption("GBoxCateInfo", Key(TextId::CGC001)),
    };
}

// Text in std::string is UTF-8 on both sides of these two helpers, as the Qt conversions expect.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

} // namespace

TAddCategaryWin::TAddCategaryWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    registration_ = i18nqt::RegisterForm(kFormName, this);
    i18nqt::RegisterFormAssignments(kFormName, AddCategaryWinTexts());
    setWindowTitle(QStringLiteral("Create New Category"));

    auto* root = new QVBoxLayout(this);
    auto* group = Named(new QGroupBox(QStringLiteral("Category Info")), "GBoxCateInfo");
    auto* grid = new QGridLayout(group);
    auto* nameLabel = Named(new QLabel(QStringLiteral("Name")), "LabelCategoryName");
    CategoryName = Named(new QLineEdit, "CategoryName");
    CategoryName->setMaxLength(kNameLength);
    nameLabel->setBuddy(CategoryName);
    auto* folderLabel = Named(new QLabel(QStringLiteral("Directory")), "LabelDirOfCategory");
    DirOfCategory = Named(new QLineEdit, "DirOfCategory");
    folderLabel->setBuddy(DirOfCategory);
    DirOfCategoryBrowser = Named(new QToolButton, "DirOfCategoryBrowser");
    DirOfCategoryBrowser->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    auto* memoLabel = Named(new QLabel(QStringLiteral("Memo")), "LabelCategoryMemo");
    CategoryMemo = Named(new QPlainTextEdit, "CategoryMemo");
    CategoryMemo->setTabChangesFocus(true);
    CategoryMemo->setFixedHeight(CategoryMemo->fontMetrics().lineSpacing() * 4 + 12);
    memoLabel->setBuddy(CategoryMemo);
    auto* treeLabel = Named(new QLabel(QStringLiteral("Select the category")), "LabelCategoryTree");
    // The label stays in the form because the language texts assign it a caption. Hidden, it takes
    // no room in the grid.
    treeLabel->hide();

    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(CategoryName, 0, 1, 1, 2);
    grid->addWidget(folderLabel, 1, 0);
    grid->addWidget(DirOfCategory, 1, 1);
    grid->addWidget(DirOfCategoryBrowser, 1, 2);
    grid->addWidget(memoLabel, 2, 0, Qt::AlignTop);
    grid->addWidget(CategoryMemo, 2, 1, 1, 2);
    grid->addWidget(treeLabel, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    root->addWidget(group);
    std::tie(ButtSave, ButtCancel) =
        AddButtonRow(root, "ButtSave", "&Save", "ButtCancel", "&Cancel");
    // Push buttons in a QDialog are auto-default, so Enter in a field could press Save. With both
    // flags off, Enter is left to eventFilter.
    for (QPushButton* button : {ButtSave, ButtCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    resize(420, sizeHint().height());

    connect(ButtSave, &QPushButton::clicked, this, [this] { ButtSaveClick(); });
    connect(ButtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(DirOfCategoryBrowser, &QToolButton::clicked, this, [this] { DirOfCategoryBrowse(); });
    // QPlainTextEdit has no length limit of its own, so the text is cut after the change: a paste
    // that makes 130 characters keeps the first 100. setPlainText fires this signal again, but the
    // nested call finds 100 and returns. It also puts the cursor at the start, hence the move to
    // the end.
    connect(CategoryMemo, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = CategoryMemo->toPlainText();
        if (text.size() <= kMemoLength)
            return;
        CategoryMemo->setPlainText(text.left(kMemoLength));
        CategoryMemo->moveCursor(QTextCursor::End);
    });
    // The form sees Enter first: everywhere but in the memo it moves on.
    for (QWidget* control :
         {static_cast<QWidget*>(CategoryName), static_cast<QWidget*>(DirOfCategory),
          static_cast<QWidget*>(DirOfCategoryBrowser), static_cast<QWidget*>(ButtSave),
          static_cast<QWidget*>(ButtCancel)})
        control->installEventFilter(this);
}

bool TAddCategaryWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true swallows the key, so Enter on Save or Cancel moves on as well instead
            // of pressing the button. The memo has no filter and takes Enter as a new line.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAddCategaryWin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example on restoring a minimized window.
    // Filling the form again then would wipe what the user has typed; hideEvent makes the same
    // test so that minimizing does not turn the clipboard watch back on.
    if (!event->spontaneous())
        FormShow();
}

void TAddCategaryWin::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        g_WatchClipboard = 1;
}

void TAddCategaryWin::FormShow() {
    g_WatchClipboard = 0;
    i18nqt::ApplyLanguageToForm(kFormName);
    // Wide enough for the caption of the language in use.
    setMinimumWidth(qtp::TitleBarWidth(windowTitle()));
    // An index of 0, or one for which Find gives null, leads to the same blank form as create
    // mode.
    const KVFileCategory* entry =
        CategoryEditMode == 1 && CategoryIndex > 0 ? g_FileCategory.Find(CategoryIndex) : nullptr;
    if (entry != nullptr) {
        CategoryName->setText(Q(entry->Name));
        DirOfCategory->setText(Q(entry->Folder));
        CategoryMemo->setPlainText(Q(entry->Memo));
    } else {
        CategoryName->clear();
        DirOfCategory->setText(Q(DefaultDownToPath));
        CategoryMemo->clear();
    }
    CategoryName->setFocus();
}

void TAddCategaryWin::DirOfCategoryBrowse() {
    std::string start = plat::Trim(S(DirOfCategory->text()));
    if (start.empty())
        start = DefaultDownToPath;
    // Without a choice the field keeps its text. The start folder is the typed one, or the default
    // download folder when the field is blank.
    if (const auto chosen = qtp::Dialogs().files.ChooseFolder("Select Directory", start))
        DirOfCategory->setText(Q(plat::IncludeTrailingPathDelimiter(*chosen)));
}

void TAddCategaryWin::Refuse(const std::string& message, QWidget* box) {
    ShowPlainMessage(message);
    box->setFocus();
}

void TAddCategaryWin::ButtSaveClick() {
    const std::string name = plat::Trim(S(CategoryName->text()));
    if (name.empty())
        return Refuse(Text(TextId::g_String3_1), CategoryName);
    // Only the first character of the trimmed name is tested: " @x" is refused, "a@b" passes.
    if (name.front() == '@')
        return Refuse("Can not use \"@\" char", CategoryName);
    // The comparison ignores case but needs the whole name: "LiveStream" is refused, "Livestream
    // 2" is accepted.
    if (plat::UpperCase(name) == "LIVESTREAM")
        return Refuse("Can not use Livestream, please use other name", CategoryName);
    std::string folder = plat::Trim(S(DirOfCategory->text()));
    if (folder.empty())
        return Refuse(Text(TextId::g_String3_2), DirOfCategory);
    // A folder typed with either separator at its end keeps that one.
    folder = plat::IncludeTrailingPathDelimiter(folder);
    DirOfCategory->setText(Q(folder));
    // Missing parent folders are created too. On failure the dialog stays open and neither table
    // nor tree has been touched, which is why this step comes before any storing.
    if (!plat::DirectoryExists(folder) && !plat::ForceDirectories(folder)) {
        ShowPlainMessage("Can not create <" + folder + "> folder");
        return;
    }
    const int32_t maxId = GetMaxCategoryId();
    // For the add-task dialog's callers the work ends here: the folder exists on disk, the fields
    // hold the checked values, and the change flag stays as it was.
    if (CategoryCaller != 0) {
        accept();
        return;
    }
    // Unlike name and folder, the memo is stored untrimmed.
    const std::string memo = S(CategoryMemo->toPlainText());
    if (CategoryEditMode == 1)
        SaveEdit(name, folder, memo);
    else
        SaveNew(maxId, name, folder, memo);
    // Another data file opened next saves only a changed table.
    g_TaskDataChanged = 1;
    accept();
}

void TAddCategaryWin::SaveEdit(const std::string& name, const std::string& folder,
                               const std::string& memo) {
    // The entry is changed in place. ID, ParentID, Kind and Key stay, so an edit does not move the
    // category.
    if (KVFileCategory* entry = g_FileCategory.Find(CategoryIndex)) {
        entry->Name = name;
        entry->Folder = folder;
        entry->Memo = memo;
    }
    // The node is taken from the selection, not looked up by CategoryIndex, so the category being
    // edited has to be the selected one for the right caption to change.
    CategoryDialogLinks& tree = GetCategoryDialogLinks();
    if (CategoryNode* node = tree.FirstSelectedNode())
        tree.SetNodeCaption(node, name);
}

void TAddCategaryWin::SaveNew(int32_t maxId, const std::string& name, const std::string& folder,
                              const std::string& memo) {
    CategoryDialogLinks& tree = GetCategoryDialogLinks();
    CategoryNode* parent = tree.FirstSelectedNode();
    const KVFileCategory* chosen =
        parent != nullptr && parent->Number > 0 ? g_FileCategory.Find(parent->Number) : nullptr;
    // A selected category with an ID of at least CATEGORY_ID_DOWNLOADED becomes the parent. Any
    // other selection, or none, falls back to the node of CATEGORY_ID_DOWNLOADED. If that node is
    // absent too, the parent ID is 0 and the entry goes into the table without a tree node.
    int32_t parentId = 0;
    if (chosen != nullptr && chosen->ID >= CATEGORY_ID_DOWNLOADED) {
        parentId = chosen->ID;
    } else {
        parent = tree.FirstNodeOfCategoryId(CATEGORY_ID_DOWNLOADED);
        parentId = parent != nullptr ? CATEGORY_ID_DOWNLOADED : 0;
    }
    const int32_t id = maxId + 1;
    // The node's number is the 1-based place its entry is about to take: with 8 entries it gets 9.
    // Count() must therefore be read before Append. The ID is separate: a highest ID of 12 gives
    // ID 13 and key "13".
    if (parent != nullptr)
        tree.AddNode(parent, g_FileCategory.Count() + 1, std::to_string(id), name,
                     CATEGORY_KIND_FOLDER);
    KVFileCategory entry;
    entry.ParentID = parentId;
    entry.ID = id;
    entry.Name = name;
    entry.Kind = CATEGORY_KIND_FOLDER;
    entry.Key = std::to_string(id);
    entry.Folder = folder;
    entry.Memo = memo;
    g_FileCategory.Append(std::move(entry));
}

TAddCategaryWin& AddCategaryWin() {
    // The main window owns the dialog and deletes it with itself. QPointer then turns null, so a
    // later call makes a new dialog instead of using a dead one.
    static QPointer<TAddCategaryWin> instance;
    if (instance.isNull())
        instance = new TAddCategaryWin(GetTaskDialogLinks().MainWindow());
    return *instance;
}

} // namespace kv::dialogs
