/*
 * Cuts a session description into lines and writes what they say into the task record, and
 * separately collects clip links from SMIL text. ReadRealDescription hands each line to a Reader,
 * which deals with lines about the whole presentation itself and passes the rest to StreamLine
 * once a control line has chosen a stream. That choice lasts until the next control line, so the
 * order of lines matters: the stream count creates the records, the control line picks one, and
 * the rtpmap line must mark it as audio before its opaque data is read. The live mark likewise
 * affects how later lengths are judged and how later lines are split. The first result other than
 * Read ends the whole reading.
 */
#include "streaming/rm/real_description.h"

#include <cmath>

#include "core/codecs.h"
#include "core/connection_log.h"
#include "core/url_helpers.h"
#include "i18n/text_table.h"
#include "media/rm_format.h"
#include "platform/text.h"
#include "streaming/rm/real_session_state.h"

namespace kv {
namespace {

constexpr size_t kOpaqueDataMax = 2048;
// Byte of an audio stream's type-specific data that gives its index interval.
constexpr size_t kAudioIntervalByte = 41;
constexpr int32_t kFallbackAudioInterval = 14;
constexpr std::string_view kMultiRateTag = "MLTI";

// A text shorter than the prefix simply compares unequal, since compare clamps the length, so
// callers need no size check first.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Only the final character counts: a line ending in "=1" gives 1, while an empty line or one
// ending in a non-digit gives 0.
uint8_t LastDigit(const std::string& line) {
    const char c = line.empty() ? '\0' : line.back();
    return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0;
}

// The integer from the 1-based character `from` of the line, trimmed.
bool IntegerFrom(const std::string& line, size_t from, int32_t& value) {
    // The size test keeps substr within the line and rejects a line that ends right after its
    // prefix. Positions are 1-based: "a=maxbitrate:integer;" has 21 characters, so its number
    // starts at 22.
    return line.size() >= from && plat::TryStrToInt(plat::Trim(line.substr(from - 1)), value);
}

// The text between the first quotation mark and the line's last character.
std::string QuotedText(const std::string& line) {
    const size_t quote = line.find('"');
    // When the only quotation mark is the last character, the length computed below would wrap
    // around, so that case yields an empty text like a missing mark.
    if (quote == std::string::npos || quote + 1 >= line.size())
        return {};
    return plat::Trim(line.substr(quote + 1, line.size() - quote - 2));
}

// The text between the two characters after the first ";" and the last one.
std::string BufferText(const std::string& line) {
    const size_t semi = line.find(';');
    if (semi == std::string::npos || semi + 2 >= line.size())
        return {};
    // For a=Title:buffer;"QUJD" the semicolon is at index 14 and the size is 21, so this takes 4
    // characters from index 16 and drops both quotation marks.
    return line.substr(semi + 2, line.size() - semi - 3);
}

// State of one reading. It holds references to the task and the context, so it must not outlive
// the call that created it.
struct Reader {
    DownTaskInfo& task;
    const RealDescriptionContext& context;
    int32_t current = -1; // stream of the last control line
    // Runs parallel to the task's RtspStreams, one flag per stream. It must be resized whenever
    // those records are, and stays false until an rtpmap line is read.
    std::vector<bool> audio;

    // Guards what a resume must keep from the earlier run: the stream count with its records, the
    // lengths and the subscription rule. The other fields are read again on a resume.
    bool Fresh() const { return context.StartMode == START_MODE_FRESH; }
    bool FreshOrResume() const {
        return context.StartMode == START_MODE_FRESH || context.StartMode == START_MODE_RESUME;
    }
    // Null before the first control line or when the stream number has no record. The pointer goes
    // stale when StreamCount reassigns the records, so it is fetched anew for each line.
    RtspStreamInfo* Current() {
        if (current < 0 || static_cast<size_t>(current) >= task.Stream().RtspStreams.size())
            return nullptr;
        return &task.EditStream().RtspStreams[static_cast<size_t>(current)];
    }
    bool IsAudio() const {
        return current >= 0 && static_cast<size_t>(current) < audio.size() &&
               audio[static_cast<size_t>(current)];
    }
    void Log(int32_t level, const std::string& text) const {
        if (context.Log)
            context.Log(level, text);
    }

