// What the task-list and category-tree tests start from: a shown main
// window over the tables of a new data file, tasks made from a few fields,
// and the rows of the task list read back as task numbers.
#pragma once

#include <QApplication>
#include <QTreeView>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/task_table.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/task_command_hooks.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_fill.h"

namespace kv::test {

// Task commands that note what was asked for.
class RecordingTaskCommands : public ui::TaskCommandHooks {
public:
    RecordingTaskCommands() : previous_(ui::SetTaskCommands(this)) {}
    ~RecordingTaskCommands() override { ui::SetTaskCommands(previous_); }
    void StartSelectedTasks() override { Calls.push_back("Start"); }
    void StopSelectedTasks() override { Calls.push_back("Stop"); }
    void OpenEditTaskDialog() override { Calls.push_back("Edit"); }
    void StopAllTasks(ui::StopMode mode) override {
        Calls.push_back("StopAll " + std::to_string(static_cast<int>(mode)));
    }
    void ShowNewCategoryDialog() override { Calls.push_back("NewCategory"); }
    std::vector<std::string> Calls;

private:
    ui::TaskCommandHooks* previous_;
};

class TaskListTest : public MainWindowTest {
protected:
    TaskListTest() {
        window = std::make_unique<ui::TSurnakelmain>();
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
    }
    ~TaskListTest() override { window.reset(); }

    // Appends a task: a stopped top-level download unless `set` says more.
    static int32_t AddTask(const std::string& url,
                           const std::function<void(DownTaskInfo&)>& set = nullptr) {
        DownTaskInfo t;
        t.Url = url;
        t.FileName = url.substr(url.rfind('/') + 1);
        t.LocalFile = "/nonexistent/" + t.FileName;
        t.Category = "DOWNLOADED";
        t.TaskDate = "2026-05-06 10:00:00";
        if (set)
            set(t);
        return g_DownTaskInfo.Append(std::move(t));
    }

    ui::TaskList& Downloads() { return *ui::TaskListOf(TaskListKind::Downloads); }
    void Fill(const std::string& upperKey) {
        Downloads().Model().Clear();
        ui::FillTaskTree(upperKey, Downloads());
    }
    // Top-level rows / every row, as task numbers in display order.
    std::vector<int32_t> TopRows() {
        std::vector<int32_t> rows;
        for (const auto& row : Downloads().Model().TopRows())
            rows.push_back(row->Task);
        return rows;
    }
    std::set<int32_t> AllRows() {
        std::set<int32_t> rows;
        Downloads().Model().ForEachRow([&rows](ui::TaskList::Row* row) { rows.insert(row->Task); });
        return rows;
    }
    bool Listed(int32_t task) { return Downloads().Model().FindTask(task) != nullptr; }
    void SelectCategory(const std::string& key) {
        ui::SelectCategoryKey(*window, key);
        QApplication::processEvents();
    }

    std::unique_ptr<ui::TSurnakelmain> window;
    RecordingTaskCommands commands;
};

} // namespace kv::test
