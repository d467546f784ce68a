/*
 * Fills a task tree for a category key and adds or removes single rows as tasks change.
 * FillTaskTree turns the key into a Branch, takes sort order, listing and expansion from RuleOf,
 * and sends each record through Passes. Tasks that pass become top rows, and AddChildren hangs the
 * child tasks below them. One FillState, reached through g_Fill, serves a whole fill: it groups
 * children by parent and marks listed tasks so that none appears twice. RefreshTaskRow uses the
 * same branches with shorter tests of its own to decide about one row. Rows hold the task number,
 * and the records stay in g_DownTaskInfo.
 */
#include "ui/tasks/task_list_fill.h"

#include <QApplication>
#include <QLabel>
#include <QTreeView>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "ui/tasks/task_list_cells.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

using Row = TaskList::Row;

// The kinds of view a key can ask for, each with a test in Passes and a rule in RuleOf. Other
// takes every key not recognised and treats it as a category name.
enum class Branch {
    Recording,
    FtpSite,
    Deleted,
    Unfinish,
    Normal,
    Scheduled,
    Downloading,
    Merge,
    Queue,
    Error,
    Today,
    Yesterday,
    Other
};

// WithChildren lists top-level tasks with their child rows beneath. EveryLevel gives each passing
// task a row of its own at the top, child tasks included.
enum class Rows { WithChildren, EveryLevel };
// ActiveChild opens a row when a direct child listed under it is active. ActiveChildElseSaved also
// opens it when the record's Expanded flag is set.
enum class Expansion { None, ActiveChild, ActiveChildElseSaved };

// RuleOf fills this by position, so a change in the order of the fields has to be made there too.
struct BranchRule {
    int SortColumn;
    bool KeepOrder;
    TaskList::Clicks Clicks;
    Rows Listing;
    Expansion Expand;
};

// The key must be upper-cased, because the names are matched exactly. "@" needs at least one more
// character to mean an FTP site; alone it falls to Other.
Branch BranchOf(const std::string& key) {
    if (IsRecordingCategory(key))
        return Branch::Recording;
    if (key.size() > 1 && key[0] == '@')
        return Branch::FtpSite;
    static const std::unordered_map<std::string, Branch> named = {
        {"DELETED", Branch::Deleted},
        {"UNFINISH", Branch::Unfinish},
        {"NORMAL", Branch::Normal},
        {"SCHEDULED", Branch::Scheduled},
        {"DOWNLOADING", Branch::Downloading},
        {"MERGE", Branch::Merge},
        {"QUEUE", Branch::Queue},
        {"ERROR", Branch::Error},
        {"TODAY", Branch::Today},
        {"YESTERDAY", Branch::Yesterday}};
    auto found = named.find(key);
    return found != named.end() ? found->second : Branch::Other;
}

BranchRule RuleOf(Branch branch) {
    using C = TaskList::Clicks;
    switch (branch) {
    case Branch::Recording:
        return {8, false, C::None, Rows::WithChildren, Expansion::ActiveChildElseSaved};
    case Branch::FtpSite:
        return {12, false, C::None, Rows::WithChildren, Expansion::ActiveChild};
    case Branch::Deleted:
        return {11, true, C::FromColumnOne, Rows::EveryLevel, Expansion::None};
    case Branch::Unfinish:
        // Column 14 is the hidden list order, so this view and the other views of unfinished work
        // follow the order of the tasks rather than a visible column.
        return {14, false, C::None, Rows::WithChildren, Expansion::ActiveChildElseSaved};
    case Branch::Normal:
        return {14, false, C::None, Rows::WithChildren, Expansion::None};
    case Branch::Scheduled:
    case Branch::Downloading:
    case Branch::Merge:
    case Branch::Queue:
    case Branch::Error:
        return {14, false, C::None, Rows::EveryLevel, Expansion::None};
    case Branch::Today:
    case Branch::Yesterday:
    case Branch::Other:
        break;
    }
    return {11, false, C::All, Rows::WithChildren, Expansion::None};
}

