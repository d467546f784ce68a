/*
 * Searches the broadcast entries in short slices on a zero-interval timer and runs the panel's
 * buttons and fields. Start, or Enter in a field, builds a LiveBroadcastSearchRun, whose
 * constructor empties the list, runs one slice and starts the timer if entries remain. Each slice
 * steps the BroadcastSearch and appends a row per hit, with the entry's index kept in the first
 * cell for the double click. Stop only clears g_LBSearchRunning, and the run itself restores the
 * buttons when it ends.
 */
#include "ui/pages/live_broadcast/live_broadcast_page_search.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <chrono>
#include <string>
#include <vector>

#include "core/core_lock.h"
#include "core/live_broadcast_records.h"
#include "core/task_table.h"
#include "ui/frame/image_list.h"
#include "ui/frame/main_frame.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"
#include "ui/pages/live_broadcast/live_broadcast_tree_model.h"

namespace kv::ui {

namespace {

using Clock = std::chrono::steady_clock;

// Entries read under one hold of g_TaskLock.
constexpr int32_t kEntriesPerRead = 1024;
// Hits listed, and time spent, before a slice gives the window its turn.
constexpr int32_t kHitsPerSlice = 256;
// The time is looked at between steps only, so a slice can outlast it by one step and the listing
// of its hits.
constexpr auto kSliceTime = std::chrono::milliseconds(10);

constexpr const char* kSearchFields[] = {"FindBroadcastName", "BroadcastComment", "BroadcastURL",
                                         "BroadcastCountry"};

void EnableSearchButtons(MainFrame& window, bool running) {
    if (auto* stop = window.Control<QPushButton>("ButtStopSearchLB"))
        stop->setEnabled(running);
    for (const char* name : {"ButtStartSearchLB", "ButtClear"})
        if (auto* button = window.Control<QPushButton>(name))
            button->setEnabled(!running);
}

void ShowResultCount(MainFrame& window, const std::string& text) {
    if (auto* count = window.Control<QLabel>("FindBroadcastResultCount"))
        count->setText(QString::fromStdString(text));
}

// Gives nullptr for a missing view as well as for a model of another kind, so callers need one
// check.
QStandardItemModel* ResultsOf(QTreeView* view) {
    return view != nullptr ? qobject_cast<QStandardItemModel*>(view->model()) : nullptr;
}

} // namespace

LiveBroadcastSearchRun::LiveBroadcastSearchRun(MainFrame& window, QStandardItemModel& results,
                                               const BroadcastSearchFields& fields, QObject* parent)
    : QObject(parent), window_(window), results_(&results), search_(fields) {
    EnableSearchButtons(window_, true);
    results_->removeRows(0, results_->rowCount());
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { Slice(); });
    Slice();
    // A short search may end within the first slice. Finish has then already stopped the timer,
    // and starting it now would go on slicing a finished search.
    if (running_)
        timer_.start();
}

LiveBroadcastSearchRun::~LiveBroadcastSearchRun() {
    // A finished run leaves the flag alone; only one cut short has to clear it.
    if (running_)
        g_LBSearchRunning = 0;
}

void LiveBroadcastSearchRun::Slice() {
    const Clock::time_point deadline = Clock::now() + kSliceTime;
    bool more = true;
    // The slice ends at whichever comes first: no more entries, 256 hits or 10 milliseconds. Each
    // step is passed only the room left, so after 200 hits the next one gets 56.
    for (int32_t shown = 0; more && shown < kHitsPerSlice && Clock::now() < deadline;) {
        std::vector<int32_t> hits;
        more = search_.Step(kEntriesPerRead, kHitsPerSlice - shown, hits);
        for (int32_t index : hits)
            ShowHit(index);
        shown += static_cast<int32_t>(hits.size());
        // Progress is the index of the latest hit over the table's length, for example "300/5000",
        // so it stands still while nothing matches.
        if (!hits.empty())
            ShowResultCount(window_, std::to_string(hits.back()) + "/" +
                                         std::to_string(search_.TableLength()));
    }
    if (!more)
        Finish();
}

