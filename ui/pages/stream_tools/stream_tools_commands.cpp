/*
 * Runs the stream-tools commands, with file reading on one worker thread at a time and all widgets
 * handled on the window's thread. A command goes through Command, which starts it or queues it;
 * Walk then starts the worker, whose lines and messages collect in a WalkShared. Drain, driven by
 * a timer, moves them to the memo and to boxes, joins the finished worker, runs the walk's closing
 * step and then the queued commands. Settings are copied from the controls before a walk starts,
 * so the worker does not touch the window.
 */
#include "ui/pages/stream_tools/stream_tools_commands.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/kvrt_dump.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/stream_analysis_texts.h"
#include "ui/frame/image_list.h"
#include "ui/frame/main_frame.h"
#include "ui/pages/stream_tools/stream_tools_texts.h"

namespace kv::ui {

namespace {

namespace T = stream_tools_texts;
using tools::AnalysisRun;
using tools::AnalysisSettings;

// Marks the top-level items of MMSFilesVST that are file rows.
constexpr int kFileRowRole = Qt::UserRole + 1;
// How often the memo takes the lines a walk has written.
constexpr int kDrainMs = 25;

// What a walk hands to the window: memo lines and messages, in order.
struct Output {
    // True for a text to show in a box, false for a line of the memo.
    bool Message = false;
    std::string Text;
};

// Held by shared_ptr on both sides, by the window's object and by the worker. Lock guards Pending
// and Done; Stop is atomic and is set without the lock.
struct WalkShared {
    std::mutex Lock;
    std::vector<Output> Pending;
    // Set by the worker after its last line, so whoever sees it true under the lock also has all
    // the output.
    bool Done = false;
    std::atomic<bool> Stop{false};
};

// A row of MMSFilesVST: the name with its picture, the packets' count and
// size and an empty status, none of them editable.
QList<QStandardItem*> FileListRow(int image, const std::string& name, int64_t packets,
                                  int64_t size) {
    // The four cells match the page's four columns. They have no owner until the caller appends
    // them to a model or an item.
    QList<QStandardItem*> cells;
    cells << new QStandardItem(ImageList2(image), QString::fromStdString(name))
          << new QStandardItem(QString::number(packets)) << new QStandardItem(QString::number(size))
          << new QStandardItem();
    for (QStandardItem* cell : cells)
        cell->setEditable(false);
    return cells;
}

// False for an empty path, a missing file, a folder or a device. stat follows symbolic links, so a
// link to a regular file counts as one.
bool IsPlainFile(const std::string& path) {
    struct stat st {};
    const std::string posix = plat::ToPosixPath(path);
    return !posix.empty() && ::stat(posix.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class StreamToolsCommands : public QObject {
public:
    explicit StreamToolsCommands(MainFrame& window);
    ~StreamToolsCommands() override;

    // Waiting commands count too: between the end of one walk and the start of the next, a new
    // command must not overtake those already queued.
    bool Busy() const { return running_ || !waiting_.empty(); }

private:
    template <class W> W* Control(const char* name) const { return window_.Control<W>(name); }
    QStandardItemModel* Files() const {
        return static_cast<QStandardItemModel*>(Control<QTreeView>("MMSFilesVST")->model());
    }
    AnalysisSettings Settings() const;
    // A run on this thread: lines to the memo, messages in boxes.
    AnalysisRun UiRun(const AnalysisSettings& settings);
    void Tell(const std::string& message) const;
    void AppendLines(const std::vector<std::string>& lines);

    // The first selected node: its file's name and whether it is a file row.
    std::optional<std::pair<std::string, bool>> FirstSelected() const;
    void AddFileRow(const tools::TMmsFileInfo& info);
    void ShowTree(const std::string& fileName, const tools::RmHeaderTree& tree);

    // Runs `command` now, or once the walk and the commands before it are done.
    void Command(std::function<void()> command);
    // A command that asks for a file to open and, when one is chosen, runs
    // `open` with its path.
    void OpenCommand(std::function<void(const std::string& path)> open);
    // Runs `work` on the worker thread; `done` runs here after its last line.
    void Walk(const AnalysisSettings& settings, std::function<void(const AnalysisRun&)> work,
              std::function<void()> done);
    void Drain();

    void OpenMms();
    void OpenRtsp();
    void OpenDump();
    void AnalyseMms();
    void AnalyseRtsp();
    void Cut();
    void Amalgamate();
    void BrowseCutFile();

    MainFrame& window_;
    std::thread worker_;
    std::shared_ptr<WalkShared> shared_;
    // What to run on the window's thread once the current walk has been joined; empty for walks
    // whose result is just their output.
    std::function<void()> done_;
    // Commands given during a walk, oldest first.
    std::deque<std::function<void()>> waiting_;
    std::string busyFile_; // the RealMedia file being analysed
    QTimer drain_;
    // True from the start of a walk until Drain has joined the worker.
    bool running_ = false;
};

// Doesn't own the object, which is a child of the window. The destructor clears it.
StreamToolsCommands* g_commands = nullptr;

// Must run after the page and the tool bars are built, since several controls are used here
// without a null test. The window becomes the parent and deletes the object.
StreamToolsCommands::StreamToolsCommands(MainFrame& window) : QObject(&window), window_(window) {
    drain_.setInterval(kDrainMs);
    connect(&drain_, &QTimer::timeout, this, [this] { Drain(); });

    // One name may belong to a button or to a menu action, so both are tried, and a name found as
    // neither is passed over. Giving this as context ends the connections with the object.
    const auto on = [this](const char* name, void (StreamToolsCommands::*command)()) {
        if (auto* button = Control<QAbstractButton>(name))
            connect(button, &QAbstractButton::clicked, this,
                    [this, command] { (this->*command)(); });
        else if (auto* action = Control<QAction>(name))
            connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    };
    auto* open = Control<QToolButton>("ToolsButtOpen");
    open->setText(QStringLiteral("MMS"));
    open->setToolTip(QStringLiteral("Open MMS File"));
    Control<QToolButton>("ToolsButtOpenRtsp")->setText(QString::fromUtf8(T::kOpenRtsp));
    Control<QToolButton>("ToolsButtOpenOtherRtsp")->setText(QString::fromUtf8(T::kOpenDump));
    auto* remove = Control<QToolButton>("ToolsButtDelete");
    remove->setText(QStringLiteral("Delete"));
    remove->setToolTip(QStringLiteral("Delete"));
    Control<QToolButton>("ToolsButtAmalgamate")->setText(QString::fromUtf8(T::kAmalgamate));
    on("ToolsButtOpen", &StreamToolsCommands::OpenMms);
    on("ToolsButtOpenRtsp", &StreamToolsCommands::OpenRtsp);
    on("ToolsButtOpenOtherRtsp", &StreamToolsCommands::OpenDump);
    on("ToolsButtAmalgamate", &StreamToolsCommands::Amalgamate);
    on("N17", &StreamToolsCommands::AnalyseMms);
    on("RTSP1", &StreamToolsCommands::AnalyseRtsp);
    on("ButtCut", &StreamToolsCommands::Cut);
    on("CutToFileNameBrowse", &StreamToolsCommands::BrowseCutFile);
    // Clearing bypasses Command, so it works at once even while a walk is writing; later lines
    // then start an empty memo.
    connect(Control<QAbstractButton>("Button5"), &QAbstractButton::clicked, this,
            [this] { Control<QPlainTextEdit>("MmsToolsMemo")->clear(); });
    // ToolsButtDelete and Button3 have no command.
}

// The flag goes up before the join so that work which looks at it can end early. The join is
// required: destroying a thread object that is still joinable ends the program. The closing step
// and the queued commands are dropped.
StreamToolsCommands::~StreamToolsCommands() {
    if (g_commands == this)
        g_commands = nullptr;
    if (shared_)
        shared_->Stop = true;
    if (worker_.joinable())
        worker_.join();
}

// Copies all the controls in one go. A walk therefore keeps the values it started with, even if
// the user changes them meanwhile.
AnalysisSettings StreamToolsCommands::Settings() const {
    AnalysisSettings s;
    s.DispPacketQuan = Control<QSpinBox>("DispPacketQuan")->value();
    s.DispByteQuan = Control<QSpinBox>("DispByteQuan")->value();
    s.DisplayDataCheck = Control<QCheckBox>("DisplayDataCheck")->isChecked();
    // DispMode1 is not asked: Both is what remains when neither Audio nor Video is chosen.
    s.DispMode = Control<QRadioButton>("DispMode2")->isChecked()   ? tools::RmStreamChoice::Audio
                 : Control<QRadioButton>("DispMode3")->isChecked() ? tools::RmStreamChoice::Video
                                                                   : tools::RmStreamChoice::Both;
    s.AnalysisFromToCheck = Control<QCheckBox>("AnalysisFromToCheck")->isChecked();
    s.CutStartTime = Control<QSpinBox>("CutStartTime")->value();
    s.CutEndTime = Control<QSpinBox>("CutEndTime")->value();
    s.checkdispalldata = Control<QCheckBox>("checkdispalldata")->isChecked();
    s.CheckKeyFrame = Control<QCheckBox>("CheckKeyFrame")->isChecked();
    s.CheckReadIndex = Control<QCheckBox>("CheckReadIndex")->isChecked();
    s.CutToFileName = Control<QLineEdit>("CutToFileName")->text().toStdString();
    return s;
}

// The callbacks go straight to the memo and to boxes, so this run may be used on the window's
// thread alone. Walk builds its own run for the worker.
AnalysisRun StreamToolsCommands::UiRun(const AnalysisSettings& settings) {
    AnalysisRun run;
    run.Settings = settings;
    run.Line = [this](const std::string& line) { AppendLines({line}); };
    run.Message = [this](const std::string& message) { Tell(message); };
    return run;
}

void StreamToolsCommands::Tell(const std::string& message) const {
    qtp::Dialogs().boxes.Show(message, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

// Joins a batch into one append, which costs the memo a single update: "a" and "b" become "a\nb".
// No newline is put at the end because appendPlainText starts a new paragraph by itself.
void StreamToolsCommands::AppendLines(const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    QString text;
    for (const std::string& line : lines) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QString::fromStdString(line);
    }
    Control<QPlainTextEdit>("MmsToolsMemo")->appendPlainText(text);
}

// Gives nothing when no row is selected. For a node below a file, the name is still the file's and
// the flag is false: a header value two levels under "a.rm" gives "a.rm", false.
std::optional<std::pair<std::string, bool>> StreamToolsCommands::FirstSelected() const {
    auto* tree = Control<QTreeView>("MMSFilesVST");
    QModelIndexList rows = tree->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return std::nullopt;
    // The selection model does not promise an order, so the indexes are sorted before the front
    // one is taken.
    std::sort(rows.begin(), rows.end());
    QModelIndex index = rows.front();
    // Has to be worked out before the climb below, after which each index is a top-level one.
    const bool fileRow = !index.parent().isValid() && index.data(kFileRowRole).toBool();
    while (index.parent().isValid())
        index = index.parent();
    return std::make_pair(index.data().toString().toStdString(), fileRow);
}

// The mark goes on the name cell, where FirstSelected, ShowTree and Amalgamate look for it. The
// model takes over the cells.
void StreamToolsCommands::AddFileRow(const tools::TMmsFileInfo& info) {
    QList<QStandardItem*> cells =
        FileListRow(info.Image, info.FileName, info.PacketCount, info.PacketSize);
    cells.front()->setData(true, kFileRowRole);
    Files()->appendRow(cells);
}

// Hangs the header nodes under the first file row with this name and stops there. If no row
// matches, nothing changes.
void StreamToolsCommands::ShowTree(const std::string& fileName, const tools::RmHeaderTree& tree) {
    QStandardItemModel* files = Files();
    for (int r = 0; r < files->rowCount(); ++r) {
        QStandardItem* row = files->item(r, 0);
        if (!row->data(kFileRowRole).toBool() ||
            !plat::SameText(row->text().toStdString(), fileName))
            continue;
        // Removes the nodes of an earlier analysis, so a second run replaces them instead of
        // adding to them.
        row->removeRows(0, row->rowCount());
        // A header node holds a row with only its text set: its counts are 0.
        const auto node = [](const std::string& text) { return FileListRow(0, text, 0, 0); };
        // Each group becomes a child of the file, with its values one level deeper. The nodes
        // carry no file mark, so commands for files can tell them apart.
        for (const tools::RmHeaderTreeGroup& group : tree) {
            QList<QStandardItem*> caption = node(group.Caption);
            for (const std::string& value : group.Values)
                caption.front()->appendRow(node(value));
            row->appendRow(caption);
        }
        return;
    }
}

// Keeps walks from overlapping, which Walk itself does not check. A queued command is started by
// Drain and runs on the window's thread like an immediate one.
void StreamToolsCommands::Command(std::function<void()> command) {
    if (Busy()) {
        waiting_.push_back(std::move(command));
        return;
    }
    command();
}

void StreamToolsCommands::OpenCommand(std::function<void(const std::string& path)> open) {
    // The file dialog belongs to the queued part, so it opens when the command's turn comes, not
    // at the click. Cancelling gives no path and ends the command.
    Command([open = std::move(open)] {
        if (const auto path = qtp::Dialogs().files.OpenFile("", "", ""))
            open(*path);
    });
}

// Call it just when no walk is running, as through Command: assigning to worker_ while it is still
// joinable would end the program. work must keep to its run and its own captures, since it is on
// the other thread, while done may use the window.
void StreamToolsCommands::Walk(const AnalysisSettings& settings,
                               std::function<void(const AnalysisRun&)> work,
                               std::function<void()> done) {
    // Each walk gets a fresh object, so neither a Done nor a leftover line of the one before can
    // reach it.
    shared_ = std::make_shared<WalkShared>();
    done_ = std::move(done);
    running_ = true;
    AnalysisRun run;
    run.Settings = settings;
    // A bare pointer into the shared object. It stays valid because the thread's function holds a
    // shared_ptr to that object.
    run.Stop = &shared_->Stop;
    // Captures the shared object and not this, so the worker has no path to the window through its
    // callbacks.
    const auto push = [shared = shared_](bool message, const std::string& text) {
        const std::lock_guard<std::mutex> hold(shared->Lock);
        shared->Pending.push_back({message, text});
    };
    run.Line = [push](const std::string& line) { push(false, line); };
    run.Message = [push](const std::string& message) { push(true, message); };
    worker_ = std::thread([shared = shared_, work = std::move(work), run = std::move(run)] {
        // Done is set after work has returned, so no output can follow it.
        work(run);
        const std::lock_guard<std::mutex> hold(shared->Lock);
        shared->Done = true;
    });
    drain_.start();
}

// One timer tick: takes what has been written, shows it and, at the end of the walk, closes it and
// goes on with the queue.
void StreamToolsCommands::Drain() {
    // Stopped while this call runs, so that a message box with its own event loop can't bring a
    // second Drain in before the first is through.
    drain_.stop();
    std::vector<Output> pending;
    bool done = false;
    {
        // Swapping keeps the lock short, so the worker does not wait for the memo or for a box.
        // Done is read under the same lock, which means that when it is true, pending holds the
        // very last output.
        const std::lock_guard<std::mutex> hold(shared_->Lock);
        pending.swap(shared_->Pending);
        done = shared_->Done;
    }
    std::vector<std::string> lines;
    for (Output& out : pending) {
        if (!out.Message) {
            lines.push_back(std::move(out.Text));
            continue;
        }
        // The lines before a message go to the memo before its box opens. For line a, message m,
        // line b, the user sees a in the memo, then the box m, then b.
        AppendLines(lines);
        lines.clear();
        Tell(out.Text);
    }
    AppendLines(lines);
    if (!done) {
        drain_.start();
        return;
    }
    // The worker has nothing left to do but leave its function, so this wait is short. It also
    // makes worker_ free for the next walk and the worker's results ready to be read here.
    worker_.join();
    running_ = false;
    // Taken out of the member first, since the closing step may lead to another walk that sets
    // done_ anew. Walks started with an empty function skip it.
    if (std::function<void()> finished = std::move(done_))
        finished();
    // Stops as soon as a command starts a walk, and the rest wait for that walk's Drain. With A
    // and B queued, where A walks, B stays in the queue; if A is cancelled in its dialog, B runs
    // straight away.
    while (!running_ && !waiting_.empty()) {
        std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
    }
}

void StreamToolsCommands::OpenMms() {
    OpenCommand([this](const std::string& path) {
        // The worker writes the result and the closing step reads it after the join, so it needs
        // no lock. Both lambdas share it because this function has returned long before.
        auto result = std::make_shared<tools::MmsOpenResult>();
        Walk(
            Settings(), [result, path](const AnalysisRun&) { *result = tools::OpenMmsFile(path); },
            [this, result] {
                // The entry just added is the last one, as walks run one at a time.
                if (result->Added)
                    AddFileRow(tools::g_MmsFileInfos.back());
                else
                    Tell(result->Message);
            });
    });
}

void StreamToolsCommands::OpenRtsp() {
    OpenCommand([this](const std::string& path) {
        auto result = std::make_shared<tools::RmOpenResult>();
        Walk(
            Settings(),
            [result, path](const AnalysisRun& run) {
                *result = tools::OpenRealMediaFile(path, run);
            },
            [this, result, path] {
                if (!result->Added) {
                    Tell(result->Message);
                    return;
                }
                AddFileRow(tools::g_MmsFileInfos.back());
                // The tree is optional: without one the file row is listed with no header nodes.
                if (result->Analysis.Tree)
                    ShowTree(path, *result->Analysis.Tree);
            });
    });
}

void StreamToolsCommands::OpenDump() {
    OpenCommand([this](const std::string& path) {
        // The dump is just printed to the memo, so there is no closing step and no row in the
        // list.
        Walk(Settings(), [path](const AnalysisRun& run) { tools::ReadPacketDump(path, run); }, {});
    });
}

void StreamToolsCommands::AnalyseMms() {
    const auto selected = FirstSelected();
    if (!selected)
        return;
    // Name and settings are captured at the click, so a queued analysis is not affected by a later
    // selection or changed field. The file flag is not asked here: a node below a file stands for
    // that file.
    Command([this, name = selected->first, settings = Settings()] {
        Walk(settings, [name](const AnalysisRun& run) { tools::RunMmsAnalysis(name, run); }, {});
    });
}

void StreamToolsCommands::AnalyseRtsp() {
    const AnalysisSettings settings = Settings();
    // Tested just when the range is switched on. From 10 to 5 is refused, from 5 to 5 is allowed.
    // This and the next checks come before the queue, so the user gets the answer at once.
    if (settings.AnalysisFromToCheck && settings.CutStartTime > settings.CutEndTime) {
        Tell(std::string(tools::texts::kRangeUnreasonable));
        return;
    }
    const auto selected = FirstSelected();
    if (!selected)
        return;
    if (!selected->second) {
        Tell(T::kNotAFile);
        return;
    }
    const std::string name = selected->first;
    // Asking again for the file now being analysed is answered in the memo instead of being queued
    // for a second run. busyFile_ is filled during RealMedia analyses alone, so other walks don't
    // match.
    if (running_ && plat::SameText(name, busyFile_)) {
        AppendLines({std::string(tools::texts::kFileBeingProcessed) +
                     "t_Status = " + std::to_string(tools::kRmFileStatusBusy)});
        return;
    }
    Command([this, name, settings] {
        // Runs when the command's turn comes, on the window's thread, hence UiRun. Without a row
        // no walk is started and the status stays untouched.
        const std::optional<int32_t> row = tools::CheckRtspAnalysis(name, UiRun(settings));
        if (!row)
            return;
        // Rows count from 1, so row 1 is entry 0 of the vector. The status is set before the
        // worker starts and put back in the closing step, both on the window's thread.
        tools::g_RealMediaFiles[static_cast<size_t>(*row - 1)].Status = tools::kRmFileStatusBusy;
        busyFile_ = name;
        auto result = std::make_shared<tools::RmAnalysisResult>();
        Walk(
            settings,
            [row = *row, result](const AnalysisRun& run) {
                *result = tools::AnalyseRtspRow(row, run);
            },
            [this, row = *row, result, name] {
                busyFile_.clear();
                tools::g_RealMediaFiles[static_cast<size_t>(row - 1)].Status =
                    tools::kRmFileStatusIdle;
                if (result->Tree)
                    ShowTree(name, *result->Tree);
            });
    });
}

void StreamToolsCommands::Cut() {
    Command([this] {
        // Read inside the command, so a queued cut takes the selection of the moment it runs,
        // unlike the two analyses.
        const auto selected = FirstSelected();
        if (!selected)
            return;
        if (!selected->second) {
            Tell(T::kNotAFile);
            return;
        }
        // The row counts from 1 and 0 means the file is not in the RealMedia table. That case
        // needs its own status of 0, as the index row - 1 would be out of range.
        const int32_t row = tools::FindRealMediaFileRow(selected->first);
        const uint8_t status =
            row == 0 ? 0 : tools::g_RealMediaFiles[static_cast<size_t>(row - 1)].Status;
        // A listed RealMedia file is cut through its analysis command.
        if (row != 0 && (status == 0 || status == 2))
            return;
        Tell(std::string(T::kCannotProcess) + "t_Status = " + std::to_string(status));
    });
}

void StreamToolsCommands::Amalgamate() {
    Command([this] {
        const auto target = qtp::Dialogs().files.SaveFile("", "", "", "");
        // A cancelled dialog, or a target that is not an existing regular file, ends the command
        // without a message.
        if (!target || !IsPlainFile(*target))
            return;
        const std::string trimmed = plat::Trim(*target);
        auto* tree = Control<QTreeView>("MMSFilesVST");
        // Compares the trimmed target with the selected file rows, letter for letter, and stops at
        // the first that matches. Header nodes are passed over.
        for (const QModelIndex& index : tree->selectionModel()->selectedRows(0)) {
            if (!index.parent().isValid() && index.data(kFileRowRole).toBool() &&
                index.data().toString().toStdString() == trimmed) {
                Tell("can not select the file in the list");
                return;
            }
        }
        // Nothing is joined: the target is left as it is.
        Tell(T::kNothingJoined);
    });
}

// Doesn't go through Command, so a name can be chosen during a walk; the running walk keeps the
// one it copied. Cancelling leaves the field as it was.
void StreamToolsCommands::BrowseCutFile() {
    auto* edit = Control<QLineEdit>("CutToFileName");
    if (const auto path = qtp::Dialogs().files.SaveFile("", "", edit->text().toStdString(), ""))
        edit->setText(QString::fromStdString(*path));
}

} // namespace

// To be called once per window, after its controls exist. The new object is freed by the window as
// its parent.
void InstallStreamToolsCommands(MainFrame& window) {
    g_commands = new StreamToolsCommands(window);
}

// Gives false before the commands are installed and again after they are destroyed, so it can be
// asked at any time on the window's thread.
bool StreamToolsBusy() {
    return g_commands != nullptr && g_commands->Busy();
}

} // namespace kv::ui