// Everything but stopped and finished counts, so a child that is queued, merging or in error also
// makes its parent's row open.
bool Active(int32_t status) {
    return status != TASK_STATUS_STOPPED && status != TASK_STATUS_FINISHED;
}
bool Queued(int32_t status) {
    return status == TASK_STATUS_QUEUED || status == TASK_STATUS_QUEUED_NEW;
}
bool Hidden(const DownTaskInfo& t) {
    return t.CheckTask == 1;
}
bool Recycled(const DownTaskInfo& t) {
    return t.Category == kDeletedCategory;
}
// Ignores case, while Recycled needs the exact spelling of kDeletedCategory.
bool RecycledAnyCase(const DownTaskInfo& t) {
    return plat::SameText(t.Category, "DELETED");
}

// The host of an FTP-site key "@" + host + ":" (+ port).
std::string FtpSiteHost(const std::string& key) {
    // The search starts behind the "@". For "@HOST:21" the colon is at 5, so four characters from
    // position 1 give "HOST"; without a colon the rest of the key is the host.
    const size_t colon = key.find(':', 1);
    return key.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
}

bool OnFtpHost(const std::string& url, const std::string& host) {
    // The cheap prefix test spares other addresses the split. Only the host is compared
    // afterwards, so tasks on different ports of one host all pass.
    if (!plat::StartsText("ftp://", url))
        return false;
    std::string protocol, user, password, urlHost, port, path;
    SplitUrl(url, protocol, user, password, urlHost, port, path);
    return plat::SameText(urlHost, host);
}

// Whether the date part of a task's date is `day`; false for a date that
// does not read.
bool FinishedOn(const DownTaskInfo& t, plat::TDateTime day) {
    plat::TDateTime date = 0;
    // Ten characters are the length of yyyy-mm-dd, so a time of day behind the date is cut off.
    // Starting at position 0 is valid for a shorter or empty text too.
    if (!plat::TryParseDateTime(t.TaskDate.substr(0, 10), "yyyy-mm-dd", date))
        return false;
    return plat::DateOf(date) == day;
}

// Queued and failed recordings appear only in the default mode, as none of the three numbered
// modes accepts them.
bool PassesRecordingsView(int32_t status) {
    switch (g_LBRecordsViewMode) {
    case 1:
        return status == TASK_STATUS_FINISHED;
    case 2:
        return status == TASK_STATUS_STOPPED;
    case 3:
        return status == TASK_STATUS_DOWNLOADING || status == TASK_STATUS_MERGING;
    default:
        return true;
    }
}

// Worked out once before the table is walked, so the host and the day are not derived again for
// each task and stay the same for the whole fill.
struct Filter {
    Branch branch = Branch::Other;
    std::string key;
    std::string host;        // FtpSite
    plat::TDateTime day = 0; // Today, Yesterday
    bool channel = false;    // Recording: the key names a channel
};

bool Passes(const Filter& f, const DownTaskInfo& t) {
    // Connection threads may write both fields, so each is read once and all the tests below judge
    // the same values.
    const int32_t status = ReadShared(t.TaskStatus);
    const int32_t rate = ReadShared(t.FinishRate);
    const bool top = t.ParentTaskID == 0;
    // Recordings stay out of the download views, except for the deleted view, which shows them as
    // well.
    if (f.branch != Branch::Deleted && f.branch != Branch::Recording &&
        IsRecordingCategory(t.Category))
        return false;
    if (Hidden(t))
        return false;
    switch (f.branch) {
    case Branch::Recording:
        // A key that does not name a channel lists nothing, whatever the tasks contain.
        return f.channel && status != TASK_STATUS_DELETED && t.Category == f.key &&
               PassesRecordingsView(status) && top;
    case Branch::FtpSite:
        return OnFtpHost(t.Url, f.host) && !Recycled(t) && status != TASK_STATUS_DELETED && top;
    case Branch::Deleted:
        return RecycledAnyCase(t) && status != TASK_STATUS_DELETED;
    case Branch::Unfinish:
        // Queued and merging tasks stay here whatever their rate: a task at 100 that is still
        // merging passes, and a finished one at 100 does not.
        return ((rate != 100 && status != TASK_STATUS_FINISHED && status != TASK_STATUS_DELETED) ||
                Queued(status) || status == TASK_STATUS_MERGING) &&
               !Recycled(t) && top;
    case Branch::Normal:
        return rate != 100 && status == TASK_STATUS_STOPPED && t.PlanDownTime.empty() &&
               !Recycled(t) && top;
    case Branch::Scheduled:
        // There is no test for a top-level task here or in the next branches, because these views
        // list child tasks as rows of their own.
        return !plat::Trim(t.PlanDownTime).empty();
    case Branch::Downloading:
        return IsRunningStatus(status);
    case Branch::Merge:
        return status == TASK_STATUS_MERGING;
    case Branch::Queue:
        return Queued(status);
    case Branch::Error:
        return rate != 100 && status == TASK_STATUS_ERROR && !RecycledAnyCase(t);
    case Branch::Today:
    case Branch::Yesterday:
        // A task at 100 that is queued again is left out here; the Unfinish test takes it instead.
        return rate == 100 && !Queued(status) && !RecycledAnyCase(t) && top && FinishedOn(t, f.day);
    case Branch::Other:
        return rate == 100 && plat::SameText(t.Category, f.key) && !Queued(status) &&
               !RecycledAnyCase(t) && top;
    }
    return false;
}

