/*
 * Converts text between Windows code pages and UTF-8 through iconv, and maps charset numbers to
 * code pages. The public conversions pass through Convert, which opens a Converter for one call
 * and runs the whole input through it. The strict pair gives up at the first bad character, while
 * the lenient pair puts in a replacement and goes on. UTF-8 to UTF-8 in the strict pair skips
 * iconv and uses the validator here instead.
 */
#include "platform/code_page.h"

#include <cerrno>
#include <iconv.h>

namespace kv::plat {

namespace {

// One iconv conversion descriptor for the span of one call.
class Converter {
public:
    // iconv_open takes the target first and the source second, the reverse of how a conversion is
    // usually read.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok())
            iconv_close(cd_);
    }
    // A copy would hold the same descriptor and close it a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as -1 cast to the descriptor type, not as a null pointer.
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; on a bad sequence either fails (strict) or
    // appends `replacement` and skips the bad character (one byte, or one
    // whole sequence when the source is UTF-8).
    bool Run(std::string_view in, bool strict, bool sourceIsUtf8, std::string_view replacement,
             std::string& out) {
        out.clear();
        // iconv takes a non-const pointer but does not write to the input, so the cast leaves the
        // caller's text unchanged.
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[4096];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            // iconv moves src and dst forward even when it fails, so whatever was converted before
            // the bad character is kept before the error is looked at.
            out.append(buffer, static_cast<size_t>(dst - buffer));
            // E2BIG only means the 4096-byte buffer is full; the next round goes on from src with
            // an empty one.
            if (rc != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            // EILSEQ (invalid or unrepresentable) or EINVAL (cut short).
            if (strict)
                return false;
            out.append(replacement);
            size_t skip = 1;
            if (sourceIsUtf8) {
                const auto lead = static_cast<unsigned char>(*src);
                // The lead byte gives the expected length, and the loop shortens it at the first
                // byte that is not a continuation byte. For E2 82 41 the skip drops from 3 to 2,
                // so the letter A is still converted.
                skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                for (size_t k = 1; k < skip; ++k)
                    if (k >= srcLeft || (static_cast<unsigned char>(src[k]) & 0xC0) != 0x80) {
                        skip = k;
                        break;
                    }
            }
            src += skip;
            srcLeft -= skip;
            // Puts the descriptor back into its initial state, so nothing left from the bad
            // sequence affects the text after it.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        // The call without input writes out what the converter may still hold back; leaving it out
        // could lose the end of the text.
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1) && strict)
            return false;
        out.append(buffer, static_cast<size_t>(dst - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

bool Convert(std::string_view in, const char* to, const char* from, bool strict,
             std::string_view replacement, std::string& out) {
    // Fails when iconv does not know the pair of names. The skip rule for UTF-8 depends on the
    // source name being spelled exactly "UTF-8".
    Converter converter(to, from);
    if (!converter.Ok())
        return false;
    return converter.Run(in, strict, std::string_view(from) == "UTF-8", replacement, out);
}

} // namespace

const char* CodePageName(CodePage page) {
    switch (page) {
    case CodePage::Utf8:
        return "UTF-8";
    case CodePage::CP1252:
        return "CP1252";
    case CodePage::CP1250:
        return "CP1250";
    case CodePage::CP1251:
        return "CP1251";
    case CodePage::CP1253:
        return "CP1253";
    case CodePage::CP1254:
        return "CP1254";
    // The Windows forms of the East Asian pages: CP932 keeps 0x5C a
    // backslash where plain Shift_JIS makes it a yen sign.
    case CodePage::GBK:
        return "CP936";
    case CodePage::BIG5:
        return "CP950";
    case CodePage::SHIFT_JIS:
        return "CP932";
    case CodePage::CP949:
        return "CP949";
    }
    // Reached only by a value outside the enumerators.
    return "CP1252";
}

CodePage CodePageFromCharset(int32_t charset) {
    switch (charset) {
    case 134:
        return CodePage::GBK;
    case 136:
        return CodePage::BIG5;
    case 238:
        return CodePage::CP1250;
    case 204:
        return CodePage::CP1251;
    case 161:
        return CodePage::CP1253;
    case 162:
        return CodePage::CP1254;
    case 128:
        return CodePage::SHIFT_JIS;
    case 129:
        return CodePage::CP949;
    default:
        return CodePage::CP1252;
    }
}

bool IsKnownCharset(int32_t charset) {
    // 0 and 1 are tested by hand because they map to CP1252, which is also the answer for an
    // unknown number.
    return charset == 0 || charset == 1 || CodePageFromCharset(charset) != CodePage::CP1252;
}

// Decodes each sequence to its code point, since the shape of the bytes alone does not rule out
// overlong forms and surrogates.
bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            // The lead ranges leave out C0 and C1, which could only encode values below 0x80, and
            // F5 upwards, which would pass 0x10FFFF.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0 and is refused as overlong, and ED A0 80 gives 0xD800, a
        // surrogate. Two-byte sequences need no test, as the lowest lead, C2, already starts at
        // 0x80.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> TryToUtf8(std::string_view bytes, CodePage from) {
    if (from == CodePage::Utf8)
        return IsValidUtf8(bytes) ? std::optional<std::string>(std::string(bytes)) : std::nullopt;
    std::string out;
    // A code page that iconv cannot open also ends here, so nullopt does not always mean bad
    // input.
    if (!Convert(bytes, "UTF-8", CodePageName(from), true, {}, out))
        return std::nullopt;
    return out;
}

std::optional<std::string> TryFromUtf8(std::string_view utf8, CodePage to) {
    if (to == CodePage::Utf8)
        return IsValidUtf8(utf8) ? std::optional<std::string>(std::string(utf8)) : std::nullopt;
    std::string out;
    if (!Convert(utf8, CodePageName(to), "UTF-8", true, {}, out))
        return std::nullopt;
    return out;
}

std::string ToUtf8(std::string_view bytes, CodePage from) {
    std::string out;
    const char* name = from == CodePage::Utf8 ? "UTF-8" : CodePageName(from);
    // The replacement is U+FFFD in UTF-8. A lenient run does not fail, so the result is cleared
    // only when the converter could not be opened.
    if (!Convert(bytes, "UTF-8", name, false, "\xEF\xBF\xBD", out))
        out.clear();
    return out;
}

std::string FromUtf8(std::string_view utf8, CodePage to) {
    std::string out;
    const char* name = to == CodePage::Utf8 ? "UTF-8" : CodePageName(to);
    // The replacement is appended as it stands, without conversion, so it has to be a byte that
    // means the same in the target page.
    if (!Convert(utf8, name, "UTF-8", false, "?", out))
        out.clear();
    return out;
}

} // namespace kv::plat
