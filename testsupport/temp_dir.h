// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once

#include <string>

namespace kv::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kvtest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file below the folder (creating no sub-folders).
    void Write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Whole content of a file ("" when it cannot be read).
std::string ReadFileText(const std::string& path);

} // namespace kv::test
