/*
 * Runs the search page: it starts and stops searches over the ticked engines and turns commands on
 * the results into verify jobs, downloads, copies and deletions. The constructor puts new models
 * in the two trees, then Bind finds the controls by name and connects them to the handlers;
 * FirstShow fills the engine list afterwards. Selected rows are turned into result numbers before
 * they are handed on, and the data behind the numbers and engine ids lies in tables shared with
 * the search code. The member searching_ decides whether the page looks idle or busy, and
 * SetSearchingLook alone changes it here.
 */
#include "ui/pages/search/search_engine_page.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "core/message_blocks.h"
#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "i18n/text_table.h"
#include "platform/ini_file.h"
#include "platform/qt/colour_text.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "platform/ui_queue.h"
#include "tools/net/search_engines.h"
#include "tools/net/search_hand_over.h"
#include "tools/net/verify_queue.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/settings_toggle.h"
#include "ui/frame/window_layout.h"
#include "ui/pages/search/search_page_models.h"

namespace kv::ui {

// Index of the chosen search type. SearchTypeChange stores it and InitSearchType puts it back in
// the combo box.
int32_t g_SearchTypeIndex = 0;

namespace {

// Owner of the one page object; InstallSearchEnginePage replaces or removes it.
std::unique_ptr<SearchEnginePage> g_Page;

// Enter in the search words starts (or stops) a search; the key goes no
// further, so that the combo box does not pass it on again.
class EnterKeyFilter final : public QObject {
public:
    EnterKeyFilter(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter_(std::move(onEnter)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Qt reports the main key as Key_Return and the one on the number pad as Key_Enter, so
            // both are tested.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onEnter_();
                // True ends the event here; the other events go on to the base class.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onEnter_;
};

// Names of the controls that are enabled only while results are selected, three for each command:
// popup menu, button and main menu. The stop commands are not among them, so EnableResultCommands
// leaves those alone.
constexpr const char* kResultCommands[] = {
    "PMenuDownload",  "SearchButtDownload",  "SearchMenuDownload",
    "PMenuVerity",    "SearchButtVerity",    "SearchMenuVerity",
    "PMenuVerityAll", "SearchButtVerityAll", "SearchMenuVerityAll"};

constexpr const char* kSubmitNotice =
    "If you wish to add a new search engine in programm list,please submit us Engine\"s "
    "URL.The next version Kestrovane will be include your search engine.";

// Built anew on each call from g_InstallDir, so the directory must be set before the first use.
plat::TIniFile SettingsFile() {
    return plat::TIniFile(g_InstallDir + "\\kv.ini");
}

void Message(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

// Whatever the box returns other than Yes counts as no.
bool AskYesNo(const std::string& text) {
    return qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::YesNo, qtp::MsgIcon::Question) ==
           qtp::MsgResult::Yes;
}

// Replaces the tree's model by `model`, under the old one's name.
template <class M> M* SetModel(QTreeView* tree) {
    QAbstractItemModel* old = tree->model();
    auto* model = new M(tree);
    if (old != nullptr)
        model->setObjectName(old->objectName());
    tree->setModel(model);
    // The view does not own its model, so the old one has to be deleted here, and only after
    // setModel has detached the view from it.
    delete old;
    return model;
}

} // namespace

// The order matters: setModel gives a tree a new selection model, and Bind connects to that one,
// so the models must be in place first. SetSearchPage comes last, when the page is ready to be
// called.
SearchEnginePage::SearchEnginePage(MainFrame& window)
    : window_(window), resultList_(window.Control<QTreeView>("SearchResultVST")),
      engineList_(window.Control<QTreeView>("SearchEngineListVST")) {
    results_ = SetModel<SearchResultModel>(resultList_);
    engines_ = SetModel<SearchEngineListModel>(engineList_);
    engines_->OnChecked = [this](int row, bool ticked) { SearchEngineListVSTChecked(row, ticked); };
    Bind();
    SetSearchPage(this);
}

SearchEnginePage::~SearchEnginePage() {
    // Unregisters only itself: if another page has been registered since, that one stays.
    if (&SearchPage() == this)
        SetSearchPage(nullptr);
}

// Connects the controls to the handlers, once for each page object. Most controls are optional and
// are skipped when the window has none of that name, but the two trees must exist.
void SearchEnginePage::Bind() {
    resultList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    resultList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultList_->header()->setSectionsClickable(true);
    resultList_->header()->setSortIndicatorShown(false);
    connect(resultList_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SearchResultVSTHeaderClick(column); });
    connect(resultList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SearchResultVSTChange(); });
    connect(resultList_, &QAbstractItemView::doubleClicked, this,
            [this] { SearchResultVSTDblClick(); });
    engineList_->header()->setSectionsClickable(true);
    // Widths that hold the engine names and the links as found.
    const int engineWidths[kEngineColumns] = {190, 60, 70, 50};
    for (int column = 0; column < kEngineColumns; ++column)
        engineList_->header()->resizeSection(column, engineWidths[column]);
    resultList_->header()->resizeSection(7, 280);
    resultList_->header()->resizeSection(8, 200);
    connect(engineList_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SearchEngineListVSTColumnClick(column); });

