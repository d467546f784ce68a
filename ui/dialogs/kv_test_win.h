// TKVTestWin: the developer's internal test window (not modal, on top).
// Page 1 shows and patches fields of one task record; page 2 lists a
// task's streams, blocks, connections and segment files and the table of
// connection threads, and asks one thread to end.  Task records and thread
// fields are read and written under g_TaskLock.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kv::dialogs {

class TKVTestWin : public QWidget {
    Q_OBJECT
public:
    explicit TKVTestWin(QWidget* parent = nullptr);

    void FormShow();
    void TaskIDExit();
    void Button1Click(); // modify
    void Button3Click(); // streams
    void Button4Click(); // thread table
    void Button5Click(); // blocks
    void Button6Click(); // connections
    void Button7Click(); // clear
    void Button8Click(); // ask a thread to end
    void Button9Click(); // segment files
    void StatuClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* Edit(const char* name) const;
    int32_t TaskOfEdit1() const;
    void Line2(const std::string& line);

    QSpinBox* taskId_;
    QPlainTextEdit* memo1_;
    QLineEdit* edit1_;
    QPlainTextEdit* memo2_;
    QSpinBox* threadId_;
};

// Shows the one test window of `owner` (created on first use, a window of
// its own that goes with its owner) and raises it.
void ShowKVTestWin(QWidget* owner);

} // namespace kv::dialogs
