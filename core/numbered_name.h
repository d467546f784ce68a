// Local names made unique by a number before the extension: "a[3].zip" is
// "a.zip" numbered 3.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

struct NumberedName {
    std::string Stem;      // the path without its number and extension ("c:\d\a")
    std::string Extension; // with its dot (".zip"), or empty
    int32_t Number = 0;    // 0 when the name carries no number
    // The name without its number ("c:\d\a.zip").
    std::string Unnumbered() const { return Stem + Extension; }
    // The name with `number` in place of its own ("c:\d\a[n].zip").
    std::string WithNumber(int32_t number) const;
};

// Splits a local path into its stem, number and extension.  A bracketed
// number of 1 to 9 digits right before the extension is the number.
NumberedName SplitNumberedName(const std::string& path);

} // namespace kv
