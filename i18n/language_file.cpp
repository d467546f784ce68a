/*
 * Turns the ini file of one language into the program's texts and font values, and answers
 * questions about such files for menus and tips. Loading settles the code page from the [Info]
 * charset first, decodes the font name and the texts with it, and hands the texts to the text
 * table in one go at the end. The lookups for a display name or a tip open the file anew and leave
 * the table and the font values alone. They share the loader's name check and decoding, so the
 * same limits apply.
 */
#include "i18n/language_file.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "i18n/text_table.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kv {

std::string g_LanguageCharset;
std::string g_LanguageFont;
int32_t g_LanguageFontSize = 0;

void ResetLanguageFont() {
    g_LanguageCharset.clear();
    g_LanguageFont.clear();
    g_LanguageFontSize = 0;
}

namespace {

constexpr std::string_view kInfo = "Info";

// One run of keys of a section, in table order, read in one go.
struct ReadRun {
    std::string_view Section;
    TextId First;
    TextId Last;
};

// The loading order: runs of keys and the gauge after each block of runs
// (0 = no gauge step).  A section may stand in several runs; in the file it
// stands once.
struct ReadBlock {
    // The list does not own its runs. They live as long as kReadOrder because that array is
    // initialized directly from braces; a ReadBlock filled from a temporary list would be left
    // pointing at dead runs.
    std::initializer_list<ReadRun> Runs;
    int32_t GaugeAfter;
};

using enum TextId;
// The runs have to cover the whole range of TextId: the loader starts from empty strings, so an id
// that no run names would end up blank instead of taking its missing-key text.
const ReadBlock kReadOrder[] = {
    {{{"KestrovaneMain", A1100, A4LC001}}, 10},
    {{{"AddDownTaskWin", BTitle, BLC403}}, 20},
    {{{"AddCategaryWin", CTitle, CGC001}}, 30},
    {{{"CateInfoWin", DTitle, DBC002}}, 40},
    {{{"CurrentAdapterWin", ETitle, EBC003}, {"DeleteWin", FTitle, FCC001}}, 50},
    {{{"DispRecentDownlog", GTitle, GLC102}}, 60},
    {{{"NotifyWin", HTitle, HLC102}}, 70},
    {{{"ProxyWin", KTitle, KCC001},
      {"SelectAdapterWin", NTitle, NLC101},
      {"ShutdownWin", PTitle, PBC002}},
     80},
    {{{"TopDownSetWin", QTitle, QRC003},
      {"DownloadAllWin", STitle, SLC200},
      {"CheckNewestVerWin", TTitle, TBC004},
      {"AddPatchTasksWin", UTitle, ULC100},
      {"SitePropertyWin", VTitle, VBC002}},
     90},
    {{{"String", Z001, Z009},
      {"KV30", Z010, Z012},
      {"String", ZibsLogGrid_0, ZibsLogGrid_17},
      {"String1", g_String1_1, g_String1_103},
      {"String2", g_String2_1, g_String2_19},
      {"String3", g_String3_1, g_String3_5},
      {"String5", g_String5_1, g_String5_23},
      {"String6", g_String6_1, g_String6_3},
      {"String7", g_String7_1, g_String7_1},
      {"String9", g_String9_1, g_String9_10},
      {"String10", g_String10_1, g_String10_1},
      {"String", g_String11_1, g_String23_5},
      {"KV117", KV117String0, KV117String47},
      {"KV1171", KV1171String1, KV1171String6},
      {"KV1172", KV1172String1, KV1172String1},
      {"KV20", KV20String1, KV20String44},
      {"KV21", KV21String1, KV21String12},
      {"KV30", KV30String1, KV30String10},
      {"KV31", KV31String1, KV31String42},
      {"KV33", KV33String1, KV33String14},
      {"KV40", KV40String1, KV40String48},
      {"KV41", KV41String1, KV41String6},
      {"KV50", KV50String1, KV50String28},
      {"KV52", KV52String1, KV52String2},
      {"KV53", KV53String1, KV53String1},
      {"KV54", KV54String1, KV54String4}},
     0},
};

// A base name names a file in the language folder only: no folder parts.
bool IsPlainName(std::string_view name) {
    // The name is pasted into a path by LanguagePath, which does no checking itself, so separators
    // and the drive colon are refused here: "German" passes, "..\German" and "C:German" do not.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string_view::npos;
}

std::string LanguagePath(const std::string& folder, const std::string& name) {
    return plat::IncludeTrailingPathDelimiter(folder) + "Language\\" + name + ".ini";
}

// A text of the file in UTF-8; nullopt when its bytes do not decode in the
// file's code page or it is longer than `limit` characters.
std::optional<std::string> DecodedValue(const std::string& raw, plat::CodePage page,
                                        std::size_t limit) {
    std::optional<std::string> text = plat::TryToUtf8(raw, page);
    // Counted after decoding, so the limit is in characters and not in bytes of the file: 1024
    // two-byte characters take 2048 bytes there and still pass.
    if (text && CharacterCount(*text) > limit)
        text.reset();
    return text;
}

int32_t FontSizeOf(const std::string& value) {
    // Text that is no number becomes 8 here, a number out of range becomes 8 below: "12" stays 12
    // and "0" stays 0, while "5" and "33" give 8.
    const int32_t size = plat::StrToIntDef(value, kDefaultLanguageFontSize);
    const bool usable = size == 0 || (size >= kMinLanguageFontSize && size <= kMaxLanguageFontSize);
    return usable ? size : kDefaultLanguageFontSize;
}

// The code page of a language file; a charset that is not a number is the
// default character set.
plat::CodePage FileCodePage(const plat::TMemIniFile& ini) {
    const std::string charset = ini.ReadString(kInfo, "charset", "1");
    return plat::CodePageFromCharset(plat::StrToIntDef(charset, 1));
}

} // namespace

