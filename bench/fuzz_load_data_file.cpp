// libFuzzer target: any bytes given to the data-file reader must end in true
// or false, never in a crash or a read past the data.  When a loaded file
// can be written again, the written file must load.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <fstream>

#include "core/category_table.h"
#include "core/data_file.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/proxy_records.h"
#include "core/site_tables.h"
#include "core/task_table.h"
#include "core/window_services.h"

namespace {

// Answers the upgrade question with yes, so that older versions are read.
class FuzzWindowServices : public kv::WindowServices {
public:
    bool AskYesNo(const std::string&) override { return true; }
};

void SetUpOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The protected-password key lives in a folder of its own.
    char folder[] = "/tmp/kvfuzzXXXXXX";
    if (mkdtemp(folder) != nullptr)
        setenv("KV_CONFIG_DIR", folder, 1);
    static FuzzWindowServices services;
    kv::SetWindowServices(&services);
}

// Tables holding one entry of every record kind, for a seed.
void FillSeedTables() {
    kv::DownTaskInfo task;
    task.Url = "http://host/file.zip";
    task.RedirectUrl = "http://mirror/file.zip";
    task.Category = "31";
    task.TaskDate = "2026-01-01 00:00:00";
    task.AuthPassword = "secret";
    task.Size = 1000;
    task.ZibsQuan = 1;
    task.ZibDownLogs.resize(1);
    task.RangeCount = 2;
    task.ZibDownRanges.resize(2);
    task.ZibDownRanges[0].End = 99;
    task.ZibDownRanges[1].Start = 500;
    task.ZibDownRanges[1].End = 999;
    task.EditStream().StreamCount = 1;
    task.EditStream().RtspStreams.resize(1);
    task.TaskProxies = {{"p", 0}};
    task.TaskProxyCount = 1;
    task.EditStream().LocalFilesCount = 1;
    task.EditStream().RtspLocalFiles.resize(1);
    kv::g_DownTaskInfo.Append(task);
    kv::KVProxyInfo proxy;
    proxy.Name = "p";
    proxy.Password = "pw";
    proxy.HttpDefault = 1;
    kv::g_ProxyInfo.Append(proxy);
    kv::KVFileCategory category;
    category.Key = "31";
    category.ID = 31;
    category.ParentID = kv::CATEGORY_ID_DOWNLOADED;
    category.Kind = kv::CATEGORY_KIND_FOLDER;
    kv::g_FileCategory.Append(category);
    kv::KVSiteInfo site;
    site.Host = "ftp.host";
    kv::g_FtpSiteInfo.Append(site);
    kv::TSiteManagerInfo entry;
    entry.Host = "host";
    kv::g_SiteManagerInfo.Append(entry);
    kv::TLiveBroadcaseInfo channel;
    channel.Kind = kv::LB_KIND_CHANNEL;
    channel.ID = 11;
    channel.ParentID = 1;
    channel.Schedules.resize(1);
    channel.Schedules[0].Enabled = 1;
    channel.MultiUrls.resize(1);
    kv::g_LiveBroadcastInfo.Append(channel);
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A record count above this only makes the reader create that many default
// entries; such inputs are left out so that the run spends its time on the
// record parsing rather than on filling large tables.
constexpr uint32_t kMaxFuzzedRecordCount = 4096;

bool HasHugeRecordCount(const uint8_t* data, size_t size) {
    if (size < 56)
        return false;
    for (size_t field : {12, 20, 28, 36, 44, 52}) {
        const uint32_t offset = BigEndian32(data + field);
        if (offset <= size && size - offset >= 16 &&
            BigEndian32(data + offset + 12) > kMaxFuzzedRecordCount)
            return true;
    }
    return false;
}

void WriteSeed(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// With KV_FUZZ_SEED_DIR set, writes seed files there: an empty data file,
// one with a record in every section, and the latter as version 7.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUpOnce();
    const char* seeds = getenv("KV_FUZZ_SEED_DIR");
    if (seeds == nullptr)
        return 0;
    std::string image;
    kv::SetBuiltInCategories();
    kv::SetBuiltInLiveBroadcasts();
    if (kv::BuildDataFileImage(&image, false))
        WriteSeed(std::string(seeds) + "/empty.kvt", image);
    FillSeedTables();
    if (kv::BuildDataFileImage(&image, false)) {
        WriteSeed(std::string(seeds) + "/full.kvt", image);
        image[11] = 7;
        WriteSeed(std::string(seeds) + "/full-v7.kvt", image);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    if (HasHugeRecordCount(data, size))
        return 0;
    const std::string image(reinterpret_cast<const char*>(data), size);
    if (!kv::LoadDataFileImage(image))
        return 0;
    std::string written;
    if (kv::BuildDataFileImage(&written, false) && !kv::LoadDataFileImage(written))
        __builtin_trap();
    return 0;
}
