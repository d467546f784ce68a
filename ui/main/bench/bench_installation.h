// What the window benches start from: a temporary installation folder and
// machine store, the tables of a new data file (built-in categories and
// broadcasts) and the main window's queue drained by Qt's loop.  Made after
// the QApplication; the folders are named after `prefix`.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/data_file.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/ui_queue_pump.h"
#include "platform/ui_queue.h"
#include "testsupport/temp_dir.h"

namespace kv::test {

class BenchInstallation {
public:
    explicit BenchInstallation(const std::string& prefix)
        : install_(prefix + "bench"), registry_(prefix + "registry") {
        setenv("KV_REGISTRY_DIR", registry_.path().c_str(), 1);
        plat::UiQueue::Instance().Reopen();
        qtp::InstallUiQueuePump();
        g_InstallDir = install_.path();
        plat::SetInstallFolder(g_InstallDir);
        g_DataFileName = install_.File("bench.kvt");
        if (!CreateEmptyDataFile(g_DataFileName) || !LoadDataFile(g_DataFileName))
            std::fprintf(stderr, "no data file in %s\n", install_.path().c_str());
        plat::DeleteFile(g_DataFileName);
    }
    ~BenchInstallation() { unsetenv("KV_REGISTRY_DIR"); }
    BenchInstallation(const BenchInstallation&) = delete;
    BenchInstallation& operator=(const BenchInstallation&) = delete;

private:
    TempDir install_;
    TempDir registry_;
};

} // namespace kv::test
