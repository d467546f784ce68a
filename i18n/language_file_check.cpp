/*
 * Compares the text of a language file with the program's text table and collects what differs as
 * readable problems, going on after each one instead of stopping. CheckLanguageFile finds the code
 * page, decodes the file to UTF-8 and runs the later checks on the decoded text: the [Info]
 * values, then names in the file that the table lacks, then each table entry against its English
 * text, then the tips. The English wording comes from the table; the English file serves only for
 * its number of tips.
 */
#include "i18n/language_file_check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "i18n/language_file.h"
#include "i18n/text_table.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace kv {

namespace {

constexpr std::string_view kInfo = "Info";
constexpr std::string_view kTips = "KVTips";

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// "%s", "%d", "%1" ... in their order.
std::vector<std::string> Placeholders(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // A "%%" stands for a percent sign. Both characters are skipped, so that "%%s" does not
        // yield a "%s".
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(text[i + 1])))
            found.emplace_back(text.substr(i, 2));
    }
    return found;
}

bool StartsBlank(std::string_view text) {
    return !text.empty() && (text.front() == ' ' || text.front() == '\t');
}
bool EndsBlank(std::string_view text) {
    return !text.empty() && (text.back() == ' ' || text.back() == '\t');
}

// The file decoded line by line; a problem for each line that does not
// decode in the page.
std::string DecodedFile(std::string_view file, plat::CodePage page,
                        std::vector<std::string>& problems) {
    std::string decoded;
    int lineNumber = 0;
    while (!file.empty()) {
        ++lineNumber;
        const std::size_t end = file.find('\n');
        const std::string_view line = file.substr(0, end);
        file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
        const std::optional<std::string> text = plat::TryToUtf8(line, page);
        // Only the bad line is dropped and the rest is still checked. A key on that line is then
        // reported as missing too, unless it stands elsewhere in its section.
        if (!text) {
            problems.push_back("line " + std::to_string(lineNumber) + " does not decode in " +
                               plat::CodePageName(page));
            continue;
        }
        decoded += *text;
        decoded += '\n';
    }
    return decoded;
}

// Counts from Tip0 up to the first missing or empty tip, so a file with Tip0, Tip1 and Tip3 has 2.
int TipCount(const plat::TMemIniFile& ini) {
    int count = 0;
    while (!ini.ReadString(kTips, "Tip" + std::to_string(count), "").empty())
        ++count;
    return count;
}

void CheckInfo(const plat::TMemIniFile& ini, std::vector<std::string>& problems) {
    for (std::string_view key : {"Language", "charset", "font", "Font Size"}) {
        if (ini.ReadString(kInfo, key, "").empty())
            problems.push_back("[Info] " + std::string(key) + " is missing or empty");
    }
    const std::string charset = ini.ReadString(kInfo, "charset", "1");
    if (!plat::IsIntegerText(charset) || !plat::IsKnownCharset(plat::StrToInt(charset)))
        problems.push_back("[Info] charset \"" + charset + "\" is not a known character set");
    const std::string size = ini.ReadString(kInfo, "Font Size", "8");
    // A missing key was read as "8" and passes, having been reported above; text that is no number
    // becomes 0 and fails the range test. An explicit 0 is reported as well, although the loader
    // accepts it.
    const int32_t points = plat::StrToIntDef(size, 0);
    if (points < kMinLanguageFontSize || points > kMaxLanguageFontSize)
        problems.push_back("[Info] Font Size \"" + size + "\" is not in " +
                           std::to_string(kMinLanguageFontSize) + ".." +
                           std::to_string(kMaxLanguageFontSize));
    for (std::string_view key : {"Language", "font"}) {
        if (CharacterCount(ini.ReadString(kInfo, key, "")) > kMaxLanguageInfoLength)
            problems.push_back("[Info] " + std::string(key) + " is too long");
    }
}

void CheckText(const std::string& name, std::string_view english, std::string_view text,
               std::vector<std::string>& problems) {
    if (text.empty() && !english.empty())
        problems.push_back(name + " is empty");
    // For the English "&File" a text "Datei" gives 0 against 1 and is reported. The checks here
    // are independent, so one text can add several problems.
    if (CountAccelerators(text) != CountAccelerators(english))
        problems.push_back(name + " has " + std::to_string(CountAccelerators(text)) +
                           " accelerators where English has " +
                           std::to_string(CountAccelerators(english)));
    // The lists are compared in order, so "%d of %s" does not match "%s of %d" although the same
    // placeholders occur.
    if (Placeholders(text) != Placeholders(english))
        problems.push_back(name + " does not keep the placeholders of the English text");
    if (StartsBlank(text) != StartsBlank(english) || EndsBlank(text) != EndsBlank(english))
        problems.push_back(name + " does not keep the surrounding blanks of the English text");
    if (CharacterCount(text) > kMaxLanguageTextLength)
        problems.push_back(name + " is longer than " + std::to_string(kMaxLanguageTextLength) +
                           " characters");
}

} // namespace

