// The block map's painters: a grid of cell pictures showing how much of a
// task is done and where its connections work.  One painter for byte
// downloads (HTTP, FTP), one for Windows-Media streams counted in packets,
// one for RealMedia streams counted in milliseconds.
//
// The grid can be far taller than any widget (with BlockSize 1 a large file
// has one cell per byte), so the paint box is virtual: the painters know its
// top (0 or negative, moved by the scroll bar) and paint only the rows that
// lie in the visible area, at their place in it, into any paint device.
// They read a copy of the task's blocks taken under the task's lock, since
// connection threads add, split and rebuild blocks while the map paints.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

class QPainter;

namespace kv::ui {

enum class Cell { Blue, Red, Black, Gray };

// The four cell pictures of one display mode.
struct CellPictures {
    QImage Blue, Red, Black, Gray;
    const QImage& Of(Cell cell) const;
};
// Mode 0: shaded 10 x 10 pictures; any other mode: flat 7 x 9 fills with a
// dark frame (black and gray both white).
const CellPictures& CellPicturesOfMode(int32_t dispBlockMode);

// Where the painters draw: the paint box's width, the visible area's
// height, the paint box's top relative to the area, and the cell size.
struct BlockMapFrame {
    int32_t Width = 0;
    int32_t AreaHeight = 0;
    int32_t Top = 0;
    int32_t CellWidth = 10;
    int32_t CellHeight = 10;
};

struct BlockSpan {
    uint32_t Start = 0;
    uint32_t End = 0;
    int32_t DoneAmount = 0;
    int32_t SessionPackets = 0;
};

// What the painters read of a task, copied at one moment.
struct BlockMapSnapshot {
    int32_t TaskNo = 0;
    int32_t ProtocolKind = 0;
    uint8_t MmsHttpStream = 0;
    uint8_t LiveStream = 0;
    uint8_t MmsRTSPStream = 0;
    uint32_t Size = 0;
    int64_t DownloadFrom = 0;
    int64_t DownloadTo = 0;
    uint32_t CreatedFileSize = 0;
    int32_t MmsPacketCount = 0;
    int32_t MmsPacketSize = 0;
    int32_t MmsHeaderLength = 0;
    int32_t RecvPackets = 0;
    int32_t TaskStatus = 0;
    // The size stream (CalculateSizeStreamID) when it names one of the
    // task's streams.
    bool HasSizeStream = false;
    int32_t SizeStreamAvgBitRate = 0;
    int32_t SizeStreamDuration = 0;
    std::vector<BlockSpan> Blocks;
};

// The copy of task `task`; its blocks are copied under the task's lock.
// TaskNo 0 when there is no such task.
BlockMapSnapshot SnapshotForBlockMap(int32_t task);

// The three painters; each returns the grid's row count R (the scroll bar's
// maximum), 0 when it draws nothing.
int64_t DrawBlockMap(QPainter& painter, const BlockMapSnapshot& task, const BlockMapFrame& frame,
                     const CellPictures& pictures);
int64_t DrawMmsBlockMap(QPainter& painter, const BlockMapSnapshot& task, const BlockMapFrame& frame,
                        const CellPictures& pictures);
int64_t DrawRtspBlockMap(QPainter& painter, const BlockMapSnapshot& task,
                         const BlockMapFrame& frame, const CellPictures& pictures);
// The painter for the task's protocol kind.
int64_t DrawTaskBlockMap(QPainter& painter, const BlockMapSnapshot& task,
                         const BlockMapFrame& frame, const CellPictures& pictures);

} // namespace kv::ui
