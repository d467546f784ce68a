/*
 * Finds links in a result page that arrives in pieces, and judges whether a found link is worth a
 * task. Feed looks for the form's markers, hands each closed link to the caller's sink and keeps
 * an unfinished tail in carry_ for the next call, so a scanner must get the pieces of one page in
 * order. SearchLinkPasses uses none of the scanner's state and works on the link's text alone.
 */
#include "tools/net/search_page_scan.h"

#include "core/data_file.h"
#include "core/task_creation.h"
#include "core/task_records.h"
#include "platform/text.h"

namespace kv {

namespace {

// Changes ASCII letters only, whatever the locale, so other bytes must match exactly.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// How many leading bytes of `text` equal `marker` without regard to case.
size_t CommonPrefix(std::string_view text, std::string_view marker) {
    size_t i = 0;
    while (i < text.size() && i < marker.size() && Upper(text[i]) == Upper(marker[i]))
        ++i;
    return i;
}

size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
    // Adding to i, rather than subtracting the sizes, avoids unsigned wrap-around when the text is
    // shorter than what is sought.
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        if (CommonPrefix(text.substr(i, what.size()), what) == what.size())
            return i;
    }
    return std::string_view::npos;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && CommonPrefix(text, prefix) == prefix.size();
}

} // namespace

size_t SearchPageScanner::FindLinkEnd(std::string_view text, size_t linkStart) const {
    // The end is sought after the link's first character, so it lies beyond linkStart and Feed
    // moves forward with each link it takes.
    const size_t from = linkStart + 1;
    if (from > text.size())
        return std::string_view::npos;
    switch (form_.End) {
    case LinkEnd::Quote:
        return text.find('"', from);
    case LinkEnd::ClassLf:
        return FindNoCase(text, " CLASS=LF", from);
    case LinkEnd::QuoteAngle:
        return text.find("\">", from);
    }
    return std::string_view::npos;
}

void SearchPageScanner::Feed(std::string_view piece, const LinkSink& take) {
    std::string joined;
    const size_t carried = carry_.size();
    // Saved before the members are reset: together with the carried length it later tells whether
    // an open link has already waited for a piece.
    const bool carriedLink = carryIsLink_;
    carryIsLink_ = false;
    if (carried > 0) {
        joined = std::move(carry_);
        joined.append(piece);
        piece = joined;
    }
    // Needed after the move as well, since a moved-from string has no specified content.
    carry_.clear();
    const std::string_view text = piece;
    const size_t n = text.size();
    size_t pos = 0;
    while (pos < n) {
        // Every marker begins with "HREF".
        const char c = text[pos];
        if (c != 'h' && c != 'H') {
            ++pos;
            continue;
        }
        const std::string_view rest = text.substr(pos);
        bool matched = false;
        bool partial = false;
        for (std::string_view marker : form_.Markers) {
            if (marker.empty())
                continue;
            const size_t common = CommonPrefix(rest, marker);
            if (common == marker.size()) {
                matched = true;
                break;
            }
            if (common == rest.size())
                partial = true; // the piece ends inside this marker
        }
        if (!matched) {
            if (partial) {
                carry_.assign(rest); // a marker: it has not waited yet
                return;
            }
            ++pos;
            continue;
        }
        const size_t linkStart = pos + static_cast<size_t>(form_.LinkOffset);
        const size_t end = linkStart < n ? FindLinkEnd(text, linkStart) : std::string_view::npos;
        if (end == std::string_view::npos) {
            // Open: its start waits for the next piece once, when short.
            const bool waitedOnce = carriedLink && pos < carried;
            // With offset 6, a tail of up to 4102 bytes counted from the marker waits; a longer
            // one is dropped at once.
            if (!waitedOnce && n - pos <= kMaxLinkCarry + static_cast<size_t>(form_.LinkOffset)) {
                carry_.assign(rest);
                carryIsLink_ = true;
            }
            return;
        }
        // A refusal ends this call with carry_ empty, so a later Feed starts without leftovers.
        if (!take(plat::Trim(text.substr(linkStart, end - linkStart))))
            return;
        pos = end;
    }
}

bool SearchLinkPasses(const std::string& link, const std::string& fileTypes,
                      const std::string& keywordDoubleEscaped, std::string& fileName) {
    fileName.clear();
    const std::string url = plat::Trim(link);
    if (url.empty() || UrlHasControlChars(url))
        return false;
    const size_t dot = url.rfind('.');
    if (dot != std::string::npos && dot + 1 < url.size()) {
        // The blank added on both sides keeps a listed MP3 from admitting the extension MP. An
        // empty list refuses every link that has text after its last dot.
        const std::string listed = plat::UpperCase(plat::Trim(fileTypes)) + " ";
        if (listed.find(plat::UpperCase(url.substr(dot + 1)) + " ") == std::string::npos)
            return false;
    }
    size_t schemeEnd = 0;
    if (StartsWithNoCase(url, "FTP://"))
        schemeEnd = 6;
    else if (StartsWithNoCase(url, "HTTP://"))
        schemeEnd = 7;
    if (schemeEnd > 0) {
        // The search starts behind the scheme because the scheme's own "://" contains ":/". Links
        // without either scheme skip this test.
        const std::string_view after = std::string_view(url).substr(schemeEnd);
        if (after.find_first_of("?><") != std::string_view::npos ||
            after.find(":/") != std::string_view::npos)
            return false;
    }
    const size_t slash = url.rfind('/');
    // A link ending in a slash has an empty name, which passes only with an empty keyword.
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    if (plat::UpperCase(name).find(plat::UpperCase(keywordDoubleEscaped)) == std::string::npos)
        return false;
    // A task made of the link holds it and its name; a record of a link and
    // name of at most half a record always fits (the tests hold the empty
    // record far below the other half), so only a longer one is measured.
    if (url.size() + name.size() > static_cast<size_t>(DATA_RECORD_MAX) / 2) {
        // One record per thread is reused; both measured fields are overwritten before each check.
        thread_local DownTaskInfo probe;
        probe.Url = url;
        probe.FileName = name;
        if (!TaskRecordFits(probe))
            return false;
    }
    fileName = std::move(name);
    return true;
}

} // namespace kv
