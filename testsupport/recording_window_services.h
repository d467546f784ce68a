// A WindowServices fake for tests: records every call as one line of text,
// keeps posted messages, answers questions from a script and holds a small
// tree of task rows so that row look-ups work.  Safe to call from several
// threads.  Header-only: a test that uses it links the core room.
#pragma once

#include "core/window_services.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kv::test {

// The arguments of one PostMainMessage call as numbers, so that a test can compare them without
// taking the recorded text line apart.
struct PostedMessage {
    std::uint32_t Msg;
    std::uintptr_t WParam;
    std::intptr_t LParam;
};

// One mutex guards the recordings, the scripted answers and the rows. Helpers whose names end in
// Locked expect the caller to hold it. It is not recursive, so a method that holds it must not
// call Record or another method that locks. Questions that just read the row model or the script,
// such as FindTaskRow, TaskOfRow and NotifyWindowShowing, leave no line in the recording.
class RecordingWindowServices : public WindowServices {
public:
    // Installs itself on construction and puts the previous services back on
    // destruction.
    RecordingWindowServices() : previous_(SetWindowServices(this)) {}
    // When several of these are nested, they have to be destroyed in reverse order of
    // construction, because the destructor reinstalls whatever was in place when its object was
    // made.
    ~RecordingWindowServices() override { SetWindowServices(previous_); }
    RecordingWindowServices(const RecordingWindowServices&) = delete;
    RecordingWindowServices& operator=(const RecordingWindowServices&) = delete;

