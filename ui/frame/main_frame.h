// Room ui/frame: the main window as its features see it, below the shell.
//
// The main window as the rooms below its shell see it: its controls found by
// their system names, and the few things of the shell they ask for.  The
// shell's TSurnakelmain is the one MainFrame of the program; it registers
// itself once its pages are built.  User-interface thread only.
#pragma once

#include <QMainWindow>
#include <QString>
#include <string>

namespace kv::ui {

class MainFrame : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

    // The control named `name` (objectName) below the window, of type T;
    // nullptr when there is none.
    template <class T = QObject> T* Control(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    // Brings the window back from the tray (or the taskbar) to the front.
    virtual void RestoreFromTray() = 0;
    // Called by the options dialog after it stored the settings.
    virtual void OptionsChanged() = 0;
    // WM_TOGGLE_SNIFFER: the Analysis page's start/stop command.
    virtual void ToggleSniffer() {}
    // What the dialogs change in the window above this room: the detail
    // area rebuilt for the selected task, the task list's focused row
    // repainted, and a node for a new folder category (number 0, kind 1)
    // under the category tree's first "DOWNLOADED" node.
    virtual void RefreshSelectedTaskDetails() {}
    virtual void InvalidateFocusedTaskRow() {}
    virtual void AddDownloadedCategoryNode(const std::string& /*key*/,
                                           const std::string& /*caption*/) {}
    // The Live Broadcast page brought to the front, as its page button does.
    virtual void ShowLiveBroadcastPage() {}
};

// The main window while one exists and its pages are built; nullptr
// otherwise.
MainFrame* MainWindowFrame();
// Called by the main window when it is ready to be reached (`frame`) and
// when it goes (nullptr).
void SetMainWindowFrame(MainFrame* frame);

} // namespace kv::ui