    void StreamCount(const std::string& line) {
        const size_t semi = line.find(';');
        int32_t count = 0;
        // The range is what the one-byte StreamCount can hold. A missing semicolon, an unreadable
        // number or one out of range does not fail the connection but counts as two streams.
        const bool readable = semi != std::string::npos &&
                              plat::TryStrToInt(plat::Trim(line.substr(semi + 1)), count) &&
                              count >= 0 && count <= 255;
        task.EditStream().StreamCount = readable ? static_cast<uint8_t>(count) : 2;
        // Discards every earlier stream record. The caller resizes the audio flags right
        // afterwards to match.
        task.EditStream().RtspStreams.assign(task.Stream().StreamCount, RtspStreamInfo());
    }

    void LiveMark(const std::string& line) {
        task.LiveStream = LastDigit(line);
        if (task.LiveStream != 1)
            return;
        task.CanResume = 0;
        const std::string upper = plat::UpperCase(task.FileName);
        const bool named = upper.size() >= 3 && (upper.compare(upper.size() - 3, 3, ".RA") == 0 ||
                                                 upper.compare(upper.size() - 3, 3, ".RM") == 0);
        // A live recording must end in .ra or .rm in any case: "show.smi" becomes "show.smi.rm",
        // while "show.RM" stays as it is.
        if (!named)
            task.FileName += ".rm";
        // The full path is built from the file name, so it has to be rebuilt after the name may
        // have changed.
        task.LocalFile = task.DownToPath +
                         (task.CreateUrlFolder != 0 ? UrlToLocalFolder(task.Url) : std::string()) +
                         task.FileName;
    }

    RealDescriptionResult Length(const std::string& line) {
        double seconds = 0;
        // Writing the test as !(seconds >= 0) also rejects NaN. An unreadable, negative or too
        // large length skips the line instead of failing, and the upper bound keeps the cast to
        // 32-bit milliseconds valid: "12.5" gives 12500.
        if (!plat::TryStrToFloat(plat::Trim(line.substr(line.rfind('=') + 1)), seconds) ||
            !(seconds >= 0) || seconds * 1000 > 4294967295.0)
            return RealDescriptionResult::Read;
        const auto t = static_cast<uint32_t>(std::trunc(seconds * 1000));
        // Anything below one millisecond also truncates to zero. Outside SMIL, a zero length is
        // accepted just for a live stream, whose size and duration are then cleared; this relies
        // on the live mark having been read already.
        if (t == 0 && context.ContentKind != CONTENT_KIND_SMIL) {
            if (task.LiveStream != 1) {
                Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_57));
                return RealDescriptionResult::NetError;
            }
            task.Size = 0;
            task.Duration = 0;
        }
        // Both 0 and 0xFFFFFFFF count as not yet known. Otherwise a recorded presentation takes
        // the longest length seen, so 60000 followed by 61500 gives 61500, while a live one keeps
        // its known value.
        if (task.Duration == 0 || task.Duration == 0xFFFFFFFF)
            task.Duration = t;
        else if (task.LiveStream != 1 && t > task.Duration)
            task.Duration = t;
        // A length line before the first control line finds no stream and sets the task's duration
        // alone.
        if (RtspStreamInfo* stream = Current())
            stream->Duration = static_cast<int32_t>(t);
        return RealDescriptionResult::Read;
    }

    // Type-specific data of an audio stream carries its index interval.
    RealDescriptionResult AudioInterval(RtspStreamInfo& stream, const std::string& data,
                                        bool multiRate) {
        if (!IsAudio())
            return RealDescriptionResult::Read;
        // The interval byte exists only from 42 bytes on. Shorter data fails a single-rate stream,
        // but a multi-rate substream is accepted with its IndexInterval left unchanged.
        if (data.size() <= kAudioIntervalByte)
            return multiRate ? RealDescriptionResult::Read : RealDescriptionResult::NetError;
        stream.IndexInterval = static_cast<uint8_t>(data[kAudioIntervalByte]);
        if (stream.IndexInterval == 0 && !multiRate) {
            stream.IndexInterval = kFallbackAudioInterval;
            return RealDescriptionResult::NetError;
        }
        return RealDescriptionResult::Read;
    }