    if (auto* button = window_.Control<QToolButton>("ButtFilesSearch")) {
        button->setIcon(SearchEngineImages(5));
        connect(button, &QToolButton::clicked, this, [this] { ButtFilesSearchClick(); });
    }
    if (auto* words = window_.Control<QComboBox>("SearchWords")) {
        connect(words, &QComboBox::editTextChanged, this, [this] { SearchWordsChange(); });
        // The filter sits on the inner line edit, which receives the keys of an editable combo
        // box. Its parent is the page, so it is destroyed with the page and Qt then drops it from
        // the edit.
        if (QLineEdit* edit = words->lineEdit())
            edit->installEventFilter(new EnterKeyFilter(this, [this] { ButtFilesSearchClick(); }));
    }
    if (auto* type = window_.Control<QComboBox>("SearchType"))
        connect(type, &QComboBox::currentIndexChanged, this, [this] { SearchTypeChange(); });

    // The same name may belong to a menu action or to a tool button; the action is looked for
    // first, and a name that is neither is passed over. The inner lambdas capture the handler but
    // not the name, so a temporary string will do for it.
    const auto bind = [this](const char* name, void (SearchEnginePage::*handler)()) {
        if (auto* action = window_.Control<QAction>(name))
            connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        else if (auto* button = window_.Control<QToolButton>(name))
            connect(button, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    // Three prefixes with five endings each make fifteen names, for example "PMenu" and "Verity"
    // give "PMenuVerity".
    for (const char* prefix : {"PMenu", "SearchButt", "SearchMenu"}) {
        const std::string p(prefix);
        bind((p + "Download").c_str(), &SearchEnginePage::PMenuDownloadClick);
        bind((p + "Verity").c_str(), &SearchEnginePage::SearchButtVerityClick);
        bind((p + "VerityAll").c_str(), &SearchEnginePage::SearchButtVerityAllClick);
        bind((p + "StopVerity").c_str(), &SearchEnginePage::SearchButtStopVerityClick);
        bind((p + "StopVerityAll").c_str(), &SearchEnginePage::SearchButtStopVerityAllClick);
    }
    bind("PMenuDelete", &SearchEnginePage::PMenuDeleteClick);
    bind("PMenuCopy", &SearchEnginePage::PMenuCopyClick);
    bind("PMenuSelectAll", &SearchEnginePage::PMenuSelectAllClick);
    bind("PMenuClearAll", &SearchEnginePage::PMenuClearAllClick);
    bind("MM_SearchEngineList", &SearchEnginePage::MM_SearchEngineListClick);

    if (auto* menu = window_.Control<QMenu>("PMFilesSearch")) {
        // The separator belongs to the menu and outlives the page, so a page installed later finds
        // it and adds no second one. It has a name because PMFilesSearchPopup shows and hides it.
        if (window_.Control<QAction>("PMemuLine") == nullptr) {
            auto* line = new QAction(menu);
            line->setObjectName(QStringLiteral("PMemuLine"));
            line->setSeparator(true);
            menu->insertAction(window_.Control<QAction>("PMenuDelete"), line);
        }
        connect(menu, &QMenu::aboutToShow, this, [this] { PMFilesSearchPopup(); });
    }
    // Made once and kept by the window. The three bind calls stand after this block, not in it,
    // because a new page must connect to items that already exist, and the items must be there
    // before they can be found by name.
    if (window_.Control<QMenu>("PMSearchEngine") == nullptr) {
        QMenu* menu = layout::PopupMenu(window_, "PMSearchEngine", {});
        layout::AddItem(menu, "SeleteAll1", "Selete All");
        layout::AddItem(menu, "UnselectAll1", "Unselect All");
        layout::AddItem(menu, "SubmitSearchEngine1", "Submit Search Engine");
        layout::AttachPopupMenu(engineList_, menu);
    }
    bind("SeleteAll1", &SearchEnginePage::SeleteAll1Click);
    bind("UnselectAll1", &SearchEnginePage::UnselectAll1Click);
    bind("SubmitSearchEngine1", &SearchEnginePage::SubmitSearchEngine1Click);
    if (auto* tabs = window_.Control<QTabBar>("SearchTabSet"))
        connect(tabs, &QTabBar::currentChanged, this, [this](int tab) { SearchTabSetChange(tab); });
    if (auto* button = window_.Control<QToolButton>("SearchTabSetButton")) {
        connect(button, &QToolButton::clicked, this, [this] { SearchTabSetButtonClick(); });
        ShowLogPanelGlyph();
    }
    if (auto* log = window_.Control<QAbstractItemView>("FilesSearchLogList");
        log != nullptr && log->selectionModel() != nullptr)
        connect(log->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { FilesSearchLogListSelectItem(); });
    // The new models start with nothing selected, so the commands that need a selection start
    // disabled.
    EnableResultCommands(false);
}

// LoadSearchEngines has to come before ListEngines, which reads the table of engines.
// InitSearchType sends no signal, so the list is filled by an explicit call.
void SearchEnginePage::FirstShow() {
    LoadSearchEngines();
    InitSearchType();
    ListEngines('1');
    SearchWordsChange();
    SetSearchingLook(false);
}

void SearchEnginePage::InitSearchType() {
    g_FilesVerityThreadQuan = 0;
    auto* type = window_.Control<QComboBox>("SearchType");
    if (type == nullptr)
        return;
    // Keeps setCurrentIndex from running SearchTypeChange, which would list engines and store the
    // index again.
    const QSignalBlocker quiet(type);
    // An index past the end falls back to the first type: with 2 types, a stored 2 or 5 gives 0.
    type->setCurrentIndex(g_SearchTypeIndex >= type->count() ? 0 : g_SearchTypeIndex);
}

// Rebuilds the engine nodes from the table, keeping the engines whose id begins with the digit
// `kind`: for '1', id 105 is kept and 205 is not. The ticks are taken from Enabled, which is why
// every change of a tick must be written back to the table. The lock is released before the model
// reloads.
void SearchEnginePage::ListEngines(char kind) {
    {
        std::lock_guard lock(g_SearchResultLock);
        g_SearchEngineNodes.clear();
        for (int32_t i = 0; i < g_SearchEngineQuan.load(); ++i) {
            const TSearchEngineInfo& row = g_SearchEngines[static_cast<size_t>(i)];
            if (std::to_string(row.EngineId).front() == kind)
                g_SearchEngineNodes.push_back({row.EngineId, row.Enabled == 1});
        }
    }
    engines_->Reload();
}

void SearchEnginePage::SearchTypeChange() {
    auto* type = window_.Control<QComboBox>("SearchType");
    // The type is recognised by its text in the current language, in any case, not by its index. A
    // text that fits neither leaves the engines listed as they are.
    const std::string text = plat::UpperCase(type->currentText().toStdString());
    if (text == plat::UpperCase(Text(TextId::A1CB001)))
        ListEngines('1');
    else if (text == plat::UpperCase(Text(TextId::A1CB002)))
        ListEngines('2');
    g_SearchTypeIndex = type->currentIndex();
    SearchWordsChange();
}

void SearchEnginePage::SearchWordsChange() {
    auto* type = window_.Control<QComboBox>("SearchType");
    auto* words = window_.Control<QComboBox>("SearchWords");
    auto* button = window_.Control<QToolButton>("ButtFilesSearch");
    // During a search the button serves to stop it and must stay enabled whatever the words are,
    // hence the test of searching_.
    if (type == nullptr || words == nullptr || button == nullptr || searching_)
        return;
    button->setEnabled(!type->currentText().isEmpty() &&
                       !plat::Trim(words->currentText().toStdString()).empty());
}

// One handler for both uses of the button, and for Enter in the words. With searches running it
// only asks them to stop and returns; the idle look comes back later, through MakePageReady.
// Otherwise it checks the words and the ticked engines, settles a verify queue that is still
// filled, and starts the search.
void SearchEnginePage::ButtFilesSearchClick() {
    auto* button = window_.Control<QToolButton>("ButtFilesSearch");
    auto* words = window_.Control<QComboBox>("SearchWords");
    if (g_SearchingQuan.load() > 0) {
        button->setEnabled(false);
        engineList_->setCursor(Qt::WaitCursor);
        resultList_->setCursor(Qt::WaitCursor);
        // Lets the disabled button and the wait cursors be painted before StopSearchThreads runs.
        QApplication::processEvents();
        StopSearchThreads(0);
        return;
    }
    // The engines get the words as typed; the trimmed copy serves the checks only.
    const std::string typed = words->currentText().toStdString();
    const std::string trimmed = plat::Trim(typed);
    // The button is disabled for blank words, but Enter in the edit calls this handler directly
    // and so gets here.
    if (trimmed.empty()) {
        Message(Text(TextId::KV31String2));
        words->setFocus();
        return;
    }
    if (plat::LowerCase(trimmed) == "kestrovane") {
        Message(Text(TextId::KV31String3));
        words->setEditText({});
        words->setFocus();
        return;
    }
    std::vector<int32_t> ticked;
    for (const SearchEngineNode& node : g_SearchEngineNodes) {
        if (!node.Ticked)
            continue;
        ticked.push_back(node.EngineId);
        // The state left by the search before is reset for every ticked engine, also for those
        // that will start later.
        if (TSearchEngineInfo* row = EngineRowOf(node.EngineId))
            row->SearchState = ENGINE_STATE_IDLE;
        engines_->RepaintEngine(node.EngineId);
    }
    if (ticked.empty()) {
        Message(Text(TextId::KV31String5));
        return;
    }
    // Only the answer is kept, so that the lock is not held while the question below waits for the
    // user.
    bool queued = false;
    {
        std::lock_guard lock(g_VerifyQueueLock);
        queued = !g_VerifyQueue.empty();
    }
    if (queued) {
        // Anything but Yes gives up the new search and leaves the queue and the results alone; Yes
        // stops the verifying before the results are cleared.
        if (!AskYesNo(Text(TextId::KV31String4)))
            return;
        SearchButtStopVerityAllClick();
    }
    SetSearchingLook(true);
    results_->Clear();
    ClearSearchResults();
    // The first two engines start now; the two threads take over the rest.
    for (size_t i = 0; i < ticked.size() && i < 2; ++i)
        SendStartSearch(typed, ticked[i]);
}

// Switches the whole page between idle and busy. While searching, the type, the words and sorting
// are locked and the button offers to stop. Going idle also removes the wait cursors that a click
// on stop has set.
void SearchEnginePage::SetSearchingLook(bool searching) {
    // Must be set first, since SearchWordsChange, called at the end, returns at once while it is
    // true.
    searching_ = searching;
    auto* button = window_.Control<QToolButton>("ButtFilesSearch");
    const QString hint =
        QString::fromStdString(Text(searching ? TextId::A1BC002 : TextId::A1BC001));
    button->setToolTip(hint);
    button->setText(hint);
    button->setIcon(SearchEngineImages(searching ? 6 : 5));
    button->setEnabled(true);
    for (const char* name : {"SearchType", "SearchWords"}) {
        if (auto* box = window_.Control<QComboBox>(name)) {
            box->setEnabled(!searching);
            box->setBackgroundRole(searching ? QPalette::Button : QPalette::Base);
        }
    }
    resultList_->header()->setSectionsClickable(!searching);
    engineList_->unsetCursor();
    resultList_->unsetCursor();
    // The button was enabled above without a condition; this disables it again if the words are
    // blank or no type is chosen.
    if (!searching)
        SearchWordsChange();
}

// `row` is an index into g_SearchEngineNodes, which is in list order. The tick goes into the
// engine table, so that ListEngines finds it after a change of type, and into the settings.
void SearchEnginePage::SearchEngineListVSTChecked(int row, bool ticked) {
    if (row < 0 || static_cast<size_t>(row) >= g_SearchEngineNodes.size())
        return;
    const int32_t id = g_SearchEngineNodes[static_cast<size_t>(row)].EngineId;
    if (TSearchEngineInfo* info = EngineRowOf(id))
        info->Enabled = ticked ? 1 : 0;
    WriteEngineKey(id, ticked);
}

void SearchEnginePage::WriteEngineKey(int32_t engineId, bool ticked) {
    WriteToggleIfIniExists("SearchEngine", std::to_string(engineId).c_str(), ticked);
}

// A click on the header of column 3 picks a colour for the current engine, not for all; other
// columns and a list without a current row do nothing.
void SearchEnginePage::SearchEngineListVSTColumnClick(int column) {
    const QModelIndex focused = engineList_->currentIndex();
    if (column != 3 || !focused.isValid() ||
        static_cast<size_t>(focused.row()) >= g_SearchEngineNodes.size())
        return;
    const int32_t id = g_SearchEngineNodes[static_cast<size_t>(focused.row())].EngineId;
    TSearchEngineInfo* row = EngineRowOf(id);
    if (row == nullptr)
        return;
    // A colour text that cannot be read starts the chooser at white.
    const uint32_t current = qtp::ColourFromText(row->ColorName).value_or(0x00FFFFFFu);
    const std::optional<uint32_t> chosen = qtp::Dialogs().files.ChooseColour(current);
    if (!chosen)
        return;
    row->ColorName = qtp::ColourToText(*chosen);
    // The colour lies beside the engine's tick in the same section: for id 12 the keys are
    // "12Color" and "12".
    SettingsFile().WriteString("SearchEngine", std::to_string(id) + "Color", row->ColorName);
    results_->RepaintAll();
}

// Changes only the engines now listed, so those of the other search type keep their ticks. The ids
// are collected under the lock and the settings written after it is released, so that no file
// access happens while it is held.
void SearchEnginePage::TickAll(bool ticked) {
    std::vector<int32_t> ids;
    {
        std::lock_guard lock(g_SearchResultLock);
        for (SearchEngineNode& node : g_SearchEngineNodes) {
            node.Ticked = ticked;
            ids.push_back(node.EngineId);
        }
    }
    for (int32_t id : ids) {
        if (TSearchEngineInfo* row = EngineRowOf(id))
            row->Enabled = ticked ? 1 : 0;
        WriteEngineKey(id, ticked);
    }
    engines_->Reload();
}

void SearchEnginePage::SeleteAll1Click() {
    TickAll(true);
}

void SearchEnginePage::UnselectAll1Click() {
    TickAll(false);
}

void SearchEnginePage::SubmitSearchEngine1Click() {
    Message(kSubmitNotice);
}

// Flips the stored display flag and makes the menu tick, the panel and the settings follow it.
void SearchEnginePage::MM_SearchEngineListClick() {
    const bool shown = DispSearchEngineList == 0;
    DispSearchEngineList = shown ? 1 : 0;
    if (auto* item = window_.Control<QAction>("MM_SearchEngineList"))
        item->setChecked(shown);
    // The splitter here holds the result list too: the panel alone goes.
    if (auto* panel = window_.Control<QWidget>("SearchLogPanel"))
        panel->setVisible(shown);
    WriteToggleIfIniExists("Display", "DispSearchEngineList", shown);
}

void SearchEnginePage::SearchTabSetChange(int tab) {
    auto* engineList = window_.Control<QWidget>("SearchEngineListVST");
    auto* logList = window_.Control<QWidget>("FilesSearchLogList");
    if (engineList == nullptr || logList == nullptr)
        return;
    (tab == 0 ? engineList : logList)->raise();
}

void SearchEnginePage::SearchTabSetButtonClick() {
    auto* panel = window_.Control<QWidget>("SearchLogPanel");
    if (panel != nullptr)
        panel->setVisible(!panel->isVisible());
    ShowLogPanelGlyph();
}

// The button shows what a click does: hide the panel shown, show it hidden.
void SearchEnginePage::ShowLogPanelGlyph() {
    auto* button = window_.Control<QToolButton>("SearchTabSetButton");
    auto* panel = window_.Control<QWidget>("SearchLogPanel");
    if (button == nullptr || panel == nullptr)
        return;
    // Asks whether the panel itself was hidden. Bind calls this when the window may not be on
    // screen yet, and isVisible would then be false even for a panel that is going to show.
    const bool shown = !panel->isHidden();
    button->setIcon(
        button->style()->standardIcon(shown ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
}

// Lines of the log cannot be downloaded, so a selection there turns the download commands off;
// delete and copy follow whether a line is selected.
void SearchEnginePage::FilesSearchLogListSelectItem() {
    for (const char* name : {"SearchButtDownload", "PMenuDownload", "SearchMenuDownload"}) {
        if (auto* action = window_.Control<QAction>(name))
            action->setEnabled(false);
        else if (auto* button = window_.Control<QToolButton>(name))
            button->setEnabled(false);
    }
    auto* log = window_.Control<QAbstractItemView>("FilesSearchLogList");
    const bool selected =
        log != nullptr && log->selectionModel() != nullptr && log->selectionModel()->hasSelection();
    for (const char* name : {"PMenuDelete", "PMenuCopy"}) {
        if (auto* action = window_.Control<QAction>(name))
            action->setEnabled(selected);
    }
}

void SearchEnginePage::SearchResultVSTHeaderClick(int column) {
    if (searching_ || !(column == 1 || column == 2 || column == 3 || column == 4 || column == 5 ||
                        column == 7 || column == 9))
        return;
    // A second click on the same column turns the order round, another column starts ascending:
    // after sorting by column 1, clicks on 3, 3 and 5 give ascending, descending, ascending.
    if (column == sortColumn_) {
        sortAscending_ = !sortAscending_;
    } else {
        sortColumn_ = column;
        sortAscending_ = true;
    }
    results_->sort(column, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Gives the result numbers of the selected rows from top to bottom. The selection model promises
// no order, hence the sort; numbers are used because a row changes its place when the list is
// sorted.
std::vector<int32_t> SearchEnginePage::SelectedNumbers() const {
    std::vector<int32_t> numbers;
    QModelIndexList rows = resultList_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows)
        numbers.push_back(results_->NumberAt(row.row()));
    return numbers;
}

void SearchEnginePage::EnableResultCommands(bool enabled) {
    for (const char* name : kResultCommands) {
        if (auto* action = window_.Control<QAction>(name))
            action->setEnabled(enabled);
        else if (auto* button = window_.Control<QToolButton>(name))
            button->setEnabled(enabled);
    }
}

// Runs on every change of the selection, so the commands are off again as soon as nothing is
// selected.
void SearchEnginePage::SearchResultVSTChange() {
    const bool selected = resultList_->selectionModel()->hasSelection();
    EnableResultCommands(selected);
    for (const char* name : {"PMenuDelete", "PMenuCopy"}) {
        if (auto* action = window_.Control<QAction>(name))
            action->setEnabled(selected);
    }
}

bool SearchEnginePage::LogListFocused() const {
    auto* log = window_.Control<QWidget>("FilesSearchLogList");
    return log != nullptr && log->hasFocus();
}

// The menu serves the result list and the log. The verify and download items and the separator
// show only when the results have the focus; with the focus elsewhere the menu stays as it was
// last.
void SearchEnginePage::PMFilesSearchPopup() {
    const bool results = resultList_->hasFocus();
    const bool log = LogListFocused();
    if (!results && !log)
        return;
    for (const char* name : {"PMenuDownload", "PMenuVerity", "PMenuVerityAll", "PMemuLine"}) {
        if (auto* action = window_.Control<QAction>(name))
            action->setVisible(results);
    }
}

// Stores the results as pending entries first and sends the message after, so that its receiver
// finds them. With no pending entries nothing is sent.
void SearchEnginePage::HandOver(const std::vector<int32_t>& numbers) {
    SetPendingUrls(PendingEntriesOfResults(numbers));
    if (g_PendingUrlQuan > 0)
        plat::SendMessage(WM_ADD_PENDING_URLS);
}

void SearchEnginePage::PMenuDownloadClick() {
    HandOver(SelectedNumbers());
}

// Sends one message for each result that was really queued: if 2 of 3 numbers are accepted,
// WM_START_VERIFY goes out twice. The repaint comes last, to show the new states.
void SearchEnginePage::QueueForVerify(const std::vector<int32_t>& numbers) {
    const int32_t queued = QueueResultsForVerify(numbers);
    for (int32_t i = 0; i < queued; ++i)
        plat::SendMessage(WM_START_VERIFY);
    results_->RepaintAll();
}

void SearchEnginePage::SearchButtVerityClick() {
    QueueForVerify(SelectedNumbers());
}

void SearchEnginePage::SearchButtVerityAllClick() {
    QueueForVerify(results_->Numbers());
}

void SearchEnginePage::SearchButtStopVerityClick() {
    StopVerifyResults(SelectedNumbers());
    results_->RepaintAll();
}

void SearchEnginePage::SearchButtStopVerityAllClick() {
    StopVerifyAll(results_->Numbers());
    results_->RepaintAll();
}

void SearchEnginePage::PMenuDeleteClick() {
    if (!resultList_->hasFocus() && LogListFocused())
        return; // nothing adds lines to the log list
    // The numbers are read through the selected rows, so this has to happen before RemoveRows
    // takes those rows away.
    DeleteResults(SelectedNumbers());
    std::vector<int> rows;
    for (const QModelIndex& row : resultList_->selectionModel()->selectedRows())
        rows.push_back(row.row());
    // RemoveRows gets the rows ascending and without repeats.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    results_->RemoveRows(rows);
    if (results_->rowCount() == 0)
        EnableResultCommands(false);
}

void SearchEnginePage::PMenuCopyClick() {
    if (!resultList_->hasFocus() && LogListFocused())
        return;
    std::string text;
    {
        // The table is locked for the whole loop, as the pointers from Find point into it. A
        // number no longer in the table is left out, and every address ends with a line break.
        std::lock_guard lock(g_SearchResultLock);
        for (int32_t number : results_->Numbers()) {
            if (const TFilesSearchResult* result = g_SearchResults.Find(number))
                text += result->Url + "\r\n";
        }
    }
    g_WatchClipboard = 0;
    qtp::Dialogs().clipboard.SetText(text);
    g_WatchClipboard = 1;
}

void SearchEnginePage::PMenuSelectAllClick() {
    if (!resultList_->hasFocus() && LogListFocused())
        return;
    resultList_->selectAll();
}

void SearchEnginePage::PMenuClearAllClick() {
    if (!resultList_->hasFocus() && LogListFocused())
        return;
    results_->Clear();
    EnableResultCommands(false);
}

// Acts on the topmost selected result, and DoubleClickResult decides what happens. A queued one
// starts the verifier; a verified one is handed over for download, unless an unfinished task has
// its address already, in which case the user may go to that task.
void SearchEnginePage::SearchResultVSTDblClick() {
    const std::vector<int32_t> selected = SelectedNumbers();
    if (selected.empty())
        return;
    const int32_t number = selected.front();
    switch (DoubleClickResult(number)) {
    case ResultAction::Queued:
        plat::SendMessage(WM_START_VERIFY);
        break;
    case ResultAction::Verified: {
        // The address is copied under the lock, so that the task search and the question below run
        // without it.
        std::string url;
        {
            std::lock_guard lock(g_SearchResultLock);
            if (const TFilesSearchResult* result = g_SearchResults.Find(number))
                url = result->Url;
        }
        const int32_t task = FindTaskByUrl(url, 0, "", 0, 0, 0, "UNFINISH", "");
        // Zero means that no task was found, so the result goes the same way as with the download
        // command.
        if (task == 0) {
            HandOver({number});
            break;
        }
        if (AskYesNo(Text(TextId::KV31String6))) {
            if (auto* button = window_.Control<QToolButton>("KVFunctionDownload"))
                button->click();
            GotoTask(task);
        }
        return;
    }
    default:
        break;
    }
    results_->RepaintAll();
}

void SearchEnginePage::ShowSearchResultCount(const std::string& text) {
    if (auto* status = window_.Control<QLabel>("SearchEngineStatus"))
        status->setText(QString::fromStdString(text));
}

void SearchEnginePage::RepaintEngineNode(int32_t engineId) {
    engines_->RepaintEngine(engineId);
}

void SearchEnginePage::AppendResultNode(int32_t number) {
    results_->AppendNumber(number);
}

// Ends the busy look when a search is over, and with it the wait cursors of a stop.
void SearchEnginePage::MakePageReady() {
    SetSearchingLook(false);
}

void SearchEnginePage::RepaintResultNode(int32_t number) {
    results_->RepaintNumber(number);
}

SearchEnginePage* SearchPageOf() {
    return g_Page.get();
}

void InstallSearchEnginePage(MainFrame* window) {
    // The old page goes first, with its connections and its registration, before a new one
    // replaces the models and binds the same controls. A null window only removes the page.
    g_Page.reset();
    if (window != nullptr)
        g_Page = std::make_unique<SearchEnginePage>(*window);
}

} // namespace kv::ui
