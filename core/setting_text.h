// A text setting that connection threads read while the user-interface
// thread may assign it (the options dialog's OK).  Every read copies the
// text under the setting's lock and every assignment replaces it under the
// same lock, so a reader gets the old or the new text, whole.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

class SettingText {
public:
    SettingText() = default;
    SettingText(const SettingText&) = delete;
    SettingText& operator=(const SettingText&) = delete;

    SettingText& operator=(std::string value) {
        std::lock_guard lock(mutex_);
        value_.swap(value);
        return *this;
    }
    SettingText& operator=(const char* value) { return *this = std::string(value); }
    SettingText& operator=(std::string_view value) { return *this = std::string(value); }

    // A copy of the text as it stands now.
    std::string Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    operator std::string() const { return Get(); }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return value_.empty();
    }
    void clear() { *this = std::string(); }

    friend bool operator==(const SettingText& a, std::string_view b) {
        std::lock_guard lock(a.mutex_);
        return a.value_ == b;
    }
    friend std::ostream& operator<<(std::ostream& out, const SettingText& s) {
        return out << s.Get();
    }

private:
    mutable std::mutex mutex_;
    std::string value_;
};

} // namespace kv
