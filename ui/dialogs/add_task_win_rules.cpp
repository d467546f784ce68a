/*
 * Settles by plain string and record rules what the dialog takes: which row texts are URLs, how a
 * folder or file name is written, how many connections a task gets and where a zip member lies.
 * RowRefusal asks AcceptedRowUrl first and looks for a reason only when that gives nothing, so the
 * two agree on which rows are taken. Nothing here keeps state between calls or takes a lock, so a
 * caller that passes ZipMemberRange a record of the shared table has to hold the table's lock
 * meanwhile.
 */
#include "ui/dialogs/add_task_win_rules.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/task_creation.h"
#include "core/url_helpers.h"
#include "engine/zip_entry.h"
#include "i18n/text_table.h"
#include "platform/text.h"

namespace kv::dialogs {

namespace {

// The "://" is part of each entry, so a longer scheme such as https does not pass as HTTP.
// ContainsFetchedScheme compares byte for byte and relies on the upper case here.
constexpr std::array<std::string_view, 7> kFetchedSchemes = {
    "HTTP://", "FTP://", "MMS://", "MMST://", "MMSU://", "RTSP://", "PNM://"};
constexpr std::array<std::string_view, 5> kStreamSchemes = {"MMS://", "MMST://", "MMSU://",
                                                            "RTSP://", "PNM://"};

template <size_t N>
bool StartsWithAny(const std::array<std::string_view, N>& prefixes, const std::string& text) {
    for (std::string_view p : prefixes)
        if (plat::StartsText(p, text))
            return true;
    return false;
}

bool ContainsFetchedScheme(const std::string& upperText) {
    for (std::string_view p : kFetchedSchemes)
        if (upperText.find(p) != std::string::npos)
            return true;
    return false;
}

} // namespace

int32_t ClampConnections(int32_t value) {
    return value < kMinConnections   ? kMinConnections
           : value > kMaxConnections ? kMaxConnections
                                     : value;
}

bool HasFetchedScheme(const std::string& text) {
    return StartsWithAny(kFetchedSchemes, text);
}

bool HasStreamScheme(const std::string& text) {
    return StartsWithAny(kStreamSchemes, text);
}

std::string UrlExtension(const std::string& url) {
    if (!url.empty() && url[0] == '/')
        return {};
    // i stands one past the character looked at, so the unsigned index stops at 0 and substr(i)
    // starts after the dot: dir/a.tar.gz gives gz, while a.b/file meets the slash first and gives
    // nothing.
    for (size_t i = url.size(); i > 0; --i) {
        const char c = url[i - 1];
        if (c == '.')
            return url.substr(i);
        if (c == '/')
            return {};
    }
    return {};
}

std::string NormaliseFolder(const std::string& text) {
    std::string folder = plat::Trim(text);
    if (folder.empty())
        return {};
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    if (folder.back() != '\\')
        folder += '\\';
    std::string kept;
    // The colon is judged by its place in the trimmed text, a doubled backslash by what was kept
    // so far: d:/a/?/b becomes d:\a\b\, because dropping the ? brings two backslashes together.
    for (size_t i = 0; i < folder.size(); ++i) {
        const char c = folder[i];
        if (std::string_view("?|<>*\"").find(c) != std::string_view::npos)
            continue;
        if (c == ':' && i != 1)
            continue;
        if (c == '\\' && !kept.empty() && kept.back() == '\\')
            continue;
        kept += c;
    }
    return kept;
}

std::optional<std::string> AcceptedRowUrl(const std::string& rowText, bool betweenChars,
                                          const std::string& filterChar) {
    const std::string trimmed = plat::Trim(rowText);
    std::string url;
    if (HasFetchedScheme(trimmed)) {
        url = trimmed;
    } else if (betweenChars && filterChar.size() == 1 &&
               ContainsFetchedScheme(plat::UpperCase(trimmed))) {
        const size_t first = trimmed.find(filterChar[0]);
        const size_t second =
            first == std::string::npos ? std::string::npos : trimmed.find(filterChar[0], first + 1);
        if (second == std::string::npos)
            return std::nullopt;
        url = trimmed.substr(first + 1, second - first - 1);
        // The scheme found earlier may lie outside the two marks, so the part between them is
        // tested again. It is not trimmed: a blank after the first mark refuses the row.
        if (!HasFetchedScheme(url))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (UrlHasControlChars(url))
        return std::nullopt;
    return url;
}

std::string RowRefusal(const std::string& rowText, bool betweenChars,
                       const std::string& filterChar) {
    if (AcceptedRowUrl(rowText, betweenChars, filterChar))
        return {};
    const std::string trimmed = plat::Trim(rowText);
    if (trimmed.empty())
        return Text(TextId::g_String2_1);
    if (UrlHasControlChars(trimmed))
        return kControlCharsMessage;
    return Text(TextId::g_String2_2);
}

std::string TaskFileName(const std::string& name, const std::string& url) {
    const std::string own = SafeMemberFileName(plat::Trim(name));
    return own.empty() ? LocalFileNameFromUrl(url) : own;
}

std::optional<ByteRange> ZipMemberRange(const DownTaskInfo& archive, int32_t entry) {
    if (entry < 1 || entry > static_cast<int32_t>(archive.ZipEntries.size()))
        return std::nullopt;
    const TDispZipPriview& member = archive.ZipEntries[static_cast<size_t>(entry - 1)];
    constexpr int64_t kUnknown = INT64_MAX;
    int64_t end =
        member.DirectoryOffset > member.LocalHeaderOffset ? member.DirectoryOffset : kUnknown;
    // The entries need not be in archive order, so the nearest header after this one is searched
    // among them all.
    for (const TDispZipPriview& other : archive.ZipEntries)
        if (other.LocalHeaderOffset > member.LocalHeaderOffset && other.LocalHeaderOffset < end)
            end = other.LocalHeaderOffset;
    if (end == kUnknown) {
        // A directory that was read without its offset: the member's local
        // header and name before its packed data, no extra field.
        constexpr int64_t kLocalHeaderSize = 30;
        end = member.LocalHeaderOffset + member.PackedSize + kLocalHeaderSize +
              static_cast<int64_t>(plat::Trim(member.Name).size());
    }
    // Offsets count from 0 and the range from 1: a header at 100 with the next at 250 gives
    // 101..250, which is 150 bytes.
    return ByteRange{member.LocalHeaderOffset + 1, end};
}

} // namespace kv::dialogs
