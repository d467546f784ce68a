/*
 * Creates a uniquely named folder for a test, writes files into it and deletes the whole tree when
 * the object goes.
 */
#include "testsupport/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kv::test {

TempDir::TempDir(const std::string& prefix) {
    std::string templ = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    // Servers that drop privileges (vsftpd, tinyproxy) must be able to enter it.
    ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// An existing file of that name is replaced.
void TempDir::Write(const std::string& name, const std::string& content) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + File(name));
    out << content;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace kv::test
