/*
 * Builds a two-page diagnostic window and reads task records and connection threads straight from
 * the global tables. On page one, leaving the TaskID box copies that record into the line edits,
 * while Modify looks a record up by URL and part number and writes five fields back. On page two
 * the task buttons share one URL lookup and print to Memo2, and the thread buttons work on slots.
 * Widgets are found again by object name, so those names tie tables, connections and handlers
 * together. Handlers that use a task record hold g_TaskLock from the lookup to the last use.
 */
#include "ui/dialogs/kv_test_win.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <climits>
#include <string_view>

#include "core/proxy_records.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"

namespace kv::dialogs {

namespace {

constexpr const char* kNoSuchTaskToModify = "Modify failed: there is no such task";
constexpr const char* kNotNumeric = "Modify failed: the data must be numeric";
constexpr const char* kTaskRunning = "Modify failed: the task is running";
constexpr const char* kModified = "Modified successfully";
constexpr const char* kNoSuchTask = "There is no such task";

// The name becomes the widget's object name, which Edit() searches for; the label is only the
// caption beside it and can change freely.
struct FieldEdit {
    const char* name;
    const char* label;
};

// The order here is the order of the form rows. TaskIDExit and Button1Click ask for these names as
// literals, so a renamed entry must be renamed there too.
constexpr FieldEdit kFields[] = {
    {"Url", "URL"},
    {"SubTaskID", "SubTaskID"},
    {"Size", "Size"},
    {"RecvTotalBytes", "Recv Total"},
    {"FinishRate", "FinishRate"},
    {"TaskStatus", "TaskStatus"},
    {"ParentTaskID", "ParentTaskID"},
    {"ParentTaskName", "ParentTask"},
    {"MmsPacketSize", "MmsPacketSize"},
    {"MmsHeaderLength", "MmsHeaderLength"},
    {"ZipPreview", "Zip Preview"},
    {"DownloadFrom", "Download From"},
    {"DownloadTo", "Download To"},
    {"CalculateSizeStreamID", "CalculateSizeStreamID"},
};

// Q and S convert between UTF-8 std::string and QString, so text outside ASCII survives the round
// trip.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

// A whole decimal number within lo..hi.
bool ReadNumber(const QString& text, int64_t lo, int64_t hi, int64_t& value) {
    // The number is stored before the range is tested, so value can be changed even when the
    // result is false: "300" with a limit of 255 leaves 300 behind. Callers must look at the
    // result before they use the value.
    return plat::TryStrToInt64(plat::Trim(S(text)), value) && value >= lo && value <= hi;
}

bool IsBusy(int32_t status) {
    return IsRunningStatus(status) || status == TASK_STATUS_MERGING;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A QSpinBox stops at 0 to 99 by default. Opening the whole int range moves the checking to the
// handlers, which must cope with negative numbers and INT_MAX.
QSpinBox* NoLimitSpin(QWidget* parent, const char* name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(INT_MIN, INT_MAX);
    return spin;
}

} // namespace

// Qt::Window makes this a top-level window although it has a parent, and the parent still owns and
// deletes it. The pages start without a parent and pass to the tab widget in addTab.
TKVTestWin::TKVTestWin(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("KVTestWin"));
    setWindowTitle(QStringLiteral("Internal Test"));
    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));

    auto* page1 = new QWidget;
    page1->setObjectName(QStringLiteral("TabSheet1"));
    auto* fields = new QFormLayout;
    taskId_ = NoLimitSpin(page1, "TaskID");
    fields->addRow(new QLabel(QStringLiteral("TaskID"), page1), taskId_);
    for (const FieldEdit& f : kFields) {
        auto* edit = new QLineEdit(page1);
        edit->setObjectName(QString::fromLatin1(f.name));
        // The part number must be readable for Modify to go ahead, so it starts as 0, the part
        // that TaskOfEdit1 also searches for.
        if (std::string_view(f.name) == "SubTaskID")
            edit->setText(QStringLiteral("0"));
        fields->addRow(new QLabel(QString::fromLatin1(f.label), page1), edit);
    }
    memo1_ = new QPlainTextEdit(page1);
    memo1_->setObjectName(QStringLiteral("memo1"));
    auto* buttons1 = new QHBoxLayout;
    buttons1->addStretch(1);
    QPushButton* modify = Button(page1, "Button1", "Modify");
    QPushButton* exit = Button(page1, "Button2", "Exit");
    buttons1->addWidget(modify);
    buttons1->addWidget(exit);
    auto* top1 = new QHBoxLayout;
    top1->addLayout(fields, 1);
    top1->addWidget(memo1_, 1);
    auto* layout1 = new QVBoxLayout(page1);
    layout1->addLayout(top1, 1);
    layout1->addLayout(buttons1);
    pages->addTab(page1, QStringLiteral("Task"));

    auto* page2 = new QWidget;
    page2->setObjectName(QStringLiteral("TabSheet2"));
    edit1_ = new QLineEdit(page2);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    memo2_ = new QPlainTextEdit(page2);
    memo2_->setObjectName(QStringLiteral("Memo2"));
    threadId_ = NoLimitSpin(page2, "ThreadID");
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("URL"), page2));
    urlRow->addWidget(edit1_, 1);
    auto* grid = new QGridLayout;
    const std::pair<const char*, const char*> buttons2[] = {
        {"Button3", "Read"},        {"Button4", "Thread Table"},     {"Button5", "Range Info"},
        {"Button6", "Thread Info"}, {"Button9", "Rtsp Local Files"}, {"Button7", "Clear"},
        {"Statu", "Statu"},         {"Button8", "Terminate Thread"},
    };
    int cell = 0;
    for (const auto& [name, caption] : buttons2) {
        // Fills two columns row by row: cell 5, "Clear", lands in row 2, column 1.
        grid->addWidget(Button(page2, name, caption), cell / 2, cell % 2);
        ++cell;
    }
    auto* threadRow = new QHBoxLayout;
    threadRow->addWidget(new QLabel(QStringLiteral("ThreadID"), page2));
    threadRow->addWidget(threadId_, 1);
    auto* side = new QVBoxLayout;
    side->addLayout(grid);
    side->addLayout(threadRow);
    side->addStretch(1);
    auto* body2 = new QHBoxLayout;
    body2->addWidget(memo2_, 1);
    body2->addLayout(side);
    auto* layout2 = new QVBoxLayout(page2);
    layout2->addLayout(urlRow);
    layout2->addLayout(body2, 1);
    pages->addTab(page2, QStringLiteral("Threads"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    resize(720, 520);

    // editingFinished comes on Enter or when the box loses focus, so the record is not reloaded
    // for each digit typed.
    connect(taskId_, &QSpinBox::editingFinished, this, &TKVTestWin::TaskIDExit);
    connect(modify, &QPushButton::clicked, this, &TKVTestWin::Button1Click);
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    const std::pair<const char*, void (TKVTestWin::*)()> handlers[] = {
        {"Button3", &TKVTestWin::Button3Click}, {"Button4", &TKVTestWin::Button4Click},
        {"Button5", &TKVTestWin::Button5Click}, {"Button6", &TKVTestWin::Button6Click},
        {"Button7", &TKVTestWin::Button7Click}, {"Button8", &TKVTestWin::Button8Click},
        {"Button9", &TKVTestWin::Button9Click}, {"Statu", &TKVTestWin::StatuClick},
    };
    // findChild searches the children of this window, so this loop must come after addTab has
    // placed page2 below it. Each name must also occur in buttons2, or there is no button to
    // connect.
    for (const auto& [name, handler] : handlers)
        connect(findChild<QPushButton*>(QString::fromLatin1(name)), &QPushButton::clicked, this,
                handler);
}

// There is no test for spontaneous events, so memo1 is cleared and refilled on each show event,
// and earlier messages from Modify disappear with it.
void TKVTestWin::showEvent(QShowEvent* event) {
    FormShow();
    QWidget::showEvent(event);
}

// Searches through all levels below the window and gives null for an unknown name. Callers use the
// result unchecked, so pass only names from kFields.
QLineEdit* TKVTestWin::Edit(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void TKVTestWin::Line2(const std::string& line) {
    memo2_->appendPlainText(Q(line));
}

void TKVTestWin::FormShow() {
    memo1_->clear();
    CoreLockGuard lock(g_TaskLock);
    memo1_->appendPlainText(Q("HttpDefault: " + g_DefaultHttpProxy));
    memo1_->appendPlainText(Q("FtpDefault: " + g_DefaultFtpProxy));
    memo1_->appendPlainText(Q("MmsDefault: " + g_DefaultMmsProxy));
    memo1_->appendPlainText(Q("RtspDefault: " + g_DefaultRtspProxy));
}

// Takes the TaskID as a position from 1 to Count(); a number outside that range leaves the fields
// as they were. The Url edit is not filled, and Url is what Button1Click searches by.
void TKVTestWin::TaskIDExit() {
    const int32_t n = taskId_->value();
    CoreLockGuard lock(g_TaskLock);
    if (n < 1 || n > g_DownTaskInfo.Count())
        return;
    // This is a reference into the shared table, not a copy, so the lock has to last until the
    // final field has been read.
    const DownTaskInfo& t = g_DownTaskInfo.At(n);
    const auto set = [this](const char* name, int64_t value) {
        Edit(name)->setText(Q(plat::IntToStr(value)));
    };
    set("Size", t.Size);
    set("RecvTotalBytes", t.RecvTotalBytes);
    set("FinishRate", t.FinishRate);
    set("TaskStatus", t.TaskStatus);
    set("ParentTaskID", t.ParentTaskID);
    // A task need not have a parent; Find then gives null and the name is blanked, so that no
    // parent from an earlier lookup stays on show.
    const DownTaskInfo* parent = g_DownTaskInfo.Find(t.ParentTaskID);
    Edit("ParentTaskName")->setText(parent != nullptr ? Q(parent->Url) : QString());
    set("SubTaskID", t.SubTaskID);
    set("MmsPacketSize", t.Stream().MmsPacketSize);
    set("MmsHeaderLength", t.Stream().MmsHeaderLength);
    set("DownloadFrom", t.DownloadFrom);
    set("DownloadTo", t.DownloadTo);
    set("CalculateSizeStreamID", t.Stream().CalculateSizeStreamID);
}

// Finds the record by Url and SubTaskID, not by the TaskID box, then checks everything before
// writing anything. A failed check therefore leaves the record untouched. The missing task is
// reported first, so bad numbers are only mentioned once a task has been found.
void TKVTestWin::Button1Click() {
    int64_t partNo = 0;
    // Limited to 0..255 because the part number is held in a uint8_t. An unreadable part is
    // searched for as 0 and refused further down, where partRead is tested again.
    const bool partRead = ReadNumber(Edit("SubTaskID")->text(), 0, UINT8_MAX, partNo);
    CoreLockGuard lock(g_TaskLock);
    const int32_t task =
        FindTaskByUrl(S(Edit("Url")->text()), static_cast<uint8_t>(partRead ? partNo : 0), "", 0, 0,
                      0, "Downloaded", "");
    if (task < 1) {
        memo1_->appendPlainText(QString::fromLatin1(kNoSuchTaskToModify));
        return;
    }
    int64_t size = 0, rate = 0, status = 0, received = 0;
    // The limits match the types of the fields: a Size of 4294967295 passes and 4294967296 is
    // refused. FinishRate and TaskStatus may be negative, while the two byte counts may not.
    if (!partRead || !ReadNumber(Edit("Size")->text(), 0, UINT32_MAX, size) ||
        !ReadNumber(Edit("FinishRate")->text(), INT32_MIN, INT32_MAX, rate) ||
        !ReadNumber(Edit("TaskStatus")->text(), INT32_MIN, INT32_MAX, status) ||
        !ReadNumber(Edit("RecvTotalBytes")->text(), 0, UINT32_MAX, received)) {
        memo1_->appendPlainText(QString::fromLatin1(kNotNumeric));
        return;
    }
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    // Connection threads and the merge write these fields while a task runs.
    if (IsBusy(t.TaskStatus)) {
        memo1_->appendPlainText(QString::fromLatin1(kTaskRunning));
        return;
    }
    // The casts lose nothing, since each value has passed the range check for its type. Other
    // edits, such as DownloadFrom or MmsPacketSize, are for display and are not written back.
    t.Size = static_cast<uint32_t>(size);
    t.FinishRate = static_cast<int32_t>(rate);
    t.TaskStatus = static_cast<int32_t>(status);
    t.RecvTotalBytes = static_cast<uint32_t>(received);
    t.SubTaskID = static_cast<uint8_t>(partNo);
    qtp::Dialogs().boxes.Show(kModified, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

// Call with g_TaskLock held and keep it while the returned entry is in use. A result below 1 means
// that no task matches; the URL is trimmed and the part is fixed at 0.
int32_t TKVTestWin::TaskOfEdit1() const {
    return FindTaskByUrl(plat::Trim(S(edit1_->text())), 0, "", 0, 0, 0, "Downloaded", "");
}

void TKVTestWin::Button3Click() {
    CoreLockGuard lock(g_TaskLock);
    const int32_t task = TaskOfEdit1();
    if (task < 1) {
        Line2(kNoSuchTask);
        return;
    }
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    Line2("Stream Count = " + plat::IntToStr(t.Stream().StreamCount));
    // The line above prints the stored StreamCount, while this loop walks the vector itself, so a
    // difference between the two can be seen in the memo. Numbers are shown from 1.
    for (size_t i = 0; i < t.Stream().RtspStreams.size(); ++i) {
        const RtspStreamInfo& s = t.Stream().RtspStreams[i];
        Line2("  Stream: " + plat::IntToStr(static_cast<int64_t>(i + 1)));
        Line2("    StartTime: " + plat::IntToStr(s.StartTime));
        Line2("    EndTime: " + plat::IntToStr(s.EndTime));
        Line2("    Duration: " + plat::IntToStr(s.Duration));
        Line2("    ReceivePacketCount: " + plat::IntToStr(s.ReceivePacketCount));
        Line2("    ReceiveDuration: " + plat::IntToStr(s.ReceiveDuration));
    }
    // Files flagged as deleted stay in this list and are printed with their state.
    for (const RtspLocalFile& f : t.Stream().RtspLocalFiles)
        Line2(std::string(f.Deleted != 0 ? "Deleted" : "No Deleted") +
              ", Rtsp Local File ID: " + plat::IntToStr(f.FileID));
}

void TKVTestWin::Button5Click() {
    CoreLockGuard lock(g_TaskLock);
    const int32_t task = TaskOfEdit1();
    // Without a matching task this returns silently, as do Button6Click and Button9Click; only
    // Button3Click prints a message.
    if (task < 1)
        return;
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    Line2("Range Count = " + plat::IntToStr(t.RangeCount));
    // Bounded by the vector and not by the RangeCount printed above, so a wrong count cannot lead
    // past its end.
    for (size_t i = 0; i < t.ZibDownRanges.size(); ++i)
        Line2("Range ID = " + plat::IntToStr(static_cast<int64_t>(i + 1)) + ", Start " +
              plat::IntToStr(t.ZibDownRanges[i].Start) + ", End " +
              plat::IntToStr(t.ZibDownRanges[i].End));
}

void TKVTestWin::Button6Click() {
    CoreLockGuard lock(g_TaskLock);
    const int32_t task = TaskOfEdit1();
    if (task < 1)
        return;
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    Line2("Thread Count = " + plat::IntToStr(t.ZibsQuan));
    // ZibsQuan is only printed; the number of lines comes from ZibDownLogs. The ID shown is the
    // index plus 1, and t_RunThrdID is printed as stored.
    for (size_t i = 0; i < t.ZibDownLogs.size(); ++i)
        Line2("Thread ID = " + plat::IntToStr(static_cast<int64_t>(i + 1)) + ", ZibDownOK " +
              plat::IntToStr(t.ZibDownLogs[i].ZibDownOK) + ", t_RunThrdID " +
              plat::IntToStr(t.ZibDownLogs[i].t_RunThrdID));
}

void TKVTestWin::Button9Click() {
    CoreLockGuard lock(g_TaskLock);
    const int32_t task = TaskOfEdit1();
    if (task < 1)
        return;
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    Line2("Local Files Count = " + plat::IntToStr(t.Stream().LocalFilesCount));
    for (const RtspLocalFile& f : t.Stream().RtspLocalFiles)
        Line2(std::string(f.Deleted != 0 ? "Deleted!!! File ID = " : "File ID = ") +
              plat::IntToStr(f.FileID) + ", Start " + plat::IntToStr(f.Start) + ", End " +
              plat::IntToStr(f.End) + ", PacketCount " + plat::IntToStr(f.PacketCount));
}

// Walks the slots from 1 to the thread count and prints one line for each: an empty slot, a thread
// whose own ThreadSlot is not positive, reported as an error with its URL, or the thread's slot
// number.
void TKVTestWin::Button4Click() {
    const int32_t count = ThreadQuan();
    Line2("g_DownThreadQuan = " + plat::IntToStr(count));
    CoreLockGuard lock(g_TaskLock);
    for (int32_t slot = 1; slot <= count; ++slot) {
        // The shared_ptr keeps the thread object alive while its fields are printed, even if the
        // slot is emptied meanwhile.
        const std::shared_ptr<TVuskThread> thread = ThreadOfSlot(slot);
        if (thread == nullptr)
            Line2("no assigned");
        else if (thread->ThreadSlot <= 0)
            Line2("Error, ULR = " + thread->TaskUrl +
                  ", VuskID = " + plat::IntToStr(thread->ConnIndex));
        else
            Line2("selfno = " + plat::IntToStr(thread->ThreadSlot));
    }
}

// The ThreadID box counts from 0 and the slots from 1, so entering 4 shows slot 5 of
// Button4Click's listing.
void TKVTestWin::StatuClick() {
    const int32_t n = threadId_->value();
    if (n < 0)
        return;
    // Adding 1 to INT32_MAX would overflow, so that value skips the lookup and is reported as not
    // assigned. Negative numbers have already returned without a message.
    const std::shared_ptr<TVuskThread> thread =
        n < INT32_MAX ? ThreadOfSlot(n + 1) : std::shared_ptr<TVuskThread>();
    if (thread == nullptr) {
        Line2("ThreadID " + plat::IntToStr(n) + " have not assogned");
        return;
    }
    Line2("ThreadID " + plat::IntToStr(n) +
          " have assogned, Count = " + plat::IntToStr(ThreadQuan()));
    Line2("          Handle : " + std::to_string(thread->NativeHandle()));
    Line2("          ThreadID : " + plat::IntToStr(thread->KernelThreadId()));
    if (!thread->Started())
        Line2("          Suspend : true");
}

// Asks the thread in slot n + 1 to end, and does not wait for it or force it. An empty slot or a
// number out of range does nothing.
void TKVTestWin::Button8Click() {
    const int32_t n = threadId_->value();
    if (n < 0 || n == INT32_MAX)
        return;
    const std::shared_ptr<TVuskThread> thread = ThreadOfSlot(n + 1);
    if (thread == nullptr)
        return;
    // The request comes first, so a thread resumed here ends at its first check.
    thread->Terminate();
    // A thread that was never started would not run to any check of the request, so it has to be
    // resumed in order to end.
    if (!thread->Started())
        thread->Resume();
    // Ends the socket wait, as WM_QUIT_CONNECTION does.
    thread->WakeComponent(ThreadComponent::Stream);
    // Reports that the request was made; the thread may still be running at this point.
    Line2("TerminateThread : " + plat::IntToStr(n));
}

void TKVTestWin::Button7Click() {
    memo2_->clear();
}

void ShowKVTestWin(QWidget* owner) {
    static QPointer<TKVTestWin> window;
    // Closing the window deletes it through WA_DeleteOnClose, and the QPointer then turns null, so
    // the next call builds a new one. A window belonging to another owner is replaced; on first
    // use the delete gets null, which is harmless.
    if (window == nullptr || window->parentWidget() != owner) {
        delete window.data();
        window = new TKVTestWin(owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace kv::dialogs
