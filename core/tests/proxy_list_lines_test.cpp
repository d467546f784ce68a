/*
 * Exercises the text form of proxies: checking ports and fields, writing a proxy as a line,
 * masking its password, and importing lines into the table. ProxyListImport turns each line into
 * an added entry, a skip or a failure, and keeps counts plus the last failed line in masked form.
 * Imported entries land in the global g_ProxyInfo, so the outcome of a line depends on what is
 * already there and line order matters. The last test joins both directions by exporting entries
 * and importing them again.
 */
#include "core/proxy_list_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/task_table.h"

namespace kv {
namespace {

// The table is global, so entries left by another test would shift the numbers used here and turn
// expected additions into duplicates. It is reset on both sides of each test.
class ProxyListLinesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProxyTable(); }
    void TearDown() override { ResetProxyTable(); }

    // Entries are numbered from 1, so the count after an addition is also the number of the newest
    // entry.
    static const KVProxyInfo& Entry(int32_t n) { return g_ProxyInfo.At(n); }
};

// Port 0 is the answer for any text that is not a port from 1 to 65535, so a written "0" and "abc"
// look the same to the caller.
TEST(ProxyFieldChecks, PortsAndFields) {
    struct PortCase {
        const char* text;
        int32_t port;
    };
    for (const PortCase& c : std::vector<PortCase>{{"1", 1},
                                                   {"65535", 65535},
                                                   {"0", 0},
                                                   {"65536", 0},
                                                   {"70000", 0},
                                                   {"abc", 0},
                                                   {"", 0},
                                                   {"-80", 0},
                                                   {"3128", 3128}})
        EXPECT_EQ(ProxyPortOf(c.text), c.port) << c.text;

    // One character more than the longest accepted name of 255.
    const std::string longText(256, 'a');
    // An empty result means no fault; otherwise the word names the bad field. The failing calls
    // below break one field each, so nothing here fixes which field is reported when several are
    // bad.
    EXPECT_EQ(ProxyFieldFault("n", "s", "u", "p"), "");
    EXPECT_EQ(ProxyFieldFault(std::string(255, 'a'), "s", "", ""), "");
    EXPECT_EQ(ProxyFieldFault(longText, "s", "", ""), "name");
    EXPECT_EQ(ProxyFieldFault("n", longText, "", ""), "server");
    EXPECT_EQ(ProxyFieldFault("n", "a b", "", ""), "server");
    EXPECT_EQ(ProxyFieldFault("n", "s", "a\tb", ""), "user");
    // 0x7f is the DEL control character, refused like the tab in the user and the blank inside the
    // server.
    EXPECT_EQ(ProxyFieldFault("n", "s", "", std::string("p\x7f")), "password");
}

TEST(ProxyExportLines, BothFormsAndTypeWords) {
    KVProxyInfo entry;
    entry.Type = PROXY_TYPE_SOCKS5;
    // The blanks around server, user and password must not reach the line, while the colon inside
    // the password must: " p:w" is written as "p:w".
    entry.Server = " 10.0.0.1 ";
    entry.Port = 1080;
    entry.User = "u ";
    entry.Password = " p:w";
    // The flag picks the form: true puts the type word first, before "=", and false puts it after
    // the port, behind "@".
    EXPECT_EQ(ProxyExportLine(entry, true), "SOCKS5=10.0.0.1:1080:u:p:w");
    EXPECT_EQ(ProxyExportLine(entry, false), "10.0.0.1:1080@SOCKS5:u:p:w");
    entry.Type = PROXY_TYPE_DIRECT;
    EXPECT_EQ(ProxyExportLine(entry, true), "DIRECT=10.0.0.1:1080:u:p:w");
    EXPECT_EQ(ProxyTypeOfWord("socks4"), PROXY_TYPE_SOCKS4);
    EXPECT_EQ(ProxyTypeOfWord("Rtsp"), PROXY_TYPE_RTSP);
    EXPECT_EQ(ProxyTypeOfWord(""), PROXY_TYPE_HTTP);
    // DIRECT is written by the export but not recognised on the way back: like an empty word, it
    // gives HTTP.
    EXPECT_EQ(ProxyTypeOfWord("DIRECT"), PROXY_TYPE_HTTP);
}

TEST(ProxyExportLines, MaskHidesThePasswordAndCutsLongLines) {
    // The password runs to the end of the line, colons included, so "secret:more" becomes a single
    // mask. The mask has eight stars for eleven characters and so does not tell the password's
    // length.
    EXPECT_EQ(MaskedProxyLine("socks5=h:1:u:secret:more"), "socks5=h:1:u:********");
    EXPECT_EQ(MaskedProxyLine(" h:abc "), "h:abc");
    EXPECT_EQ(MaskedProxyLine("h:1:user"), "h:1:user");
    EXPECT_EQ(MaskedProxyLine(std::string(2000, 'x')).size(), kMaxProxyListLine);
}

