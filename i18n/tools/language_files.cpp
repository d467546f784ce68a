// Builds the language files the program is installed with.
//
//   kv-language-files english <source> <out>
//       The English file: [Info] and [KVTips] of <source>, every text of the
//       table in English.
//   kv-language-files translation <source> <english file> <out>
//       A translation kept in UTF-8 in <source>, written in the code page its
//       [Info] charset names.
//
// Sections and keys are written in the table's order.  A file that does not
// pass the language-file check is not written: the problems are listed and
// the exit code is 1.  The texts left as the English text are listed on the
// standard output.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "i18n/language_file_check.h"
#include "i18n/text_table.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace {

using namespace kv;

constexpr std::string_view kInfoKeys[] = {"Language", "charset", "font", "Font Size"};

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects the lines of the file to write, each in the target code page.
class FileWriter {
public:
    explicit FileWriter(plat::CodePage page) : page_(page) {}

    void Section(std::string_view name) {
        if (!text_.empty())
            text_ += "\r\n";
        Line("[" + std::string(name) + "]");
    }
    void Value(std::string_view key, std::string_view value) {
        Line(std::string(key) + "=" + plat::StoredValue(value));
    }
    const std::string& Text() const { return text_; }
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    void Line(const std::string& utf8) {
        const std::optional<std::string> bytes = plat::TryFromUtf8(utf8, page_);
        if (!bytes)
            problems_.push_back("\"" + utf8 + "\" cannot be written in " +
                                plat::CodePageName(page_));
        text_ += bytes.value_or(std::string());
        text_ += "\r\n";
    }

    plat::CodePage page_;
    std::string text_;
    std::vector<std::string> problems_;
};

// Sections in the order their first key stands in the table.
std::vector<std::string_view> TableSections() {
    std::vector<std::string_view> sections;
    for (const TextEntry& entry : TextEntries()) {
        if (std::find(sections.begin(), sections.end(), entry.Section) == sections.end())
            sections.push_back(entry.Section);
    }
    return sections;
}

// The file's bytes: [Info] and [KVTips] from the source, each text from
// `textOf` (nullopt: the source lacks it).
std::string BuildFile(const plat::TMemIniFile& source,
                      const std::function<std::optional<std::string>(const TextEntry&)>& textOf,
                      std::vector<std::string>& problems) {
    const plat::CodePage page =
        plat::CodePageFromCharset(plat::StrToIntDef(source.ReadString("Info", "charset", "1"), 1));
    FileWriter writer(page);
    writer.Section("Info");
    for (std::string_view key : kInfoKeys)
        writer.Value(key, source.ReadString("Info", key, ""));
    for (std::string_view section : TableSections()) {
        writer.Section(section);
        for (const TextEntry& entry : TextEntries()) {
            if (entry.Section != section)
                continue;
            const std::optional<std::string> text = textOf(entry);
            if (!text)
                problems.push_back(std::string(section) + "/" + std::string(entry.Key) +
                                   " is missing");
            writer.Value(entry.Key, text.value_or(std::string()));
        }
    }
    writer.Section("KVTips");
    for (const std::string& key : source.ReadSection("KVTips"))
        writer.Value(key, source.ReadString("KVTips", key, ""));
    problems.insert(problems.end(), writer.Problems().begin(), writer.Problems().end());
    return writer.Text();
}

// Sections and keys of a translation's source that the program does not know.
void CheckSourceNames(const plat::TMemIniFile& source, std::vector<std::string>& problems) {
    for (const std::string& section : source.ReadSections()) {
        if (plat::SameText(section, "Info") || plat::SameText(section, "KVTips"))
            continue;
        for (const std::string& key : source.ReadSection(section)) {
            if (!FindTextId(section, key))
                problems.push_back("[" + section + "] " + key + " is not a key of the program");
        }
    }
}

int Finish(const std::string& out, const std::string& bytes, std::string_view english,
           std::vector<std::string> problems) {
    const LanguageFileReport report = CheckLanguageFile(bytes, english.empty() ? bytes : english);
    problems.insert(problems.end(), report.Problems.begin(), report.Problems.end());
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            std::cerr << out << ": " << problem << '\n';
        return 1;
    }
    for (const std::string& name :
         english.empty() ? std::vector<std::string>() : report.KeptEnglish)
        std::cout << out << ": kept in English: " << name << '\n';
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush()) {
        std::cerr << out << ": cannot be written\n";
        return 1;
    }
    return 0;
}

int Usage() {
    std::cerr << "usage: kv-language-files english <source> <out>\n"
                 "       kv-language-files translation <source> <english file> <out>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    const bool english = args[0] == "english" && args.size() == 3;
    const bool translation = args[0] == "translation" && args.size() == 4;
    if (!english && !translation)
        return Usage();

    const std::optional<std::string> sourceText = ReadWholeFile(args[1]);
    if (!sourceText || !plat::IsValidUtf8(*sourceText)) {
        std::cerr << args[1] << ": missing or not UTF-8\n";
        return 1;
    }
    const plat::TMemIniFile source = plat::TMemIniFile::FromText(*sourceText);
    std::vector<std::string> problems;
    if (english) {
        const std::string bytes = BuildFile(
            source, [](const TextEntry& e) { return std::string(e.MissingText); }, problems);
        return Finish(args[2], bytes, {}, std::move(problems));
    }

    const std::optional<std::string> englishFile = ReadWholeFile(args[2]);
    if (!englishFile) {
        std::cerr << args[2] << ": missing\n";
        return 1;
    }
    CheckSourceNames(source, problems);
    const std::string bytes = BuildFile(
        source,
        [&](const TextEntry& e) -> std::optional<std::string> {
            if (!source.ValueExists(e.Section, e.Key))
                return std::nullopt;
            return source.ReadString(e.Section, e.Key, "");
        },
        problems);
    return Finish(args[3], bytes, *englishFile, std::move(problems));
}
