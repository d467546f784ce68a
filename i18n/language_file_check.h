// The check a language file made for the program has to pass: its [Info],
// every text of the table in its section and nothing else, texts that keep
// the English text's accelerator, placeholders and surrounding blanks, tips
// numbered like the English ones, and bytes that decode in its code page.
// The build runs it on every file it makes; the tests run it on the files
// installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct LanguageFileReport {
    std::vector<std::string> Problems;    // empty when the file passes
    std::vector<std::string> KeptEnglish; // "Section/Key" of texts equal to the English text
};

// Checks the bytes of a language file against the text table's English
// texts and the tips of the English language file `englishFile`.
LanguageFileReport CheckLanguageFile(std::string_view file, std::string_view englishFile);

// The number of "&" accelerators of a text ("&&" is a plain "&").
int CountAccelerators(std::string_view text);

} // namespace kv
