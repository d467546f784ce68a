// The program body: the start-up steps in their order, from the locale to
// the main window's creation.  main() runs it and then Qt's message loop;
// tests run it under the offscreen platform with scripted dialogs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::ui {
class TSurnakelmain;
}

namespace kv::app {

class SingleInstance;

struct StartupOptions {
    // The arguments after the program name; only the first is looked at.
    std::vector<std::string> Arguments;
    // The folder of the language files' "Language" folder (the program's
    // own folder when empty).
    std::string ProgramFolder;
    // The locale's native language name (the system's when not set).
    std::optional<std::string> NativeLanguageName;
    // Looks for a running instance and takes the single-instance key.
    bool CheckSingleInstance = true;
};

struct StartupResult {
    StartupResult();
    StartupResult(StartupResult&&) noexcept;
    StartupResult& operator=(StartupResult&&) noexcept;
    ~StartupResult();

    // The main window when start-up reached it; the message loop runs next.
    std::unique_ptr<ui::TSurnakelmain> Window;
    // The single-instance key while this process holds it.
    std::unique_ptr<SingleInstance> Instance;
    // The process's exit code when start-up ended without a window.
    int ExitCode = 0;
};

// The text shown (and written to standard error) when the machine store
// names no existing installation folder.
inline constexpr const char* kInstallFailText = "Kestrovane install fail, please reinstall";

StartupResult RunStartup(const StartupOptions& options);

} // namespace kv::app
