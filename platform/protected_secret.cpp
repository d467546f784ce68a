/*
 * Seals secrets into prefixed Base64 text and opens them again with one random key per key-file
 * path. ProtectSecret and UnprotectSecret both take the key from GetKey, which looks in a
 * process-wide cache, then reads the key file, and creates one only where nothing exists at that
 * path. A mutex guards the cache and the file work. Callers need no set-up call, since libsodium
 * is initialised on the way.
 */
#include "platform/protected_secret.h"

#include "platform/files.h"
#include "platform/paths.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kv::plat {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::string ConfigFolder() {
    // An empty variable counts as unset. It is read on each call, so the path can change while the
    // program runs; GetKey's cache by path allows for that.
    if (const char* dir = std::getenv("KV_CONFIG_DIR"); dir != nullptr && dir[0] != '\0')
        return ToPosixPath(dir);
    return UserConfigFolder();
}

// Reads a key file that is exactly one key long; false otherwise.
bool ReadKeyFile(const std::string& path, Key& key) {
    // A symbolic link as the last path component makes open fail. The checks below use the open
    // descriptor, so they apply to the very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size == static_cast<off_t>(key.size());
    if (ok) {
        // Only the user may read it.
        if ((st.st_mode & 077) != 0)
            ok = fchmod(fd, 0600) == 0;
        ok = ok && read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    }
    close(fd);
    return ok;
}

// Writes a new random key as the key file, never replacing one that another
// thread or process made first (then that one is read).
bool CreateKeyFile(const std::string& path, Key& key) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!ForceDirectories(folder))
        return false;
    chmod(folder.c_str(), 0700);
    randombytes_buf(key.data(), key.size());
    const std::string temp = path + ".new" + std::to_string(getpid());
    // A leftover of an earlier process with the same id would make O_EXCL fail.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written =
        write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
    close(fd);
    // link fails with EEXIST when the name is taken, where rename would replace the other key. The
    // temporary file is complete and flushed by then, so no reader finds half a key.
    const bool linked = written && link(temp.c_str(), path.c_str()) == 0;
    // Saved at once, because unlink may change errno.
    const int linkError = errno;
    unlink(temp.c_str());
    if (linked)
        return true;
    return written && linkError == EEXIST && ReadKeyFile(path, key);
}

// The user's key, read or created once per key-file path.
bool GetKey(Key& key) {
    static std::mutex lock;
    static std::map<std::string, Key> cache;
    if (sodium_init() < 0)
        return false;
    const std::string path = SecretKeyPath();
    // Held through reading and creating, so two threads never work on the same temporary name,
    // which differs only by process.
    std::lock_guard guard(lock);
    if (const auto it = cache.find(path); it != cache.end()) {
        key = it->second;
        return true;
    }
    if (!ReadKeyFile(path, key)) {
        struct stat st {};
        // A damaged key file is not replaced: secrets sealed with it would be
        // lost for good.
        if (lstat(path.c_str(), &st) == 0 || !CreateKeyFile(path, key))
            return false;
    }
    // Only a key that was read or created gets here, so a failure is tried afresh on the next
    // call.
    cache[path] = key;
    return true;
}

} // namespace

std::string SecretKeyPath() {
    return ConfigFolder() + "/secret.key";
}

bool IsProtectedSecret(std::string_view stored) {
    return stored.starts_with(kProtectedPrefix);
}

std::string ProtectSecret(std::string_view plain, bool* ok) {
    if (ok != nullptr)
        *ok = true;
    if (plain.empty())
        return {};
    Key key{};
    if (!GetKey(key)) {
        if (ok != nullptr)
            *ok = false;
        return {};
    }
    // The layout is nonce (24 bytes), tag (16), then ciphertext as long as the text. For "abc"
    // that is 43 bytes, 60 Base64 characters and, with the prefix, 65 in all.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.data());
    sodium_memzero(key.data(), key.size());
    const size_t length = sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(length, '\0');
    sodium_bin2base64(text.data(), length, sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(length - 1); // without the terminating zero
    return std::string(kProtectedPrefix) + text;
}

std::string UnprotectSecret(std::string_view stored, bool* ok) {
    if (ok != nullptr)
        *ok = true;
    if (!IsProtectedSecret(stored))
        return std::string(stored);
    const std::string_view text = stored.substr(kProtectedPrefix.size());
    std::vector<unsigned char> sealed(text.size() + 1);
    size_t length = 0;
    Key key{};
    bool opened = false;
    std::string plain;
    // The key is fetched last, so a value with bad Base64 or fewer than 40 bytes fails without
    // touching the key file.
    if (sodium_init() >= 0 &&
        sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        length >= crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES && GetKey(key)) {
        plain.resize(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
        opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                            sealed.data() + crypto_secretbox_NONCEBYTES,
                                            length - crypto_secretbox_NONCEBYTES, sealed.data(),
                                            key.data()) == 0;
        sodium_memzero(key.data(), key.size());
    }
    if (!opened) {
        plain.clear();
        if (ok != nullptr)
            *ok = false;
    }
    return plain;
}

} // namespace kv::plat
