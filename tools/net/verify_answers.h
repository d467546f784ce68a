// What a link verification reads from a server's answers: the size an HTTP
// HEAD answer announces, the code and size of an FTP reply line, and the
// split of a link's path into folder and file name.  Pure functions, shared
// by the verification threads and the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// The file size of a final HEAD answer: its Content-Length header (name in
// any case) for a status from 200 to 299, the total of its Content-Range
// for 206; 0 for any other status, without the header, or when the value is
// not a number that fits 32 bits.  `headers` are the answer's lines.
int32_t SizeOfHeadAnswer(int32_t statusCode, const std::vector<std::string>& headers);

// A line of the FTP dialogue as the client reports it: a two-character
// direction mark, then the command or reply ("< 213 1234").  The reply code
// is characters 3 to 5; -1 when they are not three digits.
int32_t FtpReplyCodeOf(const std::string& line);
// The size of a "213" line: the number from its 6th character on, trimmed;
// 0 when it is not a number that fits 32 bits.
int32_t FtpSizeOfReply(const std::string& line);

// Splits a path at its last "/": the folder keeps that "/", the file name
// is what follows.  A path without "/" leaves both unchanged.
void SplitUrlPath(const std::string& path, std::string& folder, std::string& fileName);

} // namespace kv