// The state of one fill: the children of each parent (built on first use)
// and the tasks listed so far.  The children of parent p are
// childTasks[firstChild[p] .. firstChild[p + 1]), in table order.
struct FillState {
    // Stays false in a flat fill, which needs the marks but no grouping by parent.
    bool indexed = false;
    std::vector<int32_t> firstChild;
    std::vector<int32_t> childTasks;
    // Indexed by task number. Tasks count from 1, so slot 0 is unused and the size is the count
    // plus one.
    std::vector<char> listed;

    void Build() {
        indexed = true;
        const int32_t count = g_DownTaskInfo.Count();
        // This clears the marks as well, so the index has to be built before the first task of a
        // fill is marked.
        listed.assign(static_cast<size_t>(count) + 1, 0);
        // One pass over the table for the (parent, child) pairs; the rest
        // works on them alone.
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int32_t n = 1; n <= count; ++n) {
            const DownTaskInfo& t = g_DownTaskInfo.At(n);
            // A parent outside the table is never listed.
            if (t.ParentTaskID < 1 || t.ParentTaskID > count ||
                ReadShared(t.TaskStatus) == TASK_STATUS_DELETED || Recycled(t) || Hidden(t))
                continue;
            pairs.emplace_back(t.ParentTaskID, n);
        }
        // Counts are stored one slot late, so that summing them gives start positions. With 3
        // tasks and pairs (1,2) and (1,3), the counts 0,0,2,0,0 become 0,0,2,2,2: task 1 owns
        // positions 0 to 1 and task 2 owns none.
        firstChild.assign(static_cast<size_t>(count) + 2, 0);
        // A status may change on another thread at any time. Counting and placing from the same
        // pairs keeps the positions in step with the number of children stored.
        for (const auto& [parent, child] : pairs)
            ++firstChild[static_cast<size_t>(parent) + 1];
        for (size_t p = 1; p < firstChild.size(); ++p)
            firstChild[p] += firstChild[p - 1];
        childTasks.resize(pairs.size());
        // A working copy of the starts, which moves on as children are placed, while firstChild
        // keeps the values ChildrenOf reads.
        std::vector<int32_t> next(firstChild.begin(), firstChild.end() - 1);
        for (const auto& [parent, child] : pairs)
            childTasks[static_cast<size_t>(next[static_cast<size_t>(parent)]++)] = child;
    }
    std::span<const int32_t> ChildrenOf(int32_t parent) const {
        // The end of a range is read from the following slot, so that slot must exist too. An
        // index not yet built and a task added after it was built both give an empty range.
        if (parent < 1 || static_cast<size_t>(parent) + 1 >= firstChild.size())
            return {};
        const auto first = static_cast<size_t>(firstChild[static_cast<size_t>(parent)]);
        const auto last = static_cast<size_t>(firstChild[static_cast<size_t>(parent) + 1]);
        return std::span<const int32_t>(childTasks).subspan(first, last - first);
    }
    // True only the first time a task is seen in a fill. Tasks beyond the original size make the
    // table grow. The number must not be negative, since it is used as an index.
    bool Mark(int32_t task) {
        if (static_cast<size_t>(task) >= listed.size())
            listed.resize(static_cast<size_t>(task) + 1, 0);
        if (listed[static_cast<size_t>(task)] != 0)
            return false;
        listed[static_cast<size_t>(task)] = 1;
        return true;
    }
};

