// libFuzzer target: any bytes given to the live-broadcast pack import either
// add entries with unique IDs whose parents exist, after which the tree
// fills and an export runs whose pack reads back, or change nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "bench/fuzz_seeds.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_tree.h"
#include "live/broadcast_pack.h"

namespace {

int32_t Add(int32_t id, int32_t parent, uint8_t kind, const std::string& name, uint8_t fav = 0) {
    kv::TLiveBroadcaseInfo e;
    e.ID = id;
    e.ParentID = parent;
    e.Kind = kind;
    e.Name = name;
    e.Location = kind == kv::LB_KIND_CHANNEL ? "mms://127.0.0.1/" + name : "";
    e.Favorite = fav;
    return kv::g_LiveBroadcastInfo.Append(e);
}

// The table every input starts from: the built-ins, a group with a channel
// and a favourite, a channel directly under Live Broadcast.
void ResetTable() {
    kv::ResetLiveBroadcastTable();
    kv::SetBuiltInLiveBroadcasts();
    Add(11, 1, kv::LB_KIND_GROUP, "news");
    Add(12, 11, kv::LB_KIND_CHANNEL, "bbc");
    Add(13, 11, kv::LB_KIND_CHANNEL, "fav", 1);
    Add(14, 1, kv::LB_KIND_CHANNEL, "top");
    kv::g_LBChannelQuan = 3;
}

std::string ExportTable() {
    kv::BroadcastTree tree;
    kv::FillBroadcastTree(tree);
    kv::ByteWriter out;
    if (!kv::BuildBroadcastPack(tree, out))
        std::abort();
    return out.Data();
}

} // namespace

// With KV_FUZZ_SEED_DIR set, writes seed files there: the starting table's
// pack, an empty pack and a chain of groups.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KV_FUZZ_SEED_DIR")) {
        ResetTable();
        kv::fuzz::WriteSeed(seeds, "golden", ExportTable());
        for (int32_t i = 0; i < 8; ++i)
            Add(20 + i, i == 0 ? 1 : 19 + i, i == 7 ? kv::LB_KIND_CHANNEL : kv::LB_KIND_GROUP,
                "g" + std::to_string(i));
        kv::fuzz::WriteSeed(seeds, "chain", ExportTable());
        kv::ResetLiveBroadcastTable();
        kv::SetBuiltInLiveBroadcasts();
        kv::fuzz::WriteSeed(seeds, "empty", ExportTable());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetTable();
    const int32_t before = kv::g_LiveBroadcastInfo.Count();
    const int32_t channels = kv::g_LBChannelQuan;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kv::BroadcastPackImport r = kv::ImportBroadcastPackBytes(bytes, "fuzz");
    const int32_t after = kv::g_LiveBroadcastInfo.Count();
    if (!r.Imported) {
        if (after != before || kv::g_LBChannelQuan != channels || r.Error.empty())
            std::abort();
        return 0;
    }
    if (after != before + 1 + r.Records)
        std::abort();
    std::unordered_set<int32_t> ids;
    for (int32_t i = 1; i <= after; ++i)
        if (!ids.insert(kv::g_LiveBroadcastInfo.At(i).ID).second)
            std::abort();
    for (int32_t i = before + 1; i <= after; ++i)
        if (ids.count(kv::g_LiveBroadcastInfo.At(i).ParentID) == 0)
            std::abort();
    kv::BroadcastTree tree;
    kv::FillBroadcastTree(tree);
    if (tree.NodeCount() > 2 * after)
        std::abort();
    std::vector<kv::TImportLBInfo> records;
    const std::string pack = ExportTable();
    if (!kv::ReadBroadcastPack(pack, records).empty())
        std::abort();
    return 0;
}
