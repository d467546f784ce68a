/*
 * Exercises the registry store and the protection of secrets against real files in a temporary
 * folder. A helper object sets two environment variables that direct both stores into that folder,
 * so it has to be built before the first store call and must outlive the last one. The registry
 * cases write values and read them back under other spellings, roots and kinds. The secret cases
 * protect a text, then open it unchanged, damaged, under another key folder or from several
 * threads.
 */
#include "platform/protected_secret.h"
#include "platform/registry.h"

#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kv::plat {
namespace {

using test::TempDir;

// Points the stores at a fresh folder for one test.
class StoreFolder {
public:
    // The member folder is built before this body runs, so its path is ready here; the third
    // argument 1 replaces values already set in the environment.
    StoreFolder() {
        setenv("KV_REGISTRY_DIR", dir_.File("reg").c_str(), 1);
        setenv("KV_CONFIG_DIR", dir_.File("cfg").c_str(), 1);
    }
    // This body runs before the member is destroyed, so the variables are gone before the folder
    // they name.
    ~StoreFolder() {
        unsetenv("KV_REGISTRY_DIR");
        unsetenv("KV_CONFIG_DIR");
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

TEST(Registry, StringsAndIntegersInTwoStores) {
    StoreFolder folder;
    const std::string key = "\\Software\\Kestrovane";
    EXPECT_EQ(RegReadString(RegistryRoot::LocalMachine, key, "Install Dir"), std::nullopt);
    ASSERT_TRUE(RegWriteString(RegistryRoot::LocalMachine, key, "Install Dir", "/opt/kv"));
    // The key matches without regard to case, and without its leading backslash or with a trailing
    // one; the value name ignores case as well.
    EXPECT_EQ(RegReadString(RegistryRoot::LocalMachine, "software\\KESTROVANE\\", "install dir"),
              "/opt/kv");
    // The two roots are separate stores: a value written under one is absent from the other.
    EXPECT_EQ(RegReadString(RegistryRoot::CurrentUser, key, "Install Dir"), std::nullopt);
    ASSERT_TRUE(RegWriteInteger(RegistryRoot::CurrentUser, key, "ProxyEnable", -3));
    EXPECT_EQ(RegReadInteger(RegistryRoot::CurrentUser, key, "ProxyEnable"), -3);
    // A value of the other kind is not there for the reader.
    EXPECT_EQ(RegReadString(RegistryRoot::CurrentUser, key, "ProxyEnable"), std::nullopt);
    EXPECT_EQ(RegReadInteger(RegistryRoot::LocalMachine, key, "Install Dir"), std::nullopt);
    ASSERT_TRUE(RegWriteString(RegistryRoot::CurrentUser, key, "Blank", " a "));
    EXPECT_EQ(RegReadString(RegistryRoot::CurrentUser, key, "Blank"), " a ");
    // Text with a line break is refused at the write, while the blanks around " a " come back
    // intact.
    EXPECT_FALSE(RegWriteString(RegistryRoot::CurrentUser, key, "Bad", "a\nb"));
    EXPECT_TRUE(RegKeyExists(RegistryRoot::CurrentUser, key));
    EXPECT_TRUE(RegDeleteValue(RegistryRoot::CurrentUser, key, "ProxyEnable"));
    EXPECT_FALSE(RegValueExists(RegistryRoot::CurrentUser, key, "ProxyEnable"));
}

TEST(Registry, InstallToolWritesTheInstallationFolder) {
    StoreFolder folder;
    const std::string tool = KV_REGISTER_INSTALL;
    // The tool drops the trailing slash before storing the folder, and it shares the store with
    // this test because the child process inherits the environment.
    ASSERT_EQ(test::RunProgram({tool, "/opt/kestrovane/bin/"}), 0);
    EXPECT_EQ(RegReadString(RegistryRoot::LocalMachine, "\\Software\\Kestrovane", "Install Dir"),
              "/opt/kestrovane/bin");
    EXPECT_NE(test::RunProgram({tool, "relative"}), 0);
}

TEST(ProtectedSecret, RoundTripWithoutPlainText) {
    StoreFolder folder;
    const std::string secret = "p@ss w0rd";
    bool ok = false;
    const std::string stored = ProtectSecret(secret, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(IsProtectedSecret(stored));
    EXPECT_EQ(stored.find(secret), std::string::npos);
    // The explicit length 3 puts the NUL byte into the searched set; without it the set would end
    // at that byte.
    EXPECT_EQ(stored.find_first_of("\r\n\0", 0, 3), std::string::npos);
    EXPECT_NE(ProtectSecret(secret), stored); // a fresh nonce each time
    EXPECT_EQ(UnprotectSecret(stored, &ok), secret);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ProtectSecret(""), "");
    // The key file is the user's alone.
    struct stat st {};
    ASSERT_EQ(stat(SecretKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProtectedSecret, PlainAndDamagedValues) {
    StoreFolder folder;
    bool ok = false;
    EXPECT_EQ(UnprotectSecret("old plain password", &ok), "old plain password");
    EXPECT_TRUE(ok);
    std::string stored = ProtectSecret("secret");
    // Swaps one character near the end for A, or for B if it already is A, so the value is certain
    // to differ from what was stored.
    stored[stored.size() - 3] = stored[stored.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(UnprotectSecret(stored, &ok), "");
    EXPECT_FALSE(ok);
    // The kvp1: prefix marks a value as protected, so a malformed one fails with an empty result
    // instead of being handed back as plain text.
    for (const char* bad : {"kvp1:", "kvp1:!!!!", "kvp1:AAAA"}) {
        EXPECT_EQ(UnprotectSecret(bad, &ok), "") << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

TEST(ProtectedSecret, AnotherUsersKeyCannotOpenIt) {
    StoreFolder folder;
    const std::string stored = ProtectSecret("secret");
    setenv("KV_CONFIG_DIR", folder.dir().File("other").c_str(), 1);
    // Starts as true so that the later false can only come from the failed call.
    bool ok = true;
    EXPECT_EQ(UnprotectSecret(stored, &ok), "");
    EXPECT_FALSE(ok);
}

// The folder is fresh, so no key exists when the threads begin and they may all try to make the
// first one. If two threads ended up with different keys, some values could not be opened in the
// last loop.
TEST(ProtectedSecret, ThreadsShareOneKey) {
    StoreFolder folder;
    std::vector<std::string> stored(8);
    std::vector<std::thread> threads;
    // The vector already has its full size, so each thread writes its own element and needs no
    // lock; i is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < stored.size(); ++i)
        threads.emplace_back([&stored, i] { stored[i] = ProtectSecret("s" + std::to_string(i)); });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(UnprotectSecret(stored[i]), "s" + std::to_string(i));
}

} // namespace
} // namespace kv::plat
