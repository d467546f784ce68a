// Protected secrets (passwords in the task data file and "kv.ini"), in place
// of the per-user data protection of the original platform.
//
// A random key of the user is kept in the file SecretKeyPath() (mode 0600,
// created on first use); a secret is sealed with libsodium's secretbox
// (XSalsa20-Poly1305) under a fresh nonce and stored as "kvp1:" followed by
// the Base64 of nonce and sealed bytes, so it fits any text field.  A stored
// value without that prefix is plain text from an earlier file and reads as
// itself.
#pragma once

#include <string>
#include <string_view>

namespace kv::plat {

constexpr std::string_view kProtectedPrefix = "kvp1:";

// The key file: $KV_CONFIG_DIR/secret.key when set, else in
// UserConfigFolder().
std::string SecretKeyPath();

// The stored form of a secret; an empty secret stays empty.  On failure (no
// key can be had) returns empty and sets *ok to false: the plain text is
// never returned in its place.
std::string ProtectSecret(std::string_view plain, bool* ok = nullptr);
// The plain text of a stored value.  A plain value is returned as it is; a
// protected value that cannot be opened (damaged, another user's key) gives
// empty with *ok false.
std::string UnprotectSecret(std::string_view stored, bool* ok = nullptr);
bool IsProtectedSecret(std::string_view stored);

} // namespace kv::plat
