// Reading result pages: the links an engine's markers find in the pieces of
// a page as they arrive, and the test a found link must pass to be taken.
//
// A page comes in pieces of at most 8192 bytes.  A marker or a link that
// straddles two pieces is read whole: its start, at most kMaxLinkCarry
// bytes, waits for the next piece.  A link still open after that piece, or
// at the end of the page, is dropped rather than cut (a cut link can pass
// the tests as a name it never had).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tools/net/search_engines.h"

namespace kv {

inline constexpr size_t kMaxLinkCarry = 4096;

class SearchPageScanner {
public:
    // Gets each link found, trimmed; returns false to stop the scan.
    using LinkSink = std::function<bool(const std::string& link)>;

    explicit SearchPageScanner(const SearchEngineForm& form) : form_(form) {}

    // Scans the next piece of the page.
    void Feed(std::string_view piece, const LinkSink& take);
    // The page ended: a link still open is dropped.
    void Finish() {
        carry_.clear();
        carryIsLink_ = false;
    }

private:
    // Where the link that starts at `linkStart` ends in `text`, npos when
    // it does not end there.
    size_t FindLinkEnd(std::string_view text, size_t linkStart) const;

    const SearchEngineForm& form_;
    std::string carry_;
    bool carryIsLink_ = false; // carry_ holds an open link, not only a marker
};

// The tests a found link passes to be taken, but for the one against the
// links already listed: not empty; an extension (the text after the last
// ".") listed in `fileTypes` (blank-separated, any case) unless there is no
// "." at all; after an "FTP://" or "HTTP://" scheme none of "?", ">", "<"
// and ":/"; no control character; short enough for a task record; and a
// file name (after the last "/") holding `keywordDoubleEscaped`, any case.
// `fileName` gets the file name of a link that passes, else empty.
bool SearchLinkPasses(const std::string& link, const std::string& fileTypes,
                      const std::string& keywordDoubleEscaped, std::string& fileName);

} // namespace kv
