// The options dialog's OK against writing the same keys straight through the
// ini class: OK must take at most three times as long.  Runs the dialog on
// the offscreen platform in a scratch installation folder.
//
//   options-ok-bench [rounds]      (default 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/ini_file.h"
#include "ui/dialogs/options_dialog_driver.h"
#include "ui/dialogs/options_keys.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char folder[] = "/tmp/kv-options-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 2;
    setenv("KV_CONFIG_DIR", folder, 1);
    kv::dialogs::OptionsDialogDriver driver(argc, argv);

    kv::g_InstallDir = folder;
    const std::string iniPath = std::string(folder) + "/kv.ini";
    kv::LoadSettings(); // creates kv.ini
    kv::DefaultAuthPassword = "bench";

    driver.ShowAndPressOk(); // every key now stands in the file once

    const auto okStart = Clock::now();
    for (int i = 0; i < rounds; ++i)
        driver.PressOk();
    const double okSeconds = Seconds(Clock::now() - okStart);

    // The same keys and texts, written directly.
    kv::plat::TIniFile ini(iniPath);
    std::vector<std::pair<std::string, std::string>> values;
    for (const kv::dialogs::OptionKey& key : kv::dialogs::OptionKeys())
        values.emplace_back(key.section, key.key);
    std::vector<std::string> texts;
    for (const auto& [section, key] : values)
        texts.push_back(ini.ReadString(section, key, ""));
    const auto iniStart = Clock::now();
    for (int i = 0; i < rounds; ++i)
        for (size_t k = 0; k < values.size(); ++k)
            ini.WriteString(values[k].first, values[k].second, texts[k]);
    const double iniSeconds = Seconds(Clock::now() - iniStart);

    const double ratio = okSeconds / iniSeconds;
    std::printf("OK with %zu keys: %.3f ms per press; direct ini writes: %.3f ms; ratio %.2f "
                "(limit 3)\n",
                values.size(), okSeconds * 1000 / rounds, iniSeconds * 1000 / rounds, ratio);
    std::filesystem::remove_all(folder);
    return ratio <= 3.0 ? 0 : 1;
}
