// What the options-dialog and site-dialog tests share: a scratch
// installation folder, fresh tables and settings, scripted dialog services,
// recording window services and hooks, and finding controls by name.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/category_table.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_table.h"
#include "i18n/language_file.h"
#include "platform/qt/scripted_dialogs.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/options_hooks.h"

namespace kv::dialogs::test {

// A control of a window by its objectName; fails the test when missing.
template <typename T> T* Find(const QWidget* window, const char* name) {
    T* control = window->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Runs `drive` on the modal dialog the next call shows, then closes it when
// `drive` left it open.
inline void WhenModalShows(std::function<void(QWidget*)> drive) {
    QTimer::singleShot(0, [drive] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        drive(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && dialog->isVisible())
            dialog->reject();
    });
}

class OptionsTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_CONFIG_DIR", install_.path().c_str(), 1);
        ResetAll();
        g_InstallDir = install_.path();
        GetOptionsHooks() = {};
        GetOptionsHooks().addDownloadedCategoryNode = [this](const std::string& key,
                                                             const std::string& caption) {
            calls_.push_back("node " + key + " " + caption);
        };
        GetOptionsHooks().setFloatWinColours = [this](uint32_t back, uint32_t rate) {
            calls_.push_back("float " + std::to_string(back) + " " + std::to_string(rate));
        };
        GetOptionsHooks().setAnalysisDownloadAtOnce = [this](bool pressed) {
            calls_.push_back(pressed ? "analysis pressed" : "analysis released");
        };
        GetOptionsHooks().optionsChanged = [this] { calls_.push_back("options changed"); };
        GetOptionsHooks().importIEProxy = [this] { calls_.push_back("import proxy"); };
    }
    void TearDown() override {
        GetOptionsHooks() = {};
        ResetAll();
        unsetenv("KV_CONFIG_DIR");
    }
    static void ResetAll() {
        ResetTaskTable();
        ResetSettings();
        ResetSiteTables();
        SetBuiltInCategories();
        g_LanguageFont.clear();
        g_LanguageFontSize = 0;
    }
    std::string IniPath() const { return install_.File("kv.ini"); }
    void WriteIni(const std::string& text) const { install_.Write("kv.ini", text); }

    // Recorded hook calls that start with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls_)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    kv::test::TempDir install_{"kvoptions"};
    kv::test::RecordingWindowServices windows_;
    qtp::ScopedScriptedDialogs dialogs_;
    std::vector<std::string> calls_;
};

} // namespace kv::dialogs::test
