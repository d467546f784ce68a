// kv-proxy-import-bench (built by bench/CMakeLists.txt): the proxy import
// dialog over a list file of many lines, offscreen, with the Proxy page's
// list refilled and painted afterwards.
//
//   kv-proxy-import-bench --lines N
//
// Prints the time of the import and of the refilled list's first paint and
// the peak memory the run added per entry.  bench/proxy-import runs it for
// 10,000 and 100,000 lines and checks the targets.

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "bench/process_memory.h"
#include "core/proxy_records.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/import_proxy_win.h"
#include "ui/dialogs/proxy_list_model.h"
#include "ui/frame/main_frame.h"
#include "ui/pages/proxy/page_proxy.h"
#include "ui/pages/proxy/proxy_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

using kv::bench::PeakKiB;
using kv::bench::ResidentKiB;

// Every box answered OK, nothing else asked.
class Answers : public kv::qtp::MessageBoxes,
                public kv::qtp::FileDialogs,
                public kv::qtp::Clipboard,
                public kv::qtp::ShellOpener {
public:
    // The last text is kept for main to print, so a message from the import ends up in the output.
    // Ok differs from Yes, so a yes/no question that tests for Yes counts as declined.
    kv::qtp::MsgResult Show(const std::string& text, const std::string&, kv::qtp::MsgButtons,
                            kv::qtp::MsgIcon) override {
        last = text;
        return kv::qtp::MsgResult::Ok;
    }
    // No value stands for a cancelled dialog; main types the path into the import dialog itself.
    std::optional<std::string> OpenFile(const std::string&, const std::string&,
                                        const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                        const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<uint32_t> ChooseColour(uint32_t) override { return std::nullopt; }
    std::string GetText() override { return {}; }
    void SetText(const std::string&) override {}
    bool OpenFile(const std::string&) override { return false; }
    bool OpenFolder(const std::string&) override { return false; }
    bool OpenWebAddress(const std::string&) override { return false; }
    std::string last;
};

class Frame : public kv::ui::MainFrame {
public:
    void RestoreFromTray() override {}
    void OptionsChanged() override {}
};

} // namespace

int main(int argc, char** argv) {
    int lines = 10000;
    // Arguments are read in pairs, so a trailing --lines without a value is ignored and 10000
    // stays. The current number is passed on as the fallback for the conversion.
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--lines")
            lines = kv::plat::StrToIntDef(argv[i + 1], lines);
    if (lines < 2) {
        std::fprintf(stderr, "usage: kv-proxy-import-bench --lines N (N >= 2)\n");
        return 2;
    }
    // Must precede the QApplication, which picks its platform while it is constructed. The 0 keeps
    // a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Answers answers;
    // One object plays the four roles. The services are registered by address, so they are taken
    // out again before main returns.
    kv::qtp::DialogServices services{answers, answers, answers, answers};
    kv::qtp::SetDialogServices(&services);

    kv::test::TempDir folder{"kvproxyimportbench"};
    const std::string file = folder.File("proxies.txt");
    {
        // The enclosing braces close the stream, and so flush it, before the import reads the
        // file. Binary mode keeps the line ends as written.
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < lines; ++i) {
            const int type = i % 3;
            // For i = 257 the type is 2, the last three octets are 0, 1 and 1, the port is 1281
            // and there is no password. Three octets carry 24 bits, so no address repeats below
            // 16,777,216 lines.
            out << (type == 0   ? "socks5="
                    : type == 1 ? ""
                                : "http=")
                << "10." << (i >> 16) % 256 << "." << (i >> 8) % 256 << "." << i % 256 << ":"
                << 1024 + i % 60000 << (i % 4 == 0 ? ":user:password" : "") << "\r\n";
        }
    }

    Frame frame;
    // The controls must exist before InstallProxyPage looks them up, and the frame must be
    // registered before ImportProxyDialog uses it as parent.
    kv::ui::layout::BuildProxyPage(frame);
    frame.setCentralWidget(frame.Control<QWidget>("ProxyPanel"));
    kv::ui::SetMainWindowFrame(&frame);
    kv::ui::InstallProxyPage(frame);
    frame.resize(1024, 700);
    frame.show();
    kv::dialogs::TImportProxyWin& dialog = kv::ui::ImportProxyDialog();
    dialog.show();
    // Pending show and layout events are handled here, so they count neither in the baseline nor
    // in the times.
    QApplication::processEvents();
    const long baseline = ResidentKiB();

    const Clock::time_point start = Clock::now();
    dialog.findChild<QLineEdit*>("ImportProxyFile")->setText(QString::fromStdString(file));
    dialog.ButtImportClick();
    const Clock::time_point imported = Clock::now();
    QApplication::processEvents();
    // repaint draws at once, where update would only queue the work, so the next time stamp
    // includes the painting.
    frame.Control<QTreeView>("ProxyVST")->viewport()->repaint();
    const Clock::time_point painted = Clock::now();

    const long added = PeakKiB() - baseline;
    const int32_t entries = kv::g_ProxyInfo.Count();
    const auto rows = static_cast<int32_t>(kv::ui::ProxyList()->Entries().size());
    // Both the table and the visible list must hold one entry for each line written; otherwise the
    // exit code is 1.
    const bool complete = entries == lines && rows == lines;
    std::printf("lines %d: imported in %.3f s, shown in %.3f s, total %.3f s, "
                "peak +%ld KiB (%.2f KiB per entry), %d entries, %d rows, \"%s\"%s\n",
                lines, Seconds(start, imported), Seconds(imported, painted),
                Seconds(start, painted), added, static_cast<double>(added) / lines, entries, rows,
                answers.last.c_str(), complete ? "" : " (NOT ALL IMPORTED)");
    // Both pointers lead to locals of main, so they are cleared before those locals are destroyed.
    kv::ui::SetMainWindowFrame(nullptr);
    kv::qtp::SetDialogServices(nullptr);
    return complete ? 0 : 1;
}