void LiveBroadcastSearchRun::ShowHit(int32_t index) {
    // The QPointer becomes null when the result model is destroyed; hits are then dropped instead
    // of written to a dead list.
    if (results_ == nullptr)
        return;
    QList<QStandardItem*> row;
    {
        // The lock is taken afresh for each hit, after Step has returned, so the entry has to be
        // looked up again and may be gone. That is tested before any item is allocated.
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
        if (e == nullptr)
            return;
        for (const std::string& text :
             {e->Name, e->BitRate, e->Memo, e->Location, std::string(e->Country != 0 ? "USA" : ""),
              std::string(e->MediaType != 0 ? "MP3" : ""), std::to_string(e->RecordQuan)}) {
            auto* item = new QStandardItem(QString::fromStdString(text));
            item->setEditable(false);
            row.push_back(item);
        }
    }
    // The cells hold text only; this index is what leads FindBroadcastVSTDblClick back to the
    // entry.
    row.front()->setData(index, Qt::UserRole);
    const int image = BroadcastSearchImage(index);
    if (image >= 0)
        row.front()->setIcon(ImageList2(image));
    // The model takes ownership of the row's items.
    results_->appendRow(row);
}

// Reached when Step reports that nothing is left to do, be it the table's end or Stop. The total
// replaces the progress text.
void LiveBroadcastSearchRun::Finish() {
    running_ = false;
    timer_.stop();
    EnableSearchButtons(window_, false);
    ShowResultCount(window_, " Find: " + std::to_string(search_.HitCount()));
}

void LiveBroadcastPage::BindSearch() {
    EnableSearchButtons(window_, false);
    auto onClick = [this](const char* name, void (LiveBroadcastPage::*run)()) {
        if (auto* button = window_.Control<QPushButton>(name))
            connect(button, &QPushButton::clicked, this, [this, run] { (this->*run)(); });
    };
    onClick("ButtStartSearchLB", &LiveBroadcastPage::ButtStartSearchLBClick);
    onClick("ButtStopSearchLB", &LiveBroadcastPage::ButtStopSearchLBClick);
    onClick("ButtClear", &LiveBroadcastPage::ButtClearClick);
    for (const char* field : kSearchFields)
        if (auto* edit = window_.Control<QLineEdit>(field))
            connect(edit, &QLineEdit::returnPressed, this, [this] { ButtStartSearchLBClick(); });
    if (found_ != nullptr)
        connect(found_, &QTreeView::doubleClicked, this, [this] { FindBroadcastVSTDblClick(); });
}

void LiveBroadcastPage::ButtStartSearchLBClick() {
    QStandardItemModel* results = ResultsOf(found_);
    if (results == nullptr)
        return;
    auto text = [this](const char* name) {
        auto* edit = window_.Control<QLineEdit>(name);
        return edit != nullptr ? edit->text().toStdString() : std::string();
    };
    // A search started while one runs (Enter in a field) takes its place.
    delete search_;
    // The old run has to be gone before this one is built. Its destructor clears g_LBSearchRunning
    // if it was unfinished, which would otherwise stop the new search.
    search_ = new LiveBroadcastSearchRun(
        window_, *results,
        {text("FindBroadcastName"), text("BroadcastComment"), text("BroadcastURL")}, this);
}

void LiveBroadcastPage::ButtStopSearchLBClick() {
    // The buttons are not touched here: they change when the next slice sees the flag and calls
    // Finish.
    g_LBSearchRunning = 0;
}

void LiveBroadcastPage::ButtClearClick() {
    // A running search would go on adding rows to the emptied list.
    if (g_LBSearchRunning != 0)
        return;
    for (const char* field : kSearchFields)
        if (auto* edit = window_.Control<QLineEdit>(field))
            edit->clear();
    if (QStandardItemModel* results = ResultsOf(found_))
        results->removeRows(0, results->rowCount());
    ShowResultCount(window_, "");
}

void LiveBroadcastPage::FindBroadcastVSTDblClick() {
    if (found_ == nullptr || !found_->currentIndex().isValid())
        return;
    // Only the first column carries the index, so a double click on any other cell is led back to
    // it.
    ShowBroadcastNode(found_->currentIndex().siblingAtColumn(0).data(Qt::UserRole).toInt());
}

} // namespace kv::ui