    // --- what was recorded ------------------------------------------------
    std::vector<std::string> Calls() const {
        // The copy lets a test walk the lines while other threads go on recording.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Recorded calls whose line starts with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        // This compares text, not fields: "SelectTaskRow 1" also matches "SelectTaskRow 12 0". A
        // blank at the end of the prefix pins the row number. An empty prefix matches every line.
        for (const auto& c : calls_)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
    std::vector<PostedMessage> Posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    // How many times message `msg` was posted.
    int PostedCount(std::uint32_t msg) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(posted_.begin(), posted_.end(),
                          [msg](const PostedMessage& p) { return p.Msg == msg; }));
    }
    // Drops the recordings but keeps the rows, the scripted answers, the folder and the notify
    // flag, so a scene can be set up first and the calls of one step looked at alone.
    void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        posted_.clear();
    }

    // --- scripted answers -------------------------------------------------
    // Answers of AskYesNo in order; "no" once they run out.
    void ScriptAnswers(std::deque<bool> answers) {
        // Replaces answers still waiting from an earlier script; it does not append to them.
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    // Unlike the yes/no answers the folder is not used up: BrowseForFolder returns it until
    // another one is set, and "" before the first.
    void ScriptFolder(std::string folder) {
        std::lock_guard lock(mutex_);
        folder_ = std::move(folder);
    }
    void SetNotifyWindowShowing(bool showing) {
        std::lock_guard lock(mutex_);
        notifyShowing_ = showing;
    }

    // --- the row model ----------------------------------------------------
    // Adds a top-level row holding `task` at the end of a list.
    TaskRow AddTopLevelTaskRow(TaskListKind list, std::int32_t task) {
        // Parent 0 means top level. This is set-up by the test and is not recorded, unlike
        // AddChildTaskRow.
        std::lock_guard lock(mutex_);
        return AddRowLocked(list, 0, task);
    }
    // The tasks of a list's rows in display order, children indented by
    // one blank per level ("1", " 2", "  3").
    std::vector<std::string> RowOutline(TaskListKind list) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        OutlineLocked(list, 0, 0, out);
        return out;
    }
    // Also false for a row that does not exist, so a deleted row cannot be told from an unselected
    // one here.
    bool RowSelected(TaskRow row) const {
        std::lock_guard lock(mutex_);
        const Row* r = FindLocked(row);
        return r != nullptr && r->Selected;
    }
    bool RowExpanded(TaskRow row) const {
        std::lock_guard lock(mutex_);
        const Row* r = FindLocked(row);
        return r != nullptr && r->Expanded;
    }

    // --- WindowServices -----------------------------------------------------
    void PostMainMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        // Both lists are extended under one lock, so the posted messages have the same order in
        // each even when several threads post. The message is stored and not delivered anywhere.
        std::lock_guard lock(mutex_);
        posted_.push_back({msg, wParam, lParam});
        calls_.push_back("PostMainMessage " + std::to_string(msg) + " " + std::to_string(wParam) +
                         " " + std::to_string(lParam));
    }
    void ShowMessage(const std::string& text) override { Record("ShowMessage " + text); }
    bool AskYesNo(const std::string& text) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("AskYesNo " + text);
        // The question is recorded before this test, so it shows up even when no answer is left. A
        // script of one "yes" gives true for the first question and false from then on.
        if (answers_.empty())
            return false;
        bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void ReportRefusal(const std::string& text) override { Record("ReportRefusal " + text); }
    std::string BrowseForFolder(const std::string& caption, const std::string& folder) override {
        std::lock_guard lock(mutex_);
        // The suggested folder goes into the line but has no influence on the answer.
        calls_.push_back("BrowseForFolder " + caption + " | " + folder);
        return folder_;
    }

    void RefreshTaskRow(std::int32_t task, std::uint8_t part) override {
        // The part is promoted to int by to_string, so 3 is recorded as the digit "3" and not as a
        // control character.
        Record("RefreshTaskRow " + std::to_string(task) + " " + std::to_string(part));
    }
    TaskRow FindTaskRow(TaskListKind list, std::int32_t task) override {
        std::lock_guard lock(mutex_);
        return FindInOrderLocked(list, 0, task);
    }
    // The parent should be a row of the same list. The row is stored whatever is passed, but
    // look-ups and RowOutline descend from the top level and do not reach a row whose parent is
    // missing or in another list. The recorded line holds the parent and the task, not the new
    // row's number.
    TaskRow AddChildTaskRow(TaskListKind list, TaskRow parent, std::int32_t task) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("AddChildTaskRow " + std::to_string(parent) + " " + std::to_string(task));
        return AddRowLocked(list, parent, task);
    }
    // The list is not needed to find the row, since row numbers are unique across lists; 0 means
    // there is no such row.
    std::int32_t TaskOfRow(TaskListKind, TaskRow row) override {
        std::lock_guard lock(mutex_);
        const Row* r = FindLocked(row);
        return r != nullptr ? r->Task : 0;
    }
    // Changes the row in place: its number, position, children and selection stay, and the call is
    // not recorded.
    void SetTaskOfRow(TaskListKind, TaskRow row, std::int32_t task) override {
        std::lock_guard lock(mutex_);
        if (Row* r = FindLocked(row))
            r->Task = task;
    }
    void RepaintTaskRow(TaskListKind, TaskRow row) override {
        Record("RepaintTaskRow " + std::to_string(row));
    }
    void ExpandTaskRow(TaskListKind, TaskRow row) override {
        std::lock_guard lock(mutex_);
        // Recorded before the look-up, so a call for a row that is already gone still leaves its
        // line.
        calls_.push_back("ExpandTaskRow " + std::to_string(row));
        if (Row* r = FindLocked(row))
            r->Expanded = true;
    }
    void DeleteTaskRow(TaskListKind, TaskRow row) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("DeleteTaskRow " + std::to_string(row));
        // The descendants go first; once the row was gone they would stay in rows_ with a parent
        // that no look-up reaches.
        DeleteChildrenLocked(row);
        rows_.erase(
            std::remove_if(rows_.begin(), rows_.end(), [row](const Row& r) { return r.Id == row; }),
            rows_.end());
    }
    void DeleteChildTaskRows(TaskListKind, TaskRow row) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("DeleteChildTaskRows " + std::to_string(row));
        DeleteChildrenLocked(row);
    }
    // Sets just this row's flag. Other selected rows stay selected until they are deselected or
    // ClearTaskSelection runs for their list.
    void SelectTaskRow(TaskListKind, TaskRow row, bool selected) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("SelectTaskRow " + std::to_string(row) + (selected ? " 1" : " 0"));
        if (Row* r = FindLocked(row))
            r->Selected = selected;
    }
    void ClearTaskSelection(TaskListKind list) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("ClearTaskSelection");
        for (auto& r : rows_)
            if (r.List == list)
                r.Selected = false;
    }
    void FocusTaskRow(TaskListKind, TaskRow row) override {
        Record("FocusTaskRow " + std::to_string(row));
    }

    void SelectCategoryNode(const std::string& key) override {
        Record("SelectCategoryNode " + key);
    }
    void RepaintCategoryTree() override { Record("RepaintCategoryTree"); }
    void ShowToolbarForView(std::int32_t view) override {
        Record("ShowToolbarForView " + std::to_string(view));
    }
    void ResetDetailPaneForFinishedTask() override { Record("ResetDetailPaneForFinishedTask"); }
    void SetTaskBaseInfoText(std::int32_t row, const std::string& text) override {
        Record("SetTaskBaseInfoText " + std::to_string(row) + " " + text);
    }
    void UpdateTaskButtons() override { Record("UpdateTaskButtons"); }
    void UpdateStatusCounters() override { Record("UpdateStatusCounters"); }

    void ConnectionLogLineAdded(std::int32_t task, std::int32_t connection, const std::string& line,
                                bool restarted) override {
        // For task 3, connection 1 and the line "GET" this records "ConnectionLogLineAdded 3 1
        // restarted GET" after a restart, and the same without "restarted" otherwise.
        Record("ConnectionLogLineAdded " + std::to_string(task) + " " + std::to_string(connection) +
               (restarted ? " restarted " : " ") + line);
    }
    void ClearConnectionLogView(std::int32_t task, std::int32_t connection) override {
        Record("ClearConnectionLogView " + std::to_string(task) + " " + std::to_string(connection));
    }

    void ShowFloatWinRunning() override { Record("ShowFloatWinRunning"); }
    void ShowFloatWinIdle() override { Record("ShowFloatWinIdle"); }
    // Answers with the value from SetNotifyWindowShowing; AddNotifyRow does not change it.
    bool NotifyWindowShowing() override {
        std::lock_guard lock(mutex_);
        return notifyShowing_;
    }
    void AddNotifyRow(std::int32_t notice) override {
        Record("AddNotifyRow " + std::to_string(notice));
    }
    void ShowProgressBox() override { Record("ShowProgressBox"); }
    void SetProgress(std::int32_t percent) override {
        Record("SetProgress " + std::to_string(percent));
    }
    void CloseProgressBox() override { Record("CloseProgressBox"); }

    void AddBroadcastNode(std::int32_t parentId, std::int32_t index) override {
        Record("AddBroadcastNode " + std::to_string(parentId) + " " + std::to_string(index));
    }
    void AddProxyLog(const std::string& line) override { Record("AddProxyLog " + line); }
    void RefreshProxyList() override { Record("RefreshProxyList"); }