std::size_t CharacterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are left out, which leaves one byte
        // per character: of the pair C3 A9 (one accented letter) only C3 counts.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void LoadLanguageFile(const std::string& programFolder, const std::string& name,
                      const LanguageProgress& progress) {
    if (!IsPlainName(name))
        return;
    const plat::TMemIniFile ini(LanguagePath(programFolder, name));
    if (!ini.Loaded())
        return;
    // Has to come before the values below, which cannot be decoded without it; the charset number
    // itself is read undecoded.
    const plat::CodePage page = FileCodePage(ini);
    g_LanguageCharset = plat::ToUtf8(ini.ReadString(kInfo, "charset", "1"), page);
    g_LanguageFont =
        DecodedValue(ini.ReadString(kInfo, "font", "Arial"), page, kMaxLanguageInfoLength)
            .value_or("Arial");
    g_LanguageFontSize = FontSizeOf(ini.ReadString(kInfo, "Font Size", "8"));
    if (progress)
        progress(0);

    // Collected aside, so the table keeps its old texts until the whole file has been read.
    std::vector<std::string> texts(kTextEntryCount);
    for (const ReadBlock& block : kReadOrder) {
        for (const ReadRun& run : block.Runs) {
            for (auto i = static_cast<std::size_t>(run.First);
                 i <= static_cast<std::size_t>(run.Last); ++i) {
                // The id doubles as the index into the table and into `texts`. The key comes from
                // the table but the section from the run, so a run must name the section its
                // entries belong to.
                const TextEntry& entry = TextEntries()[i];
                std::optional<std::string> text;
                // Tells a missing key from one that is present but empty: the first takes
                // MissingText, the second is decoded as it stands.
                if (ini.ValueExists(run.Section, entry.Key))
                    text = DecodedValue(ini.ReadString(run.Section, entry.Key, ""), page,
                                        kMaxLanguageTextLength);
                texts[i] = text ? std::move(*text) : std::string(entry.MissingText);
            }
        }
        // The last block has no step of its own; 100 is reported only once the new texts are in
        // place.
        if (progress && block.GaugeAfter != 0)
            progress(block.GaugeAfter);
    }
    ReplaceAllTexts(std::move(texts));
    if (progress)
        progress(100);
}

void LoadLanguageFile(const std::string& name, const LanguageProgress& progress) {
    LoadLanguageFile(plat::ProgramFolder(), name, progress);
}

std::vector<std::string> GetLanguageList(const std::string& programFolder) {
    std::vector<std::string> names;
    const std::string folder =
        plat::ResolveProgramFile(plat::IncludeTrailingPathDelimiter(programFolder) + "Language");
    // With an error code the iterator reports failure instead of throwing: a missing folder means
    // the loop is not entered and the list stays empty, and an error midway ends it with the names
    // found so far.
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Skips a bare ".ini", which would give an empty name; "German.ini" gives "German".
        if (file.size() > 4 && plat::EndsText(".ini", file))
            names.push_back(file.substr(0, file.size() - 4));
    }
    return names;
}

std::vector<std::string> GetLanguageList() {
    return GetLanguageList(plat::ProgramFolder());
}

std::string LanguageDisplayName(const std::string& folder, const std::string& baseName) {
    if (!IsPlainName(baseName))
        return baseName;
    const plat::TMemIniFile ini(LanguagePath(folder, baseName));
    if (!ini.ValueExists(kInfo, "Language"))
        return baseName;
    const std::optional<std::string> name = DecodedValue(ini.ReadString(kInfo, "Language", ""),
                                                         FileCodePage(ini), kMaxLanguageInfoLength);
    // The length limit was applied before this trimming, so surrounding blanks count towards it.
    return name ? plat::Trim(*name) : baseName;
}

std::optional<std::string> ReadLanguageTip(const std::string& folder, const std::string& baseName,
                                           int64_t number) {
    if (!IsPlainName(baseName))
        return std::nullopt;
    const plat::TMemIniFile ini(LanguagePath(folder, baseName));
    if (!ini.Loaded())
        return std::nullopt;
    return DecodedValue(ini.ReadString("KVTips", "Tip" + std::to_string(number), ""),
                        FileCodePage(ini), kMaxLanguageTextLength)
        .value_or(std::string());
}

bool SaveLanguageChoice(const std::string& installDir, const std::string& name) {
    plat::TIniFile ini(plat::IncludeTrailingPathDelimiter(installDir) + "kv.ini");
    if (!ini.Exists())
        return false;
    // The second value is written only after the first succeeded, so a false result can still
    // leave the new language in the file.
    return ini.WriteString("Language", "Language", name) &&
           ini.WriteString("General", "FirstUse", "1");
}

} // namespace kv