    RealDescriptionResult OpaqueData(RtspStreamInfo& stream, const std::string& line) {
        std::string data;
        // The value follows the 20 characters of "a=opaquedata:buffer;". A missing value becomes
        // an empty text, which the strict decoder refuses, so it fails the connection.
        if (!DecodeBase64Strict(line.size() > 20 ? line.substr(20) : std::string(), data))
            return RealDescriptionResult::NetError;
        // Oversized data is passed over without an error, and the stream's fields keep what they
        // had.
        if (data.size() > kOpaqueDataMax)
            return RealDescriptionResult::Read;
        stream.OpaqueData = data;
        stream.TypeSpecificLength = static_cast<int32_t>(data.size());
        // Without the multi-rate tag, which is matched in any case, the whole block is the
        // type-specific data.
        if (plat::UpperCase(data.substr(0, 4)) != kMultiRateTag) {
            stream.TypeSpecificData = data;
            return AudioInterval(stream, data, false);
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        const size_t size = data.size();
        if (size < 6)
            return RealDescriptionResult::NetError;
        // After the 4-byte tag comes a big-endian count of 2-byte table entries, then the table, 2
        // more bytes, and the substreams, each preceded by a 4-byte length. With 3 entries the
        // table covers bytes 6 to 11 and the substreams start at byte 14.
        const size_t rules = GetBe16(bytes + 4);
        if (2 * rules + 8 > size)
            return RealDescriptionResult::NetError;
        // Reads the last table entry, whose low byte says how many substreams to pass over. With 3
        // entries it is at byte 10; with none, the offset falls on the count itself, which is 0,
        // so the first substream is taken.
        const size_t skip = GetBe16(bytes + 2 * rules + 4) % 256;
        size_t at = 2 * rules + 8;
        for (size_t i = 0; i <= skip; ++i) {
            if (at + 4 > size)
                return RealDescriptionResult::NetError;
            const size_t length = GetBe32(bytes + at);
            // Compared by subtraction because at + 4 is already known to fit, whereas adding an
            // arbitrary 32-bit length could overflow where size_t is that narrow. It also keeps
            // `at` within the data for the next round.
            if (length > size - at - 4)
                return RealDescriptionResult::NetError;
            if (i == skip) {
                stream.TypeSpecificData = data.substr(at + 4, length);
                // Replaces the length of the whole block set above, so that it matches the chosen
                // substream; OpaqueData still holds the complete block.
                stream.TypeSpecificLength = static_cast<int32_t>(length);
                return AudioInterval(stream, stream.TypeSpecificData, true);
            }
            at += 4 + length;
        }
        return RealDescriptionResult::NetError;
    }

    RealDescriptionResult StreamLine(const std::string& line, const std::string& lower) {
        if (StartsWith(lower, "a=rtpmap:")) {
            if (FreshOrResume() && current >= 0 && static_cast<size_t>(current) < audio.size()) {
                // Outside plain RealMedia content every stream is taken as audio, whatever its
                // rtpmap line says.
                const bool isAudio = lower.find("realaudio") != std::string::npos ||
                                     context.ContentKind != CONTENT_KIND_REALMEDIA;
                audio[static_cast<size_t>(current)] = isAudio;
                // The first stream alone decides this mark: 0 when it is audio, 1 otherwise.
                if (current == 0)
                    task.EditStream().FirstStreamKeyFrames = isAudio ? 0 : 1;
            }
            return RealDescriptionResult::Read;
        }
        RtspStreamInfo* stream = Current();
        if (stream == nullptr || !FreshOrResume())
            return RealDescriptionResult::Read;
        // Unlike the stream count, these numbers have no fallback: one that cannot be read fails
        // the connection.
        const auto integer = [&](size_t from, int32_t& field) {
            return IntegerFrom(line, from, field) ? RealDescriptionResult::Read
                                                  : RealDescriptionResult::NetError;
        };
        if (StartsWith(lower, "a=maxbitrate:integer;"))
            return integer(22, stream->MaxBitRate);
        if (StartsWith(lower, "a=avgbitrate:integer;"))
            return integer(22, stream->AvgBitRate);
        if (StartsWith(lower, "a=maxpacketsize:integer;"))
            return integer(25, stream->MaxPacketSize);
        if (StartsWith(lower, "a=avgpacketsize:integer;"))
            return integer(25, stream->AvgPacketSize);
        // Recognised but not stored; Preroll is filled from the actualpreroll line alone.
        if (StartsWith(lower, "a=preroll:integer;"))
            return RealDescriptionResult::Read;
        if (StartsWith(lower, "a=actualpreroll:integer;"))
            return integer(25, stream->Preroll);
        if (StartsWith(lower, "a=rmff")) {
            if (!Fresh())
                return RealDescriptionResult::Read;
            std::string rule;
            if (!DecodeBase64Strict(line.size() > 25 ? line.substr(25) : std::string(), rule) ||
                rule.size() < 2)
                return RealDescriptionResult::NetError;
            // The first two decoded bytes are a big-endian number stored less 2, so 00 05 gives 3.
            // The size test above guarantees that both bytes exist.
            stream->SubscribeRule = GetBe16(reinterpret_cast<const uint8_t*>(rule.data())) - 2;
            return RealDescriptionResult::Read;
        }
        if (StartsWith(lower, "a=opaquedata:buffer;"))
            return OpaqueData(*stream, line);
        if (StartsWith(lower, "a=streamname:string;"))
            stream->StreamName = QuotedText(line).substr(0, 255);
        else if (StartsWith(lower, "a=mimetype:string;"))
            stream->MimeType = QuotedText(line).substr(0, 255);
        return RealDescriptionResult::Read;
    }

    RealDescriptionResult Line(const std::string& line) {
        // The lowered copy serves for matching only. Values are taken from the original line,
        // because Base64 and names depend on case.
        const std::string lower = plat::LowerCase(line);
        if (StartsWith(lower, "a=livestream")) {
            if (FreshOrResume())
                LiveMark(line);
        } else if (StartsWith(lower, "a=streamcount:")) {
            if (Fresh()) {
                StreamCount(line);
                audio.assign(task.Stream().RtspStreams.size(), false);
            }
        } else if (StartsWith(lower, "a=title:buffer")) {
            if (FreshOrResume())
                task.EditStream().RmTitle = Base64Decode(BufferText(line));
        } else if (StartsWith(lower, "a=copyright:buffer")) {
            if (FreshOrResume())
                task.EditStream().RmCopyright = Base64Decode(BufferText(line));
        } else if (StartsWith(lower, "a=author:buffer")) {
            if (FreshOrResume())
                task.EditStream().RmAuthor = Base64Decode(BufferText(line));
        } else if (StartsWith(lower, "a=control:streamid")) {
            // Set in every start mode, even when nothing will be stored, and kept until the next
            // control line.
            current = LastDigit(line);
            if (FreshOrResume())
                if (RtspStreamInfo* stream = Current())
                    stream->Preroll = 0;
        } else if (StartsWith(lower, "a=length:npt=")) {
            if (Fresh())
                return Length(line);
        } else if (current >= 0) {
            // Lines that match nothing above are ignored until a control line has named a stream.
            return StreamLine(line, lower);
        }
        return RealDescriptionResult::Read;
    }
};

} // namespace

