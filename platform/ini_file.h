// Ini files with the Windows private-profile semantics the program relies on
// ("kv.ini", language files, the registry store).
//
// - They are the program's own files: a path is found in another case when
//   its exact name is missing (ResolveProgramFile of paths.h), at each access,
//   so a file created later is found too.
// - Sections "[Name]" and keys "Key=Value"; names are compared without regard
//   to ASCII case; blanks around names and values are not part of them.
// - A value read loses its surrounding blanks and then one pair of matching
//   quotes ('"' or '\'') around it; WriteString quotes a value that would
//   otherwise lose something that way, so every value reads back as written.
// - The first section or key of a name wins when a name stands twice; lines
//   starting with ';' are comments.
// - Every call reads the file afresh and every write goes to the disk at
//   once (a new file beside it renamed over it), changing only the line of
//   that key (or adding one) and keeping every other byte; so two objects on
//   one file see each other's writes at once.  The first write creates the
//   file.
// - A value is one line: a written value ends at its first CR or LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::plat {

// The text to write after "Key=" so that a reader gets `value` back: quoted
// when its surrounding blanks or quotes would otherwise be lost; only its
// first line.
std::string StoredValue(std::string_view value);

class TIniFile {
public:
    explicit TIniFile(std::string path); // a system path

    const std::string& FileName() const { return path_; }
    // Whether the file exists (in any case).
    bool Exists() const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // The value by the text-to-integer rule; the fallback when missing or not
    // an integer.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    int64_t ReadInt64(std::string_view section, std::string_view key, int64_t fallback) const;
    // ReadInteger(section, key, fallback ? 1 : 0) != 0.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // False when the file cannot be written or a name is not usable (empty,
    // holding a line break, a key holding "=" or starting with ";" or "[").
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int64_t value);
    bool WriteBool(std::string_view section, std::string_view key, bool value); // "1"/"0"

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order (each once).
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order (each once).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // "Key=Value" of each key of a section, values read as ReadString does.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;

    bool DeleteKey(std::string_view section, std::string_view key);
    bool EraseSection(std::string_view section); // every section of that name

private:
    std::string File() const; // the POSIX path, found as the header says

    std::string path_;
};

// A read-only picture of an ini file taken once (the same reading rules as
// TIniFile), for loaders that read many keys of a large file.
class TMemIniFile {
public:
    explicit TMemIniFile(std::string_view path); // a missing file reads empty
    // From the file's bytes.
    static TMemIniFile FromText(std::string_view text);
    bool Loaded() const { return loaded_; } // whether the file was read

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::vector<std::string> ReadSectionValues(std::string_view section) const;

private:
    TMemIniFile() = default;
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* Find(std::string_view section) const;
    const Entry* Find(std::string_view section, std::string_view key) const;

    std::vector<Section> sections_;
    bool loaded_ = false;
};

} // namespace kv::plat
