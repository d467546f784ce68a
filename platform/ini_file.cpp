/*
 * Splits ini text into lines that carry byte offsets and works from those offsets. For each lookup
 * TIniFile resolves its path, loads the text and runs ParseLines afresh; FindSection and FindKey
 * pick the line and ReadValue decodes what follows its '='. Its writers splice the loaded text at
 * the offsets and pass the whole of it to WriteFileBytes, holding WriteLock from load to save so
 * that no other writer in the process loses a change. TMemIniFile goes through the same parser
 * once and then answers from its own copies, so it shows nothing written later.
 */
#include "platform/ini_file.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace kv::plat {

namespace {

// Other takes in blank lines, comments, lines without '=' and lines with nothing before the '='.
// Lookups pass over them, but writers keep their bytes.
enum class LineKind { Other, Section, Key };

// One line of an ini file as byte offsets into its text.
struct IniLine {
    size_t begin = 0; // first byte of the line
    size_t end = 0;   // end of its text (before the line break)
    // next - end is the length of the break: 2 for CR LF, 1 for a lone CR or LF, 0 for a last line
    // without one.
    size_t next = 0;  // start of the following line
    LineKind kind = LineKind::Other;
    std::string name;   // section or key name, trimmed
    // The raw value is the range [valueAt, end), and it may be empty.
    size_t valueAt = 0; // for a key: offset just after '='
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the same characters, so it must not outlive them. Text of blanks alone
// becomes empty.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A stored value as read: surrounding blanks, then one pair of matching
// quotes, removed.
std::string ReadValue(std::string_view raw) {
    std::string_view v = TrimBlanks(raw);
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one. Blanks inside the quotes survive, because trimming came first.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

} // namespace

// The counterpart of ReadValue: it adds the one pair of quotes that ReadValue will take off.
std::string StoredValue(std::string_view value) {
    const size_t cut = value.find_first_of("\r\n");
    if (cut != std::string_view::npos)
        value = value.substr(0, cut);
    // Only values that ReadValue would change get quotes. For example "x" in quotes is stored with
    // a second pair around it and loses just that pair when read, while a value with a quote at
    // one end only is stored as it is.
    const bool quote =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                           (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                            value.back() == value.front()));
    return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

namespace {

// The lines cover the text without gaps after any byte-order mark: the next of one line is the
// begin of the following one. Writers rely on this to cut or copy whole lines. Names are copies,
// but the offsets are valid only until the text is changed.
std::vector<IniLine> ParseLines(std::string_view text) {
    std::vector<IniLine> lines;
    size_t pos = 0;
    // A UTF-8 byte-order mark belongs to no name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    // A break at the very end starts no further line, so "a=1" with a line break gives one line,
    // not two.
    while (pos < text.size()) {
        IniLine line;
        line.begin = pos;
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        line.end = end;
        size_t next = end;
        // CR LF is taken as one break, and a CR or LF alone is a break too. Two LFs in a row give
        // an empty line between them.
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n' && (next == end || text[next - 1] == '\r'))
            ++next;
        line.next = next;
        const std::string_view body = TrimBlanks(text.substr(pos, end - pos));
        if (!body.empty() && body.front() == '[') {
            // Text after the ']' is ignored. With "[Main]" close is 5, so four characters are
            // taken from index 1. A header without ']' is named by the rest of its line.
            const size_t close = body.find(']');
            line.kind = LineKind::Section;
            line.name = std::string(TrimBlanks(body.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
        } else if (!body.empty() && body.front() != ';') {
            // The search runs on the untrimmed line so that eq counts from pos. For "  a = 1" at
            // pos 10, eq is 4 and valueAt is 15. Only the first '=' splits, so a value may hold
            // more of them.
            const size_t eq = text.substr(pos, end - pos).find('=');
            if (eq != std::string_view::npos) {
                line.name = std::string(TrimBlanks(text.substr(pos, eq)));
                // A line such as "=5" has no name to look up and stays Other.
                if (!line.name.empty()) {
                    line.kind = LineKind::Key;
                    line.valueAt = pos + eq + 1;
                }
            }
        }
        lines.push_back(std::move(line));
        pos = next;
    }
    return lines;
}

// Index range [first, last) of the body lines of the first section named
// `section`; `header` is its header line.  False when there is none.
bool FindSection(const std::vector<IniLine>& lines, std::string_view section, size_t& header,
                 size_t& last) {
    // On success last is one past the section's final line, so header + 1 == last means that it
    // has no body.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Section || !SameText(lines[i].name, section))
            continue;
        header = i;
        last = i + 1;
        // Any header ends the section, even one of the same name, so keys under a repeated header
        // are not found through this range.
        while (last < lines.size() && lines[last].kind != LineKind::Section)
            ++last;
        return true;
    }
    return false;
}

// Index of the first key line named `key` of the section, or npos.
size_t FindKey(const std::vector<IniLine>& lines, std::string_view section, std::string_view key) {
    size_t header = 0, last = 0;
    if (!FindSection(lines, section, header, last))
        return std::string::npos;
    // The search starts below a header, so keys above the first header of the file cannot be
    // reached.
    for (size_t i = header + 1; i < last; ++i)
        if (lines[i].kind == LineKind::Key && SameText(lines[i].name, key))
            return i;
    return std::string::npos;
}

// The first break in the text decides for added lines, so they match the file even when it mixes
// styles further down. Text without any break gets CR LF.
std::string LineBreakOf(std::string_view text) {
    const size_t i = text.find_first_of("\r\n");
    if (i == std::string_view::npos)
        return "\r\n";
    if (text[i] == '\n')
        return "\n";
    return i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
}

// A ']' would end the name early when read back: "a]b" would come back as "a", and the next write
// would not find its own section.
bool ValidSection(std::string_view name) {
    return !TrimBlanks(name).empty() && name.find_first_of("\r\n]") == std::string_view::npos;
}

// The first character is tested after trimming because ParseLines trims before it tells comments
// and headers from keys. An '=' in the name would move the split: key "a=b" with value "c" would
// read as key "a" with value "b=c".
bool ValidKey(std::string_view name) {
    const std::string_view t = TrimBlanks(name);
    return !t.empty() && t.front() != ';' && t.front() != '[' &&
           name.find_first_of("\r\n=") == std::string_view::npos;
}

// Writers of every ini object in the process take turns.
std::mutex& WriteLock() {
    // Created on first use, which C++ makes thread-safe, so it also works for calls made during
    // static initialisation. It does not hold off other processes, and readers do not take it.
    static std::mutex lock;
    return lock;
}

// The file's bytes; a missing file is empty.  False on another read error.
bool LoadText(const std::string& path, std::string& text) {
    text.clear();
    if (ReadFileBytes(path, text))
        return true;
    // A file that is there but cannot be read, or a folder at that path, counts as an error.
    // Writers then give up instead of replacing the unread content with their own line.
    return !FileExists(path) && !DirectoryExists(path);
}

// Keeps the spelling of the first header when later ones differ only in case.
std::vector<std::string> SectionNames(const std::vector<IniLine>& lines) {
    std::vector<std::string> names;
    for (const IniLine& line : lines) {
        if (line.kind != LineKind::Section)
            continue;
        bool seen = false;
        for (const std::string& n : names)
            seen = seen || SameText(n, line.name);
        if (!seen)
            names.push_back(line.name);
    }
    return names;
}

// Keys (and, when `values`, "key=value") of the first section of a name.
std::vector<std::string> SectionEntries(std::string_view text, const std::vector<IniLine>& lines,
                                        std::string_view section, bool values) {
    std::vector<std::string> out;
    size_t header = 0, last = 0;
    if (!FindSection(lines, section, header, last))
        return out;
    std::vector<std::string> seen;
    // Values are cut from text by the offsets in lines, so both arguments must belong to the same
    // unchanged text.
    for (size_t i = header + 1; i < last; ++i) {
        const IniLine& line = lines[i];
        if (line.kind != LineKind::Key)
            continue;
        bool duplicate = false;
        for (const std::string& s : seen)
            duplicate = duplicate || SameText(s, line.name);
        // The first key of a name wins here as in FindKey, so a listed value is the one that
        // ReadString would return.
        if (duplicate)
            continue;
        seen.push_back(line.name);
        if (values)
            out.push_back(line.name + "=" +
                          ReadValue(text.substr(line.valueAt, line.end - line.valueAt)));
        else
            out.push_back(line.name);
    }
    return out;
}

} // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::File() const {
    return ResolveProgramFile(path_);
}

bool TIniFile::Exists() const {
    return FileExists(File());
}

// The fallback comes back exactly as given, without trimming or unquoting. A key that is present
// with nothing after its '=' returns an empty string, not the fallback.
std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
    std::string text;
    if (!LoadText(File(), text))
        return std::string(fallback);
    const std::vector<IniLine> lines = ParseLines(text);
    const size_t i = FindKey(lines, TrimBlanks(section), TrimBlanks(key));
    if (i == std::string::npos)
        return std::string(fallback);
    const IniLine& line = lines[i];
    return ReadValue(std::string_view(text).substr(line.valueAt, line.end - line.valueAt));
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t fallback) const {
    return StrToIntDef(ReadString(section, key, ""), fallback);
}

int64_t TIniFile::ReadInt64(std::string_view section, std::string_view key,
                            int64_t fallback) const {
    return StrToInt64Def(ReadString(section, key, ""), fallback);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // Any nonzero integer is true, so a stored 2 reads as true.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Bad names are refused before the file is touched, so a failed check leaves it as it was.
    if (!ValidSection(section) || !ValidKey(key))
        return false;
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    // Taken before the load and held past the save: two writers that loaded the same text would
    // otherwise each save it without the other's change.
    std::lock_guard guard(WriteLock());
    const std::string file = File();
    std::string text;
    if (!LoadText(file, text))
        return false;
    const std::vector<IniLine> lines = ParseLines(text);
    const std::string stored = StoredValue(value);
    const std::string eol = LineBreakOf(text);
    const size_t keyLine = FindKey(lines, section, key);
    if (keyLine != std::string::npos) {
        const IniLine& line = lines[keyLine];
        // The raw bytes are compared, blanks included. An equal value needs no write, while "Key=
        // 5" set to 5 is still rewritten as "Key=5".
        if (std::string_view(text).substr(line.valueAt, line.end - line.valueAt) == stored)
            return true;
        text.replace(line.valueAt, line.end - line.valueAt, stored);
    } else if (size_t header = 0, last = 0; FindSection(lines, section, header, last)) {
        // After the section's last non-blank line.
        size_t after = header;
        // Trailing blank lines stay below the new key, so they go on separating this section from
        // the next. With a header, one key, a blank line and another header, the entry goes in
        // after the key. A section with no body gets it right after the header.
        for (size_t i = header + 1; i < last; ++i)
            if (!TrimBlanks(
                     std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin))
                     .empty())
                after = i;
        const IniLine& line = lines[after];
        const std::string entry = std::string(key) + "=" + stored + eol;
        // Without this case the entry would join the last line: "x=1" and "y=2" would become
        // "x=1y=2".
        if (line.next == line.end) // the last line of the file, without a break
            text.insert(line.end, eol + entry);
        else
            text.insert(line.next, entry);
    } else {
        // A last line without a break needs one before the new header. Text that is empty or only
        // a byte-order mark gets none, since the header can start there directly.
        const bool onlyMark = text == "\xEF\xBB\xBF";
        if (!text.empty() && !onlyMark && text.back() != '\n' && text.back() != '\r')
            text += eol;
        text += "[" + std::string(section) + "]" + eol + std::string(key) + "=" + stored + eol;
    }
    return WriteFileBytes(file, text);
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
    return WriteString(section, key, IntToStr(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const {
    std::string text;
    if (!LoadText(File(), text))
        return false;
    size_t header = 0, last = 0;
    return FindSection(ParseLines(text), TrimBlanks(section), header, last);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    std::string text;
    if (!LoadText(File(), text))
        return false;
    return FindKey(ParseLines(text), TrimBlanks(section), TrimBlanks(key)) != std::string::npos;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::string text;
    if (!LoadText(File(), text))
        return {};
    return SectionNames(ParseLines(text));
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    std::string text;
    if (!LoadText(File(), text))
        return {};
    return SectionEntries(text, ParseLines(text), TrimBlanks(section), false);
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
    std::string text;
    if (!LoadText(File(), text))
        return {};
    return SectionEntries(text, ParseLines(text), TrimBlanks(section), true);
}

// A key or file that is not there counts as success and nothing is written. Only the first
// matching line goes, so a second key of that name becomes the one that reads find.
bool TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard guard(WriteLock());
    const std::string file = File();
    std::string text;
    if (!LoadText(file, text))
        return false;
    const std::vector<IniLine> lines = ParseLines(text);
    const size_t i = FindKey(lines, TrimBlanks(section), TrimBlanks(key));
    if (i == std::string::npos)
        return true;
    // Erasing up to next removes the line break too, so no blank line is left behind.
    text.erase(lines[i].begin, lines[i].next - lines[i].begin);
    return WriteFileBytes(file, text);
}

bool TIniFile::EraseSection(std::string_view section) {
    section = TrimBlanks(section);
    std::lock_guard guard(WriteLock());
    const std::string file = File();
    std::string text;
    if (!LoadText(file, text))
        return false;
    const std::vector<IniLine> lines = ParseLines(text);
    std::string kept;
    kept.reserve(text.size());
    // The parsed lines start after the mark, so copying lines alone would drop it.
    if (!lines.empty())
        kept.append(text, 0, lines.front().begin); // a byte-order mark
    bool erasing = false, changed = false;
    for (const IniLine& line : lines) {
        // Decided anew at each header, so every section of that name goes with all its lines,
        // comments included. Lines above the first header are kept because erasing starts out
        // false.
        if (line.kind == LineKind::Section)
            erasing = SameText(line.name, section);
        if (erasing)
            changed = true;
        else
            kept.append(text, line.begin, line.next - line.begin);
    }
    // When nothing matched, the file is not written, and a missing file is not created.
    return !changed || WriteFileBytes(file, kept);
}

TMemIniFile::TMemIniFile(std::string_view path) {
    std::string text;
    const bool read = ReadFileBytes(ResolveProgramFile(path), text);
    *this = FromText(text);
    // Set after the assignment, because FromText marks its result as loaded whatever text it is
    // given.
    loaded_ = read;
}

TMemIniFile TMemIniFile::FromText(std::string_view text) {
    TMemIniFile ini;
    ini.loaded_ = true;
    // Points into sections_, which may move its elements when it grows. It is therefore set again
    // after each push_back and used only until the next header.
    Section* current = nullptr;
    for (const IniLine& line : ParseLines(text)) {
        if (line.kind == LineKind::Section) {
            ini.sections_.push_back({line.name, {}});
            current = &ini.sections_.back();
        } else if (line.kind == LineKind::Key && current != nullptr) {
            // Names and values are copied out, so the object does not depend on text after this
            // returns. Repeated sections and keys are stored too; the lookups pick the first.
            current->entries.push_back(
                {line.name, ReadValue(text.substr(line.valueAt, line.end - line.valueAt))});
        }
    }
    return ini;
}

// The pointer leads into sections_ and is valid only while this object lives and is not assigned
// to.
const TMemIniFile::Section* TMemIniFile::Find(std::string_view section) const {
    section = TrimBlanks(section);
    for (const Section& s : sections_)
        if (SameText(s.name, section))
            return &s;
    return nullptr;
}

const TMemIniFile::Entry* TMemIniFile::Find(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (s == nullptr)
        return nullptr;
    key = TrimBlanks(key);
    for (const Entry& e : s->entries)
        if (SameText(e.key, key))
            return &e;
    return nullptr;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    const Entry* e = Find(section, key);
    return e != nullptr ? e->value : std::string(fallback);
}

int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view key,
                                 int32_t fallback) const {
    const Entry* e = Find(section, key);
    // The fallback serves both a missing key and a value that is not an integer.
    return e != nullptr ? StrToIntDef(e->value, fallback) : fallback;
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
    return Find(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Find(section, key) != nullptr;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
    std::vector<std::string> names;
    // Find returns the first section of a name, so comparing addresses drops the later ones
    // without a separate list of names seen.
    for (const Section& s : sections_)
        if (Find(s.name) == &s)
            names.push_back(s.name);
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    // The same address test keeps the first entry of each key. It also drops nothing else, since
    // the section searched is the one that Find returned.
    if (const Section* s = Find(section))
        for (const Entry& e : s->entries)
            if (Find(section, e.key) == &e)
                keys.push_back(e.key);
    return keys;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) const {
    std::vector<std::string> values;
    if (const Section* s = Find(section))
        for (const Entry& e : s->entries)
            if (Find(section, e.key) == &e)
                values.push_back(e.key + "=" + e.value);
    return values;
}

} // namespace kv::plat