bool DecodeBase64Strict(const std::string& text, std::string& bytes) {
    const std::string filtered = Base64Filter(text);
    // Refuses an empty text, which also makes the look at the last characters below valid: at
    // least four remain.
    if (filtered.empty() || filtered.size() % 4 != 0)
        return false;
    size_t pads = 0;
    while (pads < 2 && filtered[filtered.size() - 1 - pads] == '=')
        ++pads;
    // Each group of four characters gives three bytes, less one per padding mark: 8 characters
    // with one "=" must give exactly 5 bytes. Any other count from the decoder is a failure.
    const size_t expected = filtered.size() / 4 * 3 - pads;
    std::string buffer(filtered.size() / 4 * 3, '\0');
    const int32_t written =
        DecodeBase64Checked(filtered, reinterpret_cast<uint8_t*>(buffer.data()));
    if (written < 0 || static_cast<size_t>(written) != expected)
        return false;
    buffer.resize(expected);
    // Assigned only after every check has passed, so the caller's `bytes` is unchanged on failure.
    bytes = std::move(buffer);
    return true;
}

RealDescriptionResult ReadRealDescription(DownTaskInfo& task, const std::string& sdp,
                                          const RealDescriptionContext& context) {
    Reader reader{task, context};
    // A resume ignores the stream count line, so the flags are sized here from the records the
    // task already has. A fresh start sizes them again when that line arrives.
    reader.audio.assign(task.Stream().RtspStreams.size(), false);
    const bool crlf = context.ServerVersion == 9;
    size_t at = 0;
    while (at < sdp.size()) {
        if (context.Stopped && context.Stopped())
            return RealDescriptionResult::Stopped;
        // A last line without a terminator runs to the end of the text; with a step of 0, `at`
        // then equals the size and the loop ends.
        size_t end = sdp.size();
        size_t step = 0;
        if (crlf) {
            const size_t cr = sdp.find("\r\n", at);
            // LiveStream is looked up again for each line, so once the live mark has been read, a
            // lone line feed also ends the lines after it.
            const size_t lf = task.LiveStream == 1 ? sdp.find('\n', at) : std::string::npos;
            // The earlier terminator wins. In a CR LF pair the CR comes one position before its
            // own LF, so the pair is consumed as a whole with a step of 2.
            if (cr != std::string::npos && (lf == std::string::npos || cr < lf)) {
                end = cr;
                step = 2;
            } else if (lf != std::string::npos) {
                end = lf;
                step = 1;
            }
        } else if (const size_t lf = sdp.find('\n', at); lf != std::string::npos) {
            end = lf;
            step = 1;
        }
        const RealDescriptionResult result = reader.Line(sdp.substr(at, end - at));
        if (result != RealDescriptionResult::Read)
            return result;
        at = end + step;
    }
    return RealDescriptionResult::Read;
}

