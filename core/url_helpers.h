// URL splitting and classification, and the local file and folder names
// derived from URLs.  All texts are byte strings; nothing here percent-decodes,
// trims or changes case unless its comment says so.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// 1-based position of the n-th occurrence of `sub` in `text` (each search
// resumes one character after the previous match's start), or of the last one
// for n = -1; 0 when there is none (n = -1) or for n = 0; length + 1 when
// there are fewer than n occurrences.
std::int32_t NthPos(const std::string& sub, const std::string& text, std::int32_t n);

// Splits a URL into its parts.  `path` comes in as the current document's
// path (used only for "./" and "../" URLs) and goes out as the URL's path,
// query included.  No default port is filled in.
void SplitUrl(const std::string& url, std::string& protocol, std::string& user,
              std::string& password, std::string& host, std::string& port, std::string& path);

// Protocol code of a URL's scheme: 0 http, 1 ftp, 2 mmst, 3 mmsu, 4 mms,
// 5 rtsp, 6 pnm, -1 anything else (and any text shorter than 7 characters).
std::int32_t GetUrlProtocol(const std::string& url);
// The same schemes numbered 1..7, 0 for anything else; no length test.
std::int32_t UrlProtocolOf(const std::string& url);

// Local file name of an ordinary download ("index.htm" when the URL names
// none; empty for a scheme the system does not fetch).
std::string LocalFileNameFromUrl(const std::string& url);
// Local file name of a stream recording ("radio.wmv", "radio.rm" or
// "radio.dat" when the URL names none).
std::string StreamFileNameFromUrl(const std::string& url);
// Local file name of a stream recording whose task has no name yet, with
// the lower-case escapes %20, %3f and %2f decoded.
std::string UnescapedFileNameFromUrl(const std::string& url);
// Blank and tilde escaped, for request lines.
std::string EscapeUrl(const std::string& url);
// The text without the nine characters \ / : * ? " < > |.
std::string StripInvalidFileNameChars(const std::string& text);
// Relative folder mirroring the URL's host and directories: "host\a\b\".
std::string UrlToLocalFolder(const std::string& url);

// Whether the FTP transfer fetches this file in ASCII mode, by the list of
// extensions `Ftp_AsciiFileType` ("txt;htm;html;").
bool IsFtpAsciiFileType(const std::string& fileName);
// Whether a finished file with this extension (dot included) goes to the
// virus scanner, by the list `VirusCheckFilesExtName` (".EXE .COM").
bool IsVirusCheckExtension(const std::string& extension);

// second - first, a text that is not an integer text counting as 0.
std::int32_t CompareAsIntegers(const std::string& first, const std::string& second);

} // namespace kv
