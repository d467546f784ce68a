/*
 * Fills the engine rows that the search threads and the page share, and builds the query URLs.
 * Loading joins the built-in names with the settings and sets the row count last; the id look-ups
 * and the stop for engine 0 go by that count, so loading must come first. Query forms sit in a
 * constant table of their own with the same ids, while the host is read from the settings at each
 * request. Stopping an engine just posts a message carrying its thread number, so the caller does
 * not wait for the thread.
 */
#include "tools/net/search_engines.h"

#include "core/task_table.h"
#include "core/window_messages.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/ui_queue.h"

namespace kv {

std::array<TSearchEngineInfo, kSearchEngineRows> g_SearchEngines;
// Zero until loading is done, so an earlier look-up finds no row and an earlier stop posts
// nothing.
std::atomic<int32_t> g_SearchEngineQuan{0};

namespace {

constexpr std::string_view kSection = "SearchEngine";

struct EngineName {
    int32_t Id;
    const char* Name;
};
// The order here is the row order and does not follow the ids: 20 is on row 8, 17 on row 10. An
// entry too few would still compile and leave a null Name, which must not be assigned to a
// std::string.
constexpr std::array<EngineName, kSearchEngineRows> kEngineNames{{
    {10, "FileMirrors"},
    {11, "files.kestrovane.example"},
    {12, "Rambler"},
    {13, "FtpFind"},
    {14, "SUNET"},
    {15, "LapLink"},
    {16, "SunSite"},
    {20, "Music Seek"},
    {21, "filesearch mp3"},
    {17, "Alltheweb - files"},
    {24, "Alltheweb - Mp3"},
}};

constexpr std::array<std::string_view, 2> kHrefPlain{"HREF=FTP://", "HREF=HTTP://"};
constexpr std::array<std::string_view, 2> kHrefQuoted{"HREF=\"FTP://", "HREF=\"HTTP://"};

using P = SearchPaging;
using E = LinkEnd;
// The link offset must suit the markers: HREF= has 5 characters, so an unquoted link starts at 5
// and a quoted one at 6. With First 1 and Step 100 the counters run 1, 101, 201; with 0 and 15
// they run 0, 15, 30.
const std::array<SearchEngineForm, kSearchEngineRows> kForms{{
    {10,
     80,
     "/search.src?type=contains&file=",
     "&perpage=50&action=Find&page=",
     "",
     P::Page,
     1,
     1,
     {"HREF=", ""},
     6,
     E::Quote},
    {11, 80, "/cgi-bin/s?q=", "&m=50&t=f&w=a&o=n&f=", "", P::Page, 1, 1, kHrefPlain, 5, E::ClassLf},
    {12, 80, "/db/ftpsearch/search.html?ftype=5&words=", "&fo=1&sort1=n&pn=", "", P::Page, 0, 1,
     kHrefPlain, 5, E::Quote},
    {13, 80,
     "/search.php?query=", "&ppage=100&limdom=&limpath=&doexact=&sort=&theme=&method=iss&page=", "",
     P::Page, 1, 1, kHrefQuoted, 6, E::Quote},
    {14, 8000, "/ftpsearch?query=",
     "&doit=Search&type=Case+insensitive+substring+search&hits=100&matches=&hitsprmatch=&limdom=&"
     "limpath=&f",
     "=Type&f2=Name&f3=-&f4=-&f5=-&f6=-&header=none&sort=none&trlen=20", P::Page, 1, 1, kHrefQuoted,
     6, E::Quote},
    {15, 80, "/cgi-bin/search.pl?file=", "", "", P::Once, 0, 0, kHrefQuoted, 6, E::Quote},
    {16, 8000, "/ftpsearch?query=", "&doit=Search", "", P::Once, 0, 0, kHrefQuoted, 6, E::Quote},
    {20, 80, "/search.phtml?query=",
     "&perpage=100&smartsearch=yes&ftypes=.mp3&showratio=no&minrel=0&start=", "&session=1",
     P::Offset, 1, 100, kHrefQuoted, 6, E::Quote},
    {21, 80, "/cgi-bin/s?q=", "+mp3&m=100&f=", "", P::Offset, 1, 100, kHrefPlain, 5, E::ClassLf},
    {17, 80, "/search?q=", "&c=ftp&cs=iso-8859-1&o=", "&ft=4", P::Offset, 0, 15, kHrefQuoted, 6,
     E::Quote},
    {24, 80, "/search?q=", "&c=mp3&cs=ctf-8&o=", "", P::Offset, 0, 15, kHrefQuoted, 6,
     E::QuoteAngle},
}};

plat::TIniFile SettingsFile() {
    return plat::TIniFile(g_InstallDir + "\\kv.ini");
}

} // namespace

void LoadSearchEngines() {
    plat::TIniFile ini = SettingsFile();
    // The settings load makes the file on a first run; without it (a test
    // setting, a folder that cannot be written) nothing is stored, and every
    // engine is enabled with the window's colour.
    const bool readable = ini.Exists();
    for (int32_t i = 0; i < kSearchEngineRows; ++i) {
        TSearchEngineInfo& row = g_SearchEngines[static_cast<size_t>(i)];
        const std::string key = std::to_string(kEngineNames[static_cast<size_t>(i)].Id);
        row.Name = kEngineNames[static_cast<size_t>(i)].Name;
        row.EngineId = kEngineNames[static_cast<size_t>(i)].Id;
        row.FoundCount = 0;
        row.SearchState = ENGINE_STATE_IDLE;
        row.ThreadNo = 0;
        // Checking first keeps a value the user has set, such as "0", from being overwritten.
        if (readable && !ini.ValueExists(kSection, key))
            ini.WriteString(kSection, key, "1");
        row.Enabled = ini.ReadString(kSection, key, "1") == "0" ? 0 : 1;
        // A file that exists but lacks the colour key gives an empty ColorName, not the window
        // colour's name.
        row.ColorName = readable ? ini.ReadString(kSection, key + "Color", "")
                                 : std::string(kWindowColorName);
    }
    // Set after the loop, so a reader that sees the new count also sees completed rows.
    g_SearchEngineQuan = kSearchEngineRows;
}

int32_t FindEngineRow(int32_t engineId) {
    const int32_t quan = g_SearchEngineQuan.load();
    for (int32_t i = 0; i < quan; ++i) {
        if (g_SearchEngines[static_cast<size_t>(i)].EngineId == engineId)
            return i + 1;
    }
    return 0;
}

// The pointer goes into a global array of fixed size, so it stays valid while rows change.
TSearchEngineInfo* EngineRowOf(int32_t engineId) {
    const int32_t row = FindEngineRow(engineId);
    return row == 0 ? nullptr : &g_SearchEngines[static_cast<size_t>(row - 1)];
}

int32_t EngineThreadNumber(int32_t engineId) {
    const TSearchEngineInfo* row = EngineRowOf(engineId);
    return row == nullptr ? 0 : row->ThreadNo.load();
}

void PostAbortSearch(int32_t threadNo) {
    if (threadNo > 0)
        plat::PostMessage(WM_ABORT_SEARCH, static_cast<uint64_t>(threadNo));
}

// Zero can mean all engines because no engine has that id. An unknown id yields thread number 0,
// for which nothing is posted.
void StopSearchThreads(int32_t engineId) {
    if (engineId != 0) {
        PostAbortSearch(EngineThreadNumber(engineId));
        return;
    }
    const int32_t quan = g_SearchEngineQuan.load();
    for (int32_t i = 0; i < quan; ++i)
        PostAbortSearch(g_SearchEngines[static_cast<size_t>(i)].ThreadNo.load());
}

const SearchEngineForm* SearchFormOf(int32_t engineId) {
    for (const SearchEngineForm& form : kForms) {
        if (form.EngineId == engineId)
            return &form;
    }
    return nullptr;
}

std::string SearchEngineHost(int32_t engineId) {
    return plat::Trim(SettingsFile().ReadString(kSection, std::to_string(engineId) + "Host", ""));
}

// The keyword goes in as it is, so the caller must have escaped it. Engine 17 with keyword abc and
// counter 15 gives the path /search?q=abc&c=ftp&cs=iso-8859-1&o=15&ft=4.
std::string BuildSearchQueryUrl(const SearchEngineForm& form, const std::string& host,
                                const std::string& keyword, int32_t counter) {
    if (host.empty())
        return {};
    std::string url = "http://" + host;
    // A colon in the host setting counts as a port given there; without one, engine 14 gets
    // ":8000" added.
    if (host.find(':') == std::string::npos && form.DefaultPort != 80)
        url += ":" + std::to_string(form.DefaultPort);
    url += form.Before;
    url += keyword;
    url += form.Middle;
    if (form.Paging != SearchPaging::Once)
        url += std::to_string(counter);
    url += form.After;
    return url;
}

} // namespace kv