// Points to the local state of the outermost fill or scope that is running, and is null between
// them.
FillState* g_Fill = nullptr;

// Children routines outside a fill (a row re-added) get a state of their own.
class FillScope {
public:
    FillScope() {
        // Nested calls find the pointer set and share that state, so the marks cover the whole
        // tree being added and not just one level.
        if (g_Fill == nullptr) {
            g_Fill = &own_;
            mine_ = true;
        }
        if (!g_Fill->indexed)
            g_Fill->Build();
    }
    ~FillScope() {
        // Only the scope that set the pointer clears it; otherwise the end of a nested call would
        // take the state away from its callers.
        if (mine_)
            g_Fill = nullptr;
    }
    FillState& State() { return *g_Fill; }

private:
    FillState own_;
    bool mine_ = false;
};

// Tells whether a direct child added here is active. The result of deeper levels is dropped, so an
// active grandchild under a stopped child does not open the top row.
bool AddChildren(TaskList& list, int32_t parentTask, Row* parentRow, bool recursive) {
    if (parentTask == 0 || parentRow == nullptr)
        return false;
    FillScope scope;
    FillState& state = scope.State();
    const DownTaskInfo* parent = g_DownTaskInfo.Find(parentTask);
    const std::span<const int32_t> children = state.ChildrenOf(parentTask);
    if (parent == nullptr || children.empty())
        return false;
    const bool recordingParent = IsRecordingCategory(parent->Category);
    bool active = false;
    for (const int32_t n : children) {
        const DownTaskInfo& child = g_DownTaskInfo.At(n);
        // A recording takes only recordings as children, and a download only downloads.
        if (recordingParent != IsRecordingCategory(child.Category))
            continue;
        // Besides preventing double rows, this ends the recursion if parent numbers form a loop,
        // because a marked task is not entered again.
        if (!state.Mark(n))
            continue;
        Row* row = list.Model().AddRow(parentRow, n);
        if (Active(ReadShared(child.TaskStatus)))
            active = true;
        // The flat form keeps the saved state of each child row but goes no deeper. The recursive
        // form follows only children that have child tasks themselves.
        if (!recursive) {
            row->WantExpanded = child.Expanded != 0;
        } else if (child.SubTaskType == SUBTASK_CHILDREN) {
            row->WantExpanded = child.Expanded != 0;
            AddChildren(list, n, row, true);
        }
    }
    return active;
}

void SetEnabled(QWidget* window, const char* name, bool enabled) {
    // The names may belong to buttons or to menu actions, so the search is for QObject and the
    // state is set by property, which both kinds have. A name not found is skipped.
    if (QObject* control = window->findChild<QObject*>(QString::fromLatin1(name)))
        control->setProperty("enabled", enabled);
}

// Neither label is owned here. A null pointer means there is no panel to update.
QLabel* g_TaskCounters = nullptr;
QLabel* g_BroadcastCounters = nullptr;

// Totals of 12, 3, 4, 1 and 0 read as the label, then ": 12 (3 …, 4 …, 1 …, 0 …)", with the words
// taken from the text table.
std::string CounterText(TextId label, int32_t total, int32_t running, int32_t queued,
                        int32_t scheduled, int32_t errors) {
    return Text(label) + ": " + std::to_string(total) + " (" + std::to_string(running) + " " +
           Text(TextId::Z003) + ", " + std::to_string(queued) + " " + Text(TextId::Z004) + ", " +
           std::to_string(scheduled) + " " + Text(TextId::Z005) + ", " + std::to_string(errors) +
           " " + Text(TextId::Z006) + ")";
}

} // namespace

bool AddChildTaskNodes(TaskList& list, int32_t parentTask, Row* parentRow) {
    return AddChildren(list, parentTask, parentRow, true);
}

