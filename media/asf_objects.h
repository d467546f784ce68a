// The GUIDs an ASF header may hold (objects, stream types and the other
// identifiers of the published ASF layout) and a bounded walk over the
// objects of a byte range: a known GUID is an object of its own size, an
// unknown byte is passed over one at a time, an object of size 0 or one
// whose size field lies beyond the range ends the walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv {

enum class AsfObjectKind : uint8_t {
    // Top-level objects.
    Header,
    Data,
    SimpleIndex,
    Index,
    MediaObjectIndex,
    TimecodeIndex,
    // Header objects.
    FileProperties,
    StreamProperties,
    HeaderExtension,
    CodecList,
    ScriptCommand,
    Marker,
    BitrateMutualExclusion,
    ErrorCorrection,
    ContentDescription,
    ExtendedContentDescription,
    ContentBranding,
    StreamBitrateProperties,
    ContentEncryption,
    ExtendedContentEncryption,
    DigitalSignature,
    Padding,
    UnnamedHeaderObject,
    // Header Extension objects.
    ExtendedStreamProperties,
    AdvancedMutualExclusion,
    GroupMutualExclusion,
    StreamPrioritization,
    BandwidthSharing,
    LanguageList,
    Metadata,
    MetadataLibrary,
    IndexParameters,
    MediaObjectIndexParameters,
    TimecodeIndexParameters,
    Compatibility,
    // Stream types.
    AudioMedia,
    VideoMedia,
    CommandMedia,
    JfifMedia,
    DegradableJpegMedia,
    FileTransferMedia,
    BinaryMedia,
    // Error correction types.
    NoErrorCorrection,
    AudioSpread,
    // Reserved identifiers.
    Reserved1,
    Reserved2,
    Reserved3,
    Reserved4,
    // Mutual exclusion types.
    MutexLanguage,
    MutexBitrate,
    MutexUnknown,
    // Bandwidth sharing types.
    BandwidthSharingExclusive,
    BandwidthSharingPartial,
    // Payload extension systems.
    PayloadTimecode,
    PayloadFileName,
    PayloadContentId,
    PayloadPixelAspectRatio,
    PayloadSampleDuration,
};

struct AsfKnownGuid {
    AsfObjectKind Kind;
    const char* Name;
    std::array<uint8_t, 16> Bytes; // in file order
};

constexpr size_t kAsfKnownGuidCount = 58;
const std::array<AsfKnownGuid, kAsfKnownGuidCount>& AsfKnownGuids();

// The kind of the 16 bytes at `bytes`; nothing for an unknown GUID.
std::optional<AsfObjectKind> FindAsfGuid(const uint8_t* bytes);
// Whether a 32-digit GUID text (file byte order, either case) is known.
bool IsKnownAsfGuid(std::string_view text);
// The 16 bytes of a known kind.
const uint8_t* AsfGuidBytes(AsfObjectKind kind);

struct AsfObjectAt {
    AsfObjectKind Kind;
    size_t Offset; // from the start of the walked buffer
    uint32_t Size; // low 32 bits of the size field
};

// Walks [begin, end) of `data`.  `counts` says which known kinds are
// objects to step over by their size; for any other the walk slides on by
// one byte as over unknown bytes.  By default every known GUID counts.
class AsfObjectWalker {
public:
    using KindFilter = bool (*)(AsfObjectKind);
    AsfObjectWalker(const uint8_t* data, size_t begin, size_t end, KindFilter counts = nullptr)
        : data_(data), at_(begin), end_(end), counts_(counts) {}

    // The next object, the walk moved past it; nothing at the end.
    std::optional<AsfObjectAt> Next();

private:
    const uint8_t* data_;
    size_t at_;
    size_t end_;
    KindFilter counts_;
};

} // namespace kv
