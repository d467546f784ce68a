// A task list of its own, outside the main window, for measuring the list
// over many tasks (bench/): a shown view of a given size over a TaskList,
// with the application object it needs (offscreen unless a platform is
// set).  No Qt types in the interface.
#pragma once

#include <memory>
#include <string>

namespace kv::ui {

class TaskListProbe {
public:
    TaskListProbe(int& argc, char** argv, int width, int height);
    ~TaskListProbe();
    TaskListProbe(const TaskListProbe&) = delete;
    TaskListProbe& operator=(const TaskListProbe&) = delete;

    // Empties the list and fills it for the key (upper-cased).
    void Fill(const std::string& upperKey);
    void ExpandAll();
    // Paints the rows in view at once.
    void PaintVisibleRows();
    // The statistics tick's repaint: the rows in view whose cells changed,
    // painted at once.
    void RepaintChangedRows();
    // Runs the repaints asked for so far (a list's Repaint included).
    void PaintPending();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace kv::ui