bool AddChildTaskNodesFlat(TaskList& list, int32_t parentTask, Row* parentRow) {
    return AddChildren(list, parentTask, parentRow, false);
}

void FillTaskTree(const std::string& upperKey, TaskList& list) {
    // Qt stacks override cursors, so every way out of this function has to pass the matching
    // restore at its end.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget* window = list.View()->window();
    if (list.Kind() == TaskListKind::Downloads) {
        // Commands that act on a selected task are switched off and the selected task is forgotten
        // before the rows are replaced. Filling the recordings list leaves them as they are.
        for (const char* name :
             {"DownButStart", "DownButStop", "DownButDelTask", "DownButAddPriority",
              "DownButDetractPriority", "MenuDelTask", "MenuChangeTask", "MenuStartDown",
              "MenuRestartDown", "MenuStopDown", "PMKStartDown", "PMKRestartDown", "PMKStopDown",
              "RkDelTask", "RkChanTask"})
            SetEnabled(window, name, false);
        g_SelectedTask = 0;
    }

    TaskListModel& model = list.Model();
    model.BeginFill();
    model.SetKey(upperKey);
    const Branch branch = BranchOf(upperKey);
    const BranchRule rule = RuleOf(branch);
    list.SetHeader(rule.SortColumn, Qt::DescendingOrder, rule.KeepOrder, rule.Clicks);

    Filter filter;
    filter.branch = branch;
    filter.key = upperKey;
    if (branch == Branch::FtpSite)
        filter.host = FtpSiteHost(upperKey);
    if (branch == Branch::Today)
        filter.day = plat::Date();
    // A TDateTime counts whole days, so subtracting 1 gives the day before.
    if (branch == Branch::Yesterday)
        filter.day = plat::Date() - 1;
    if (branch == Branch::Recording) {
        int32_t id = 0;
        // The number follows the first character, as in "!12" for broadcast 12. If it does not
        // read, or the entry is no channel, the flag stays false and the list stays empty.
        if (plat::TryStrToInt(upperKey.substr(1), id)) {
            const TLiveBroadcaseInfo* entry = g_LiveBroadcastInfo.Find(FindBroadcastByID(id));
            filter.channel = entry != nullptr && entry->Kind == LB_KIND_CHANNEL;
        }
    }

    FillState state;
    g_Fill = &state;
    // Only a listing with children pays for the index. A flat one just needs cleared marks.
    if (rule.Listing == Rows::WithChildren)
        state.Build();
    else
        state.listed.assign(static_cast<size_t>(g_DownTaskInfo.Count()) + 1, 0);
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const DownTaskInfo& t = g_DownTaskInfo.At(n);
        // The filter comes first, so a task it rejects stays unmarked and can still be added as a
        // child of a listed one.
        if (!Passes(filter, t) || !state.Mark(n))
            continue;
        Row* row = model.AddRow(nullptr, n);
        if (rule.Listing != Rows::WithChildren)
            continue;
        bool active = false;
        if (t.SubTaskType == SUBTASK_CHILDREN)
            active = AddChildTaskNodes(list, n, row);
        else if (t.SubTaskType == SUBTASK_PARTS)
            active = AddChildTaskNodesFlat(list, n, row);
        // This only records the wish in the row; ApplyWantedExpansion carries it out after the
        // model has been completed.
        if (rule.Expand == Expansion::ActiveChild)
            row->WantExpanded = active;
        else if (rule.Expand == Expansion::ActiveChildElseSaved)
            row->WantExpanded = active || t.Expanded != 0;
        else
            row->WantExpanded = false;
    }
    // Cleared before the local state ends, so no later call can reach it.
    g_Fill = nullptr;
    model.EndFill();
    list.LayOutColumns();
    list.ApplyWantedExpansion();
    list.ShowSelectionCount();
    QApplication::restoreOverrideCursor();
}

// Applies no filter, so the caller decides whether the task belongs in the view. A child whose
// parent has no row is not added.
void AddTaskNode(int32_t task) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (task < 1 || t == nullptr)
        return;
    TaskList* list = TaskListOf(IsRecordingCategory(t->Category) ? TaskListKind::Recordings
                                                                 : TaskListKind::Downloads);
    if (list == nullptr)
        return;
    // Raised after the last early return, so it cannot stay set when nothing is added.
    g_TaskTreeBusy = 1;
    if (t->ParentTaskID != 0) {
        if (Row* parent = list->Model().FindTask(t->ParentTaskID))
            list->Model().AddRow(parent, task);
    } else {
        list->Model().AddRow(nullptr, task);
    }
    g_TaskTreeBusy = 0;
}