TEST_F(ProxyListLinesTest, LinesGiveTheirEntriesSkipsAndFailures) {
    struct Case {
        std::string line;
        ProxyLineOutcome outcome;
        std::string name; // of the entry added
        int32_t type;
        std::string server;
        int32_t port;
        std::string user;
        std::string password;
    };
    using O = ProxyLineOutcome;
    const std::vector<Case> cases = {
        {"socks5=127.0.0.1:1080:u:p:w", O::Added, "127.0.0.1:1080", PROXY_TYPE_SOCKS5, "127.0.0.1",
         1080, "u", "p:w"},
        {"127.0.0.1:3128", O::Added, "127.0.0.1:3128", PROXY_TYPE_HTTP, "127.0.0.1", 3128, "", ""},
        {"h:", O::Added, "h:80", PROXY_TYPE_HTTP, "h", 80, "", ""},
        {"=h:1", O::Added, "h:1", PROXY_TYPE_HTTP, "h", 1, "", ""},
        {"socks4=", O::Skipped, "", 0, "", 0, "", ""},
        {"", O::Skipped, "", 0, "", 0, "", ""},
        {"\r", O::Skipped, "", 0, "", 0, "", ""},
        {"h:abc", O::Failed, "", 0, "", 0, "", ""},
        {"h:70000", O::Failed, "", 0, "", 0, "", ""},
        {"h:0", O::Failed, "", 0, "", 0, "", ""},
        {"a b:80", O::Failed, "", 0, "", 0, "", ""},
        {std::string(2000, 'h'), O::Failed, "", 0, "", 0, "", ""},
        {"ftp=f.example:21:anon:pw\r", O::Added, "f.example:21", PROXY_TYPE_FTP, "f.example", 21,
         "anon", "pw"},
        // The new-file export form.
        {"m.example:1755@MMS:u:p", O::Added, "m.example:1755", PROXY_TYPE_MMS, "m.example", 1755,
         "u", "p"},
        {"r.example:554@RTSP::", O::Added, "r.example:554", PROXY_TYPE_RTSP, "r.example", 554, "",
         ""},
        // Same type, server and port again: skipped without a failure.
        {"HTTP=127.0.0.1:3128", O::Skipped, "", 0, "", 0, "", ""},
        // Same name under another type: numbered.
        {"socks4=127.0.0.1:3128", O::Added, "127.0.0.1:3128[2]", PROXY_TYPE_SOCKS4, "127.0.0.1",
         3128, "", ""},
        {"socks5=127.0.0.1:3128", O::Added, "127.0.0.1:3128[3]", PROXY_TYPE_SOCKS5, "127.0.0.1",
         3128, "", ""},
    };
    ProxyListImport import("");
    int32_t expectedEntries = 0;
    int32_t expectedFailures = 0;
    for (const Case& c : cases) {
        // A wrong outcome ends the test, since later rows would then be compared with a table in
        // the wrong state.
        ASSERT_EQ(import.AddLine(c.line), c.outcome) << c.line;
        if (c.outcome == O::Failed)
            ++expectedFailures;
        if (c.outcome != O::Added)
            continue;
        ++expectedEntries;
        // This also catches a skipped or failed row that appended an entry, because the count
        // would be too high at the next addition. The last row is an addition, so no row escapes
        // the check.
        ASSERT_EQ(g_ProxyInfo.Count(), expectedEntries);
        const KVProxyInfo& e = Entry(expectedEntries);
        EXPECT_EQ(e.Name, c.name);
        EXPECT_EQ(e.Type, c.type) << c.line;
        EXPECT_EQ(e.Server, c.server);
        EXPECT_EQ(e.Port, c.port);
        EXPECT_EQ(e.User, c.user);
        EXPECT_EQ(e.Password, c.password);
        // Authorization follows the user alone: "anon" gives 1, and the RTSP row with its empty
        // user and password gives 0.
        EXPECT_EQ(e.Authorization, c.user.empty() ? 0 : 1);
        EXPECT_EQ(e.State, PROXY_STATE_UNVERIFIED);
        // One sum covers four flags: an imported entry becomes the default of no protocol.
        EXPECT_EQ(e.HttpDefault + e.FtpDefault + e.MmsDefault + e.RtspDefault, 0);
        EXPECT_EQ(e.UsedInMultiProxy, 0);
    }
    EXPECT_EQ(import.Added(), expectedEntries);
    EXPECT_EQ(import.Failed(), expectedFailures);
    // The last failing row is the one of 2000 characters, so the kept line is cut to the limit.
    EXPECT_EQ(import.LastFailedLine(), std::string(kMaxProxyListLine, 'h'));
    // Nine additions leave the value at 1, so it is a flag and not a count.
    EXPECT_EQ(g_TaskDataChanged.load(), 1);

    // A second run over the same lines adds nothing.
    ProxyListImport again("");
    for (const Case& c : cases)
        again.AddLine(c.line);
    EXPECT_EQ(again.Added(), 0);
    EXPECT_EQ(g_ProxyInfo.Count(), expectedEntries);
}

