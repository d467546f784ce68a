// The live-broadcast pack over many entries: 10,000 and then 100,000
// channels in 100 groups (60-byte URLs, 40-byte memos) filled into the tree
// and exported, then imported with the tree refilled.  Prints the time of
// each step, the time per entry and the peak memory; exits 1 when a step
// takes more than 20 µs per entry or the larger run more than 12 times the
// smaller one.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/process_memory.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_tree.h"
#include "live/broadcast_pack.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr int32_t kGroups = 100;
constexpr double kMaxMicrosPerEntry = 20.0;
// The larger run has 100,100 entries against 10,100, about 9.9 times as many, so linear cost stays
// under this limit while quadratic cost, near 98 times, does not.
constexpr double kMaxGrowth = 12.0;

using Clock = std::chrono::steady_clock;
using kv::bench::PeakKiB;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rebuilds the table from the built-ins, so a run doesn't inherit the entries of the one before.
// Groups take IDs 11 to 110 and channels follow from 111, which keeps the IDs unique.
void FillTable(int32_t channels) {
    kv::ResetLiveBroadcastTable();
    kv::SetBuiltInLiveBroadcasts();
    for (int32_t g = 0; g < kGroups; ++g) {
        kv::TLiveBroadcaseInfo e;
        e.Kind = kv::LB_KIND_GROUP;
        e.ID = 11 + g;
        e.ParentID = kv::LB_ID_LIVE_BROADCAST;
        e.Name = "group " + std::to_string(g);
        kv::g_LiveBroadcastInfo.Append(std::move(e));
    }
    for (int32_t c = 0; c < channels; ++c) {
        kv::TLiveBroadcaseInfo e;
        e.Kind = kv::LB_KIND_CHANNEL;
        e.ID = 11 + kGroups + c;
        // Deals the channels out to the groups in turn: channel 205 gets parent 11 + 5 = 16.
        e.ParentID = 11 + c % kGroups;
        e.Name = "channel " + std::to_string(c);
        // Counting from 1000000 keeps the number at seven digits, so the 23 characters before the
        // padding differ for each channel and resize only ever lengthens.
        e.Location = "mms://127.0.0.1/" + std::to_string(1000000 + c);
        e.Location.resize(60, 'u');
        e.Memo = std::string(40, 'm');
        kv::g_LiveBroadcastInfo.Append(std::move(e));
    }
}

// Both times stay 0 when the export fails; a failed import still leaves its time here.
struct Step {
    double ExportMs = 0;
    double ImportMs = 0;
};

// Returns false for a failed step as well as for a slow one; step is filled in either case as far
// as the run got.
bool Run(int32_t channels, const std::string& file, Step& step) {
    FillTable(channels);
    // A double, so that the divisions per entry keep their fractions.
    const double entries = channels + kGroups;
    auto start = Clock::now();
    kv::BroadcastTree tree;
    kv::FillBroadcastTree(tree);
    if (!kv::ExportBroadcastPack(file, tree)) {
        std::printf("export failed\n");
        return false;
    }
    step.ExportMs = MsSince(start);
    start = Clock::now();
    const kv::BroadcastPackImport r = kv::ImportBroadcastPack(file, "bench");
    // The table isn't reset after the export, so this refill covers the original entries along
    // with the imported ones.
    kv::FillBroadcastTree(tree);
    step.ImportMs = MsSince(start);
    if (!r.Imported || r.Records != channels + kGroups) {
        std::printf("import failed: %s\n", r.Error.c_str());
        return false;
    }
    std::printf("%7d channels: export %8.1f ms (%5.2f us/entry), import and refill %8.1f ms "
                "(%5.2f us/entry), tree %d nodes, peak memory %ld KB\n",
                channels, step.ExportMs, 1000.0 * step.ExportMs / entries, step.ImportMs,
                1000.0 * step.ImportMs / entries, tree.NodeCount(), PeakKiB());
    return 1000.0 * step.ExportMs / entries <= kMaxMicrosPerEntry &&
           1000.0 * step.ImportMs / entries <= kMaxMicrosPerEntry;
}

} // namespace

int main() {
    kv::test::TempDir dir("kvpackbench");
    Step small, large;
    bool ok = Run(10000, dir.File("small.kvl"), small);
    // Run stands before && ok so that the larger run is still measured and printed when the
    // smaller one missed its target.
    ok = Run(100000, dir.File("large.kvl"), large) && ok;
    const double growth = (large.ExportMs + large.ImportMs) / (small.ExportMs + small.ImportMs);
    std::printf("100,000 against 10,000: %.1f times (at most %.0f)\n", growth, kMaxGrowth);
    ok = ok && growth <= kMaxGrowth;
    std::printf(ok ? "targets met\n" : "targets missed\n");
    return ok ? 0 : 1;
}