// Tasks with child tasks or parts are ignored, so only plain tasks have their rows added or
// removed here.
void RefreshTaskRow(int32_t task, uint8_t /*part*/) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (g_AppClosing == 1 || task < 1 || t == nullptr || t->SubTaskType != SUBTASK_NONE)
        return;
    if (IsRecordingCategory(t->Category)) {
        TaskList* records = TaskListOf(TaskListKind::Recordings);
        // A recording is added when its channel is the one shown and it has no row yet; it is not
        // removed by this path.
        if (records != nullptr && t->Category == g_SelectedLBKey &&
            records->Model().FindTask(task) == nullptr)
            AddTaskNode(task);
        return;
    }
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    if (list == nullptr)
        return;
    TaskListModel& model = list->Model();
    Row* row = model.FindTask(task);
    // Status and rate are read once, so the choice below rests on one pair of values even while a
    // connection thread writes.
    const int32_t status = ReadShared(t->TaskStatus);
    const bool finished = ReadShared(t->FinishRate) == 100;
    const bool top = t->ParentTaskID == 0;
    const auto remove = [&] { model.RemoveRow(row); };
    // A hidden check task is never listed.
    const auto add = [&] {
        if (row == nullptr && !Hidden(*t))
            AddTaskNode(task);
    };
    const auto addOrRemove = [&](bool listed) { listed ? add() : remove(); };

    // A row that stays is repainted with the list below: its cells are
    // computed when painted.
    const std::string key = plat::UpperCase(g_CurrentCategoryKey);
    const Branch branch = BranchOf(key);
    switch (branch) {
    case Branch::FtpSite:
    case Branch::Unfinish:
    case Branch::Normal:
        if (finished) {
            // A finished child keeps its place under its parent; only a top-level row leaves.
            if (top)
                remove();
        } else if (branch == Branch::Normal) {
            addOrRemove(status == TASK_STATUS_STOPPED);
        } else if (branch == Branch::FtpSite) {
            // An FTP site lists the tasks of its own host only.
            addOrRemove(OnFtpHost(t->Url, FtpSiteHost(key)));
        } else {
            // A task deleted for good is never given a row.
            addOrRemove(status != TASK_STATUS_DELETED);
        }
        break;
    case Branch::Downloading:
        addOrRemove(!finished && IsRunningStatus(status));
        break;
    case Branch::Queue:
        addOrRemove(!finished && Queued(status));
        break;
    case Branch::Error:
        addOrRemove(!finished && status == TASK_STATUS_ERROR);
        break;
    case Branch::Scheduled:
        addOrRemove(!finished && !t->PlanDownTime.empty());
        break;
    default:
        // Views without a case of their own compare the task's category with the key and take only
        // tasks at 100.
        addOrRemove(finished && plat::SameText(t->Category, key));
        break;
    }
    list->Repaint();
}

void SetStatusCounterPanels(QLabel* tasks, QLabel* broadcasts) {
    g_TaskCounters = tasks;
    g_BroadcastCounters = broadcasts;
}

// Takes the totals from the global counters as they stand, so they have to be current before the
// call.
void UpdateStatusCounters() {
    if (g_TaskCounters != nullptr)
        g_TaskCounters->setText(QString::fromStdString(
            CounterText(TextId::g_String1_89, g_TaskTotalQuan, g_RunningTaskQuan, g_QueuedTaskQuan,
                        g_ScheduledTaskQuan, g_ErrorTaskQuan)));
    if (g_BroadcastCounters != nullptr)
        g_BroadcastCounters->setText(QString::fromStdString(
            CounterText(TextId::KV50String3, g_LBChannelQuan, g_LBRunningQuan, g_LBQueuedQuan,
                        g_LBScheduledQuan, g_LBErrorQuan)));
}

} // namespace kv::ui
