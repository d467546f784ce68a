/*
 * Runs a task list in a tree view of its own so that filling, expanding and painting can be driven
 * step by step. The constructor builds the application, the view and the list in that order and
 * shows the view; the other methods then work on these parts, delivering posted events themselves
 * because no event loop runs here.
 */
#include "ui/tasks/task_list_probe.h"

#include <QApplication>
#include <QTreeView>
#include <cstdlib>

#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_fill.h"

namespace kv::ui {

struct TaskListProbe::Parts {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTreeView> view;
    TaskList* list = nullptr;
};

TaskListProbe::TaskListProbe(int& argc, char** argv, int width, int height)
    : parts_(std::make_unique<Parts>()) {
    // Has to be set before the QApplication is built, which picks its platform plugin then.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps the reference to argc, so the caller's argc and argv must outlive the
    // probe.
    parts_->app = std::make_unique<QApplication>(argc, argv);
    parts_->view = std::make_unique<QTreeView>();
    parts_->view->resize(width, height);
    parts_->list = new TaskList(parts_->view.get(), TaskListKind::Downloads);
    parts_->view->show();
    QApplication::processEvents();
}

TaskListProbe::~TaskListProbe() {
    // Widgets must not outlive the QApplication, so the view goes first.
    parts_->view.reset();
    parts_->app.reset();
}

void TaskListProbe::Fill(const std::string& upperKey) {
    parts_->list->Model().Clear();
    FillTaskTree(upperKey, *parts_->list);
}

void TaskListProbe::ExpandAll() {
    parts_->view->expandAll();
    QApplication::processEvents();
}

void TaskListProbe::PaintVisibleRows() {
    // repaint() paints before it returns, where update() would only post a request.
    parts_->view->viewport()->repaint();
}

void TaskListProbe::RepaintChangedRows() {
    parts_->list->RepaintChangedRows();
    PaintPending();
}

void TaskListProbe::PaintPending() {
    // A deferred repaint pass posts the updates it finds.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace kv::ui