std::vector<std::string> SmilClipLinks(const std::string& text, const std::string& taskUrl,
                                       bool onlyRtsp) {
    std::vector<std::string> links;
    // Keeps everything up to and including the last slash: "dir/list.smi" gives "dir/". Without a
    // slash, rfind's npos plus 1 is 0 and the base is empty.
    const std::string base = taskUrl.substr(0, taskUrl.rfind('/') + 1);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        // Moved on before the checks below, whose `continue` would otherwise repeat the same line
        // forever.
        at = end + 1;
        const std::string lower = plat::LowerCase(line);
        struct Opening {
            std::string_view mark;
            char close;
        };
        // The first form covers text whose quotation marks are escaped with a backslash.
        constexpr Opening openings[] = {{"src=\\\"", '"'}, {"src=\"", '"'}, {"src='", '\''}};
        size_t first = std::string::npos;
        const Opening* found = nullptr;
        for (const Opening& o : openings) {
            const size_t p = lower.find(o.mark);
            // The leftmost opening wins whatever its place in the table, and at most one link is
            // taken from each line.
            if (p != std::string::npos && p < first) {
                first = p;
                found = &o;
            }
        }
        if (found == nullptr)
            continue;
        const size_t from = first + found->mark.size();
        const size_t close = line.find(found->close, from);
        // Without a closing mark the link runs to the end of the line.
        std::string link =
            line.substr(from, close == std::string::npos ? std::string::npos : close - from);
        if (!link.empty() && link.back() == '\\')
            link.pop_back();
        const std::string lowerLink = plat::LowerCase(link);
        // The extension may stand anywhere in the link and in any case, so names such as "a.ram"
        // or "a.rm?x=1" pass too.
        if (lowerLink.find(".ra") == std::string::npos &&
            lowerLink.find(".rm") == std::string::npos &&
            lowerLink.find(".rp") == std::string::npos)
            continue;
        if (StartsWith(lowerLink, "pnm://")) {
            if (!onlyRtsp)
                links.push_back(link);
        } else if (StartsWith(lowerLink, "rtsp://")) {
            links.push_back(link);
        } else {
            // Anything without one of the two schemes is treated as relative to the folder of the
            // task's URL.
            links.push_back(base + link);
        }
    }
    return links;
}

} // namespace kv