// A pair "&&" is a literal ampersand and is stepped over as a whole, so "Save && &Exit" counts 1.
// An "&" at the very end has no character to mark and is not counted.
int CountAccelerators(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            ++count;
        ++i;
    }
    return count;
}

LanguageFileReport CheckLanguageFile(std::string_view file, std::string_view englishFile) {
    LanguageFileReport report;
    std::vector<std::string>& problems = report.Problems;

    // The file is parsed twice: here as raw bytes, just to learn its charset with the same
    // defaults as the loader, and again below once it is decoded.
    const std::string charset = plat::TMemIniFile::FromText(file).ReadString(kInfo, "charset", "1");
    const plat::CodePage page = plat::CodePageFromCharset(plat::StrToIntDef(charset, 1));
    const plat::TMemIniFile ini = plat::TMemIniFile::FromText(DecodedFile(file, page, problems));
    CheckInfo(ini, problems);

    // The table's keys by section, as the file's names compare.
    std::map<std::string, std::set<std::string>> tableKeys;
    for (const TextEntry& entry : TextEntries())
        tableKeys[Lower(entry.Section)].insert(Lower(entry.Key));
    for (const std::string& section : ini.ReadSections()) {
        const std::string lower = Lower(section);
        // Neither section is looked up in the text table: CheckInfo has dealt with the first, and
        // the tips are checked at the end.
        if (lower == Lower(kInfo) || lower == Lower(kTips))
            continue;
        const auto keys = tableKeys.find(lower);
        if (keys == tableKeys.end()) {
            problems.push_back("[" + section + "] is not a section of the program");
            continue;
        }
        for (const std::string& key : ini.ReadSection(section)) {
            if (!keys->second.contains(Lower(key)))
                problems.push_back("[" + section + "] " + key + " is not a key of the program");
        }
    }

    for (const TextEntry& entry : TextEntries()) {
        const std::string name = std::string(entry.Section) + "/" + std::string(entry.Key);
        // A missing key gives this one problem only; going on would test an empty text and report
        // it again.
        if (!ini.ValueExists(entry.Section, entry.Key)) {
            problems.push_back(name + " is missing");
            continue;
        }
        const std::string text = ini.ReadString(entry.Section, entry.Key, "");
        CheckText(name, entry.MissingText, text, problems);
        // Listed apart from the problems. Two empty texts are equal as well, but do not count as
        // kept English.
        if (text == entry.MissingText && !text.empty())
            report.KeptEnglish.push_back(name);
    }

    const int englishTips = TipCount(plat::TMemIniFile::FromText(englishFile));
    const int tips = TipCount(ini);
    if (tips != englishTips)
        problems.push_back("[KVTips] has " + std::to_string(tips) + " tips where English has " +
                           std::to_string(englishTips));
    for (const std::string& key : ini.ReadSection(kTips)) {
        // The size test is needed because substr(3) throws on a key shorter than three characters.
        const std::string number = key.size() > 3 ? key.substr(3) : std::string();
        // IsIntegerText stands before the conversions so that StrToInt sees only integer text. A
        // tip after a gap fails the upper bound: with Tip0, Tip1 and Tip3, `tips` is 2 and Tip3 is
        // reported. The last test refuses spellings that are never looked up: "Tip01" converts to
        // 1, which is written back as "1" and not "01".
        if (Lower(key.substr(0, 3)) != "tip" || !plat::IsIntegerText(number) ||
            plat::StrToInt(number) < 0 || plat::StrToInt(number) >= tips ||
            std::to_string(plat::StrToInt(number)) != number)
            problems.push_back("[KVTips] " + key + " is not one of the numbered tips");
        else if (CharacterCount(ini.ReadString(kTips, key, "")) > kMaxLanguageTextLength)
            problems.push_back("[KVTips] " + key + " is too long");
    }
    return report;
}

} // namespace kv
