#include "core/task_key_index.h"

namespace kv {

void TaskKeyIndex::Set(int32_t n, const std::string& key) {
    if (n < 1)
        return;
    const auto slot = static_cast<size_t>(n - 1);
    if (keyOf_.size() <= slot)
        keyOf_.resize(slot + 1);
    std::string& old = keyOf_[slot];
    if (old == key)
        return;
    if (!old.empty()) {
        auto it = tasks_.find(old);
        if (it != tasks_.end()) {
            it->second.erase(n);
            if (it->second.empty())
                tasks_.erase(it);
        }
    }
    old = key;
    if (!key.empty())
        tasks_[key].insert(n);
}

std::vector<int32_t> TaskKeyIndex::Tasks(const std::string& key) const {
    auto it = tasks_.find(key);
    if (it == tasks_.end())
        return {};
    return {it->second.begin(), it->second.end()};
}

void TaskKeyIndex::Clear() {
    tasks_.clear();
    keyOf_.clear();
}

} // namespace kv