private:
    // The tree is kept as a flat vector in which a row names its parent by number. Siblings are
    // displayed in the order in which they were added.
    struct Row {
        TaskRow Id;
        TaskListKind List;
        TaskRow Parent;
        std::int32_t Task;
        bool Expanded = false;
        bool Selected = false;
    };

    void Record(std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    }
    TaskRow AddRowLocked(TaskListKind list, TaskRow parent, std::int32_t task) {
        // Numbers start at 1 and are not reused after a deletion, so 0 stays free for "no row" and
        // an outdated number finds nothing instead of a newer row.
        rows_.push_back({++lastRow_, list, parent, task});
        return lastRow_;
    }
    // The pointer leads into rows_, so it holds until the next row is added or erased, and may be
    // used just while the lock is held.
    Row* FindLocked(TaskRow row) {
        for (auto& r : rows_)
            if (r.Id == row)
                return &r;
        return nullptr;
    }
    const Row* FindLocked(TaskRow row) const {
        for (const auto& r : rows_)
            if (r.Id == row)
                return &r;
        return nullptr;
    }
    // Searches depth first, in display order. If task 5 is both a child of the first row and a
    // later top-level row, the child is found. The result is 0 when the list has no such task.
    TaskRow FindInOrderLocked(TaskListKind list, TaskRow parent, std::int32_t task) const {
        for (const auto& r : rows_) {
            if (r.List != list || r.Parent != parent)
                continue;
            if (r.Task == task)
                return r.Id;
            if (TaskRow inner = FindInOrderLocked(list, r.Id, task))
                return inner;
        }
        return 0;
    }
    // Writes a row and then its whole subtree before moving on to the next sibling, which gives
    // the order seen in a fully expanded tree; the Expanded flag plays no part.
    void OutlineLocked(TaskListKind list, TaskRow parent, int depth,
                       std::vector<std::string>& out) const {
        for (const auto& r : rows_) {
            if (r.List != list || r.Parent != parent)
                continue;
            out.push_back(std::string(depth, ' ') + std::to_string(r.Task));
            OutlineLocked(list, r.Id, depth + 1, out);
        }
    }
    // Removes the descendants of a row but not the row itself. Top-level rows of all lists have
    // parent 0, so passing 0 empties the whole model.
    void DeleteChildrenLocked(TaskRow row) {
        // The numbers are collected first because the erasing below, also in the recursive calls,
        // moves elements and would invalidate a loop running over rows_.
        std::vector<TaskRow> children;
        for (const auto& r : rows_)
            if (r.Parent == row)
                children.push_back(r.Id);
        for (TaskRow child : children) {
            DeleteChildrenLocked(child);
            rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                                       [child](const Row& r) { return r.Id == child; }),
                        rows_.end());
        }
    }

    // Not owned; it has to outlive this object, which installs it again at the end.
    WindowServices* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<PostedMessage> posted_;
    std::deque<bool> answers_;
    std::string folder_;
    bool notifyShowing_ = false;
    std::vector<Row> rows_;
    TaskRow lastRow_ = 0;
};

} // namespace kv::test
