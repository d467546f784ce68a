// Message boxes, file and folder dialogs, the clipboard and the shell's
// "open", behind interfaces that tests replace with scripted answers
// (platform/qt/scripted_dialogs.h).  Texts and paths are UTF-8; paths go in
// as the system keeps them (Windows-style or POSIX) and come back as chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kv::qtp {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgResult { Ok, Cancel, Yes, No, Retry };

// The program's caption, used for a message box whose caption is "".
inline constexpr const char* kProgramCaption = "Kestrovane";

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows a modal box and returns the button chosen; closing the box
    // without a button gives Cancel (No for Yes/No boxes).
    virtual MsgResult Show(const std::string& text, const std::string& caption, MsgButtons buttons,
                           MsgIcon icon) = 0;
};

// Filters are the system's own: pairs of description and patterns separated
// by "|" ("Text files (*.txt)|*.txt|All files|*.*"); an empty filter shows
// every file.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string>
    OpenFile(const std::string& caption, const std::string& folder, const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFile(const std::string& caption,
                                                const std::string& folder, const std::string& name,
                                                const std::string& filter) = 0;
    virtual std::optional<std::string> ChooseFolder(const std::string& caption,
                                                    const std::string& folder) = 0;
    // Colours are the system's: 0x00BBGGRR.
    virtual std::optional<uint32_t> ChooseColour(uint32_t bgr_colour) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string GetText() = 0;
    virtual void SetText(const std::string& text) = 0;
};

// Each returns whether the desktop took the request.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    virtual bool OpenFile(const std::string& path) = 0;
    virtual bool OpenFolder(const std::string& path) = 0;
    // Only http, https and ftp addresses are opened.
    virtual bool OpenWebAddress(const std::string& url) = 0;
};

struct DialogServices {
    MessageBoxes& boxes;
    FileDialogs& files;
    Clipboard& clipboard;
    ShellOpener& shell;
};

// The services in use: the Qt ones unless a test has set its own.
DialogServices& Dialogs();
// nullptr puts the Qt services back; returns the set that was installed
// before (nullptr for the Qt services).
DialogServices* SetDialogServices(DialogServices* services);

// "Text files (*.txt)|*.txt|All|*.*" as Qt's "Text files (*.txt) (*.txt);;All (*.*)".
std::string ToQtFileFilter(const std::string& filter);

} // namespace kv::qtp
