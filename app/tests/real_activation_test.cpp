// The installed program under a window manager (openbox) on a private X
// server: each way of asking for the main window (kv-send activate, a second
// start, the floating window's "Open/Hide Kestrovane") brings it back from
// the minimised state and makes it the active window.  While the add-task
// dialog that an outside URL opened is still open, the window comes back
// behind the dialog, which keeps the focus until it closes.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <sstream>

#include "app/tests/real_program.h"
#include "platform/text.h"

namespace kv::app {
namespace {

using namespace std::chrono_literals;
using test::InstalledProgram;

constexpr auto kWindowManagerTime = 20s;

// The private X server's windows as xdotool sees them.
class Desktop {
public:
    explicit Desktop(const std::vector<std::string>& env) {
        for (const std::string& e : env)
            if (e.starts_with("DISPLAY="))
                display_ = e.substr(8);
    }

    // What xdotool printed, trimmed; nothing when it failed.
    std::optional<std::string> Xdotool(const std::string& arguments) const {
        const std::string command =
            "DISPLAY=" + display_ + " /usr/bin/xdotool " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return std::nullopt;
        std::string out;
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        if (::pclose(pipe) != 0)
            return std::nullopt;
        return plat::Trim(out);
    }
    bool Run(const std::string& arguments) const { return Xdotool(arguments).has_value(); }

    std::string ActiveWindow() const { return Xdotool("getactivewindow").value_or(""); }
    std::string Name(const std::string& window) const {
        return Xdotool("getwindowname " + window).value_or("");
    }
    // The program's windows that are mapped (neither minimised nor hidden).
    std::set<std::string> ShownWindows() const {
        std::set<std::string> shown;
        std::istringstream lines(Xdotool("search --onlyvisible --class kestrovane").value_or(""));
        for (std::string line; std::getline(lines, line);)
            shown.insert(line);
        return shown;
    }
    bool Shown(const std::string& window) const { return ShownWindows().contains(window); }
    int Width(const std::string& window) const {
        const std::string shell = Xdotool("getwindowgeometry --shell " + window).value_or("");
        const size_t at = shell.find("WIDTH=");
        if (at == std::string::npos)
            return 0;
        const size_t end = shell.find('\n', at);
        return plat::StrToIntDef(
            shell.substr(at + 6, end == std::string::npos ? end : end - at - 6), 0);
    }

private:
    std::string display_;
};

bool HaveWindowManagerTools() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"})
        if (::access(tool, X_OK) != 0)
            return false;
    return true;
}

TEST(RealActivationTest, EveryActivationBringsTheMinimisedMainWindowBackToTheFront) {
    if (!HaveWindowManagerTools())
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed (scripts/setup)";
    InstalledProgram program;
    ASSERT_TRUE(program.Prepare());
    const Desktop desktop(program.Env());
    const auto windowManager = program.Run({"/usr/bin/openbox"});
    ASSERT_TRUE(test::WaitFor([&] { return desktop.Run("get_desktop"); }, kWindowManagerTime));

    const std::string kestrovane = program.Prefix() + "/bin/kestrovane";
    const std::string kvSend = program.Prefix() + "/bin/kv-send";
    const auto first = program.Run({kestrovane});
    std::string main;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            main = desktop.ActiveWindow();
            return !main.empty() && desktop.Name(main) == "Kestrovane" && desktop.Width(main) > 400;
        },
        kWindowManagerTime))
        << "active window " << main << " \"" << desktop.Name(main) << "\" " << desktop.Width(main);
    const auto isActive = [&] { return desktop.ActiveWindow() == main; };
    const auto minimise = [&] {
        return desktop.Run("windowminimize " + main) &&
               test::WaitFor([&] { return !desktop.Shown(main); }, kWindowManagerTime);
    };

    {
        SCOPED_TRACE("kv-send activate while the dialog of an outside URL is open");
        ASSERT_EQ(program.Run({kvSend, "add-url", "https://127.0.0.1:9/a.zip"})->Wait(20s), 0);
        std::string dialog;
        ASSERT_TRUE(test::WaitFor(
            [&] {
                dialog = desktop.ActiveWindow();
                return !dialog.empty() && desktop.Name(dialog).starts_with("add task");
            },
            kWindowManagerTime));
        ASSERT_EQ(program.Run({kvSend, "activate"})->Wait(20s), 0);
        EXPECT_TRUE(test::WaitFor([&] { return desktop.Shown(main); }, kWindowManagerTime));
        // The dialog stays in front of its window and closes with Esc.
        EXPECT_TRUE(test::WaitFor([&] { return desktop.ActiveWindow() == dialog; }, 5s));
        ASSERT_TRUE(desktop.Run("key Escape"));
        EXPECT_TRUE(test::WaitFor(isActive, kWindowManagerTime));
    }
    {
        SCOPED_TRACE("a second start");
        ASSERT_TRUE(minimise());
        EXPECT_EQ(program.Run({kestrovane})->Wait(20s), 0);
        EXPECT_TRUE(test::WaitFor(isActive, kWindowManagerTime));
    }
    {
        SCOPED_TRACE("the floating window's Open/Hide Kestrovane");
        ASSERT_TRUE(minimise());
        std::string floating;
        for (const std::string& w : desktop.ShownWindows())
            if (desktop.Width(w) == 40)
                floating = w;
        ASSERT_FALSE(floating.empty()) << "no floating window shown";
        const std::set<std::string> before = desktop.ShownWindows();
        ASSERT_TRUE(desktop.Run("mousemove --window " + floating + " 20 20 click 3"));
        // Its menu is the tray menu; "Open/Hide Kestrovane" is its first item.
        ASSERT_TRUE(test::WaitFor([&] { return desktop.ShownWindows().size() > before.size(); },
                                  kWindowManagerTime));
        ASSERT_TRUE(desktop.Run("key Down Return"));
        EXPECT_TRUE(test::WaitFor(isActive, kWindowManagerTime));
    }
    EXPECT_TRUE(first->Running());
}

} // namespace
} // namespace kv::app
