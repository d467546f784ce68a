// Closing of a Windows-Media recording: the ASF header gets the size,
// duration, packet counts and flags of the recording, and one Simple Index
// Object per video stream is appended, so that the file is a finished,
// seekable ASF file.  Runs on the recording's open output stream by the
// connection that ends the session.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/task_records.h"
#include "platform/file_stream.h"

namespace kv {

// Positions the ASF header parser notes in the connection thread.
struct AsfHeaderPositions {
    int32_t AsfFilePropertiesPos = 0; // the File Properties Object
    int32_t AsfFileSizePos = 0;       // its File Size field (+ 40)
    int32_t AsfPacketCountPos = 0;    // its Data Packets Count field (+ 56)
};

// Rewrites the File Properties and Data Object fields with the values of
// the recording; the play and send durations are its length
// (DownTaskInfo.Duration) with the preroll (DownTaskInfo.Stream().AsfPreroll) added,
// as the file's presentation times run from the preroll.  The packet
// counts, the file size and the data size are 64-bit fields and are written
// whole, so that a live header's all-ones packet count does not keep its
// upper half.  Every field must lie inside the header written at the start
// of the file (DownTaskInfo.Stream().MmsHeaderLength bytes); false, with nothing
// written, when one does not or a write fails.
bool PatchAsfHeader(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                    plat::TFileStream& file, std::string* error = nullptr);

// A whole stream that is not live but whose server ended it before the
// packets its header announced: the header's packet counts, file size and
// data size are set to the packets received (DownTaskInfo.RecvPackets), so
// that the file agrees with itself.  A header announcing no more packets
// than that stays as the server sent it.  False, nothing written, as for
// PatchAsfHeader.
bool PatchShortAsfStream(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                         plat::TFileStream& file, std::string* error = nullptr);

// Appends DownTaskInfo.Stream().AsfVideoStreamCount equal Simple Index Objects at the
// end of the file.  False when the File ID text is not 32 hexadecimal digits
// or a write fails.
bool AppendAsfSimpleIndex(const DownTaskInfo& task, plat::TFileStream& file,
                          std::string* error = nullptr);

// Walks the file's Header Object to its File Properties Object and writes
// DownTaskInfo.RecvPackets into its (64-bit) Data Packets Count field.  The walk is
// bounded by the Header Object and the file: a file that does not start
// with a Header Object, an object size below 24 bytes or an object that
// runs past the end ends it with false, nothing written.
bool WalkAsfHeaderPacketCount(const DownTaskInfo& task, plat::TFileStream& file,
                              std::string* error = nullptr);

// A failed closing step of an MMS or Windows-Media RTSP recording; the
// connection thread's general error handler takes it.
class AsfClosingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Closing of an MMS (TCP) or Windows-Media RTSP recording by the task's last
// connection: a live recording gets the header patch, a complete one
// (DownTaskInfo.FinishRate 100) the index, and a complete whole stream that
// ended short its packet counts.  Nothing without an output file.
// Throws AsfClosingError when a step fails.
void CloseMmsAsfRecording(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                          plat::TFileStream* file);

// Closing of an MMS-over-HTTP recording by an ending connection: a live one
// gets the header patch, the index and the header walk; any failure ends
// the steps quietly (false) and the completion goes on.  A whole stream that
// is not live gets only the packet counts of an end before its last packet.
bool CloseMmshAsfRecording(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                           plat::TFileStream* file);

} // namespace kv