TEST_F(ProxyListLinesTest, TheComboTypeWinsAndDeletedEntriesAreNotDuplicates) {
    // With the import's SOCKS4 in force, the first line matches this entry in type, server, port
    // and name. Only its deleted state lets the line be added, and under the plain name without a
    // number.
    KVProxyInfo gone;
    gone.Name = "h:8080";
    gone.Type = PROXY_TYPE_SOCKS4;
    gone.Server = "h";
    gone.Port = 8080;
    gone.State = PROXY_STATE_DELETED;
    g_ProxyInfo.Append(gone);
    ProxyListImport import("SOCKS4");
    EXPECT_EQ(import.AddLine("socks5=h:8080"), ProxyLineOutcome::Added);
    EXPECT_EQ(import.AddLine("k:1@RTSP"), ProxyLineOutcome::Added);
    // The deleted entry keeps number 1, so the additions are 2 and 3.
    EXPECT_EQ(Entry(2).Type, PROXY_TYPE_SOCKS4);
    EXPECT_EQ(Entry(2).Name, "h:8080");
    EXPECT_EQ(Entry(3).Type, PROXY_TYPE_SOCKS4);
}

TEST_F(ProxyListLinesTest, TheFailedLineIsMasked) {
    ProxyListImport import("");
    // Port 99999 is above 65535, which makes the line fail with its password still in it.
    EXPECT_EQ(import.AddLine("socks5=h:99999:user:topsecret"), ProxyLineOutcome::Failed);
    EXPECT_EQ(import.LastFailedLine(), "socks5=h:99999:user:********");
    EXPECT_EQ(import.LastFailedLine().find("topsecret"), std::string::npos);
}

TEST_F(ProxyListLinesTest, EveryExportFormImportsBackToTheSameEntries) {
    std::vector<KVProxyInfo> originals;
    // The loop counts through the type constants, so a new type is covered only if its value lies
    // between these two.
    for (int32_t type = PROXY_TYPE_SOCKS4; type <= PROXY_TYPE_RTSP; ++type) {
        KVProxyInfo e;
        e.Type = type;
        e.Server = "10.0.0." + std::to_string(type);
        e.Port = 1000 + type;
        // The import names an entry server:port, so the original must be named alike to compare
        // equal.
        e.Name = e.Server + ":" + std::to_string(e.Port);
        // Even types get a login whose password holds a colon, odd ones none, so both shapes pass
        // through both forms.
        if (type % 2 == 0) {
            e.User = "user" + std::to_string(type);
            e.Password = "pw:" + std::to_string(type);
            e.Authorization = 1;
        }
        originals.push_back(e);
    }
    for (bool replaceForm : {true, false}) {
        // The second form describes the same proxies, which would all be skipped as duplicates in
        // a table still filled by the first.
        ResetProxyTable();
        ProxyListImport import("");
        for (const KVProxyInfo& e : originals)
            ASSERT_EQ(import.AddLine(ProxyExportLine(e, replaceForm)), ProxyLineOutcome::Added);
        ASSERT_EQ(g_ProxyInfo.Count(), static_cast<int32_t>(originals.size()));
        for (size_t i = 0; i < originals.size(); ++i) {
            const KVProxyInfo& got = Entry(static_cast<int32_t>(i + 1));
            EXPECT_EQ(got.Name, originals[i].Name);
            EXPECT_EQ(got.Type, originals[i].Type);
            EXPECT_EQ(got.Server, originals[i].Server);
            EXPECT_EQ(got.Port, originals[i].Port);
            EXPECT_EQ(got.User, originals[i].User);
            EXPECT_EQ(got.Password, originals[i].Password);
            EXPECT_EQ(got.Authorization, originals[i].Authorization);
        }
    }
}

} // namespace
} // namespace kv
