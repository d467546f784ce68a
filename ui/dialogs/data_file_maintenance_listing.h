// The listing of an older task data file's tasks, proxies and FTP sites, as
// the maintenance wizard's rebuild choices would offer them.  Every length,
// count and offset is checked against the file; a file that does not hold
// what it claims gives false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::ui {

struct TDataMaintInfo {
    int32_t Kind = 0; // 0 task, 1 proxy, 3 FTP site
    std::string Item;
    std::string Content;
};

extern std::vector<TDataMaintInfo> g_DataMaintInfo;
extern int32_t g_DataMaintQuan;

// Lists the file at path into g_DataMaintInfo; false when it is missing, is
// not a task data file or does not read whole.
bool ListDataFileContents(const std::string& path);

} // namespace kv::ui
