// Task numbers by key, so that lookups by URL or by local file take no scan
// of the whole task table.  A key maps to the tasks that hold it, in
// ascending number; every task is under at most one key of an index.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kv {

class TaskKeyIndex {
public:
    // Task n (1-based) is now under `key` (none when empty), no longer under
    // the key it had.
    void Set(int32_t n, const std::string& key);
    // The tasks under `key`, in ascending number.
    std::vector<int32_t> Tasks(const std::string& key) const;
    void Clear();

private:
    std::unordered_map<std::string, std::set<int32_t>> tasks_;
    std::vector<std::string> keyOf_; // by task number - 1
};

} // namespace kv
