/*
 * Paints a task's progress as a grid of small pictures, working on a copy of the task instead of
 * the live record. SnapshotForBlockMap makes that copy under the locks, and DrawTaskBlockMap then
 * picks a painter by protocol. Each painter works out a total in bytes and hands PaintGrid a
 * function that chooses the picture for cell n; PaintGrid does the layout, skips rows out of view
 * and returns the row count. Packets and milliseconds are converted to bytes first, so one
 * BlockSize serves all the painters.
 */
#include "ui/detail/block_map.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "ui/detail/base_info.h"

namespace kv::ui {

namespace {

// Built from the outside in: a dark edge one pixel wide, a light ring, a 6 x 6 core and, if given,
// a 4 x 4 mark. A default QColor is invalid, which is how callers ask for no mark.
QImage ShadedPicture(QColor fill, QColor mark) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(fill.darker(140));
    QPainter p(&image);
    p.fillRect(1, 1, 8, 8, fill.lighter(115));
    p.fillRect(2, 2, 6, 6, fill);
    if (mark.isValid())
        p.fillRect(3, 3, 4, 4, mark);
    return image;
}

QImage FlatPicture(QColor fill) {
    QImage image(7, 9, QImage::Format_RGB32);
    image.fill(QColor(64, 64, 64));
    QPainter p(&image);
    p.fillRect(1, 1, 5, 7, fill);
    return image;
}

// The common frame: N cells of `total` bytes in rows of C columns; only the
// visible rows are painted, each cell's picture chosen by cellOf(n).
template <class CellOf>
int64_t PaintGrid(QPainter& painter, int64_t total, const BlockMapFrame& frame,
                  const CellPictures& pictures, CellOf cellOf) {
    // Keeps the divisor at 1 or more, whatever the setting holds.
    const int64_t blockSize = std::max<int64_t>(1, BlockSize);
    if (total <= 0 || frame.CellWidth <= 0 || frame.CellHeight <= 0)
        return 0;
    // Rounded up, so a rest gets a cell of its own: 1001 bytes in blocks of 100 make 11 cells. The
    // row count below rounds the same way.
    const int64_t cells = (total + blockSize - 1) / blockSize;
    // Only whole columns count: a width of 95 with cells of 10 gives 9. A box narrower than one
    // cell gives 0 and must leave before the division by columns.
    const int64_t columns = frame.Width / frame.CellWidth;
    if (columns <= 0)
        return 0;
    const int64_t rows = (cells + columns - 1) / columns;
    // Rows are 1-based and Top is 0 or negative. With Top -30 and a cell height of 10 the first
    // row is 4, which lands at y = 0.
    const int64_t first = std::max<int64_t>(1, -int64_t{frame.Top} / frame.CellHeight + 1);
    // The 2 covers a row cut by the bottom edge. It can reach slightly past the area, which costs
    // little because the paint device clips it.
    const int64_t last =
        std::min<int64_t>(rows, (int64_t{frame.AreaHeight} - frame.Top) / frame.CellHeight + 2);
    for (int64_t r = first; r <= last; ++r) {
        for (int64_t c = 0; c < columns; ++c) {
            // Cells are numbered from 1 along the rows; with 9 columns the second row starts at
            // 10.
            const int64_t n = (r - 1) * columns + c + 1;
            // The last row may be partly filled. The full row count is still returned, as the
            // scroll bar needs it.
            if (n > cells)
                return rows;
            const QImage& picture = pictures.Of(cellOf(n, cells, blockSize));
            const int64_t y = (r - 1) * frame.CellHeight + frame.Top;
            // The source rectangle crops the picture to the cell and nothing is scaled, so a cell
            // smaller than its picture shows only the top left part.
            painter.drawImage(QPoint(static_cast<int>(c * frame.CellWidth), static_cast<int>(y)),
                              picture, QRect(0, 0, frame.CellWidth, frame.CellHeight));
        }
    }
    return rows;
}

// Here e is the end of the cell and f the position reached. With f = 250 and blocks of 100, the
// cell ending at 200 is blue, the one ending at 300 red and the one ending at 400 gray. A cell
// ending exactly at f is red.
Cell ByReceivedPosition(int64_t e, int64_t f, int64_t blockSize) {
    if (e < f)
        return Cell::Blue;
    if (e < f + blockSize)
        return Cell::Red;
    return Cell::Gray;
}

} // namespace

const QImage& CellPictures::Of(Cell cell) const {
    switch (cell) {
    case Cell::Blue:
        return Blue;
    case Cell::Red:
        return Red;
    case Cell::Black:
        return Black;
    case Cell::Gray:
        break;
    }
    return Gray;
}

// Both sets are built on the first call and live until the program ends, so callers may keep the
// reference. The initializers follow the member order: blue, red, black, gray.
const CellPictures& CellPicturesOfMode(int32_t dispBlockMode) {
    static const CellPictures shaded{ShadedPicture(QColor(0, 0, 230), {}),
                                     ShadedPicture(QColor(150, 0, 0), {}),
                                     ShadedPicture(QColor(255, 255, 255), QColor(0, 160, 0)),
                                     ShadedPicture(QColor(160, 160, 160), {})};
    static const CellPictures flat{FlatPicture(QColor(0, 0, 255)), FlatPicture(QColor(255, 0, 0)),
                                   FlatPicture(QColor(255, 255, 255)),
                                   FlatPicture(QColor(255, 255, 255))};
    return dispBlockMode == 0 ? shaded : flat;
}

BlockMapSnapshot SnapshotForBlockMap(int32_t taskNo) {
    BlockMapSnapshot s;
    DownTaskInfo* task = taskNo >= 1 ? g_DownTaskInfo.Find(taskNo) : nullptr;
    // The default snapshot has TaskNo 0, which makes the painters return 0.
    if (task == nullptr)
        return s;
    // The fields changed under g_TaskLock, then what the connections change
    // under the run's lock.
    {
        // The inner braces end this lock before the run's lock is taken, so this function doesn't
        // hold the two together. The two groups of fields can therefore come from slightly
        // different moments.
        CoreLockGuard guard(g_TaskLock);
        s.TaskNo = taskNo;
        s.ProtocolKind = ProtocolKindOf(*task);
        s.TaskStatus = task->TaskStatus;
        s.MmsHttpStream = task->MmsHttpStream;
        s.LiveStream = task->LiveStream;
        s.MmsRTSPStream = task->MmsRTSPStream;
        s.DownloadFrom = task->DownloadFrom;
        s.DownloadTo = task->DownloadTo;
    }
    UnderTaskRunLock(*task, [&] {
        s.Size = task->Size;
        s.CreatedFileSize = task->CreatedFileSize;
        s.MmsPacketCount = task->Stream().MmsPacketCount;
        s.MmsPacketSize = task->Stream().MmsPacketSize;
        s.MmsHeaderLength = task->Stream().MmsHeaderLength;
        s.RecvPackets = task->RecvPackets;
        // The stream number is 1-based. With 0 or a number past the list, HasSizeStream stays
        // false and the RTSP painter draws nothing.
        const size_t stream = task->Stream().CalculateSizeStreamID;
        if (stream >= 1 && stream <= task->Stream().RtspStreams.size()) {
            s.HasSizeStream = true;
            s.SizeStreamAvgBitRate = task->Stream().RtspStreams[stream - 1].AvgBitRate;
            s.SizeStreamDuration = task->Stream().RtspStreams[stream - 1].Duration;
        }
        // Limits the copy to entries that exist. A negative RangeCount is raised to 0 first, since
        // as a size_t it would become huge.
        const size_t count = std::min(task->ZibDownRanges.size(),
                                      static_cast<size_t>(std::max(0, task->RangeCount)));
        s.Blocks.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const ZibDownRange& r = task->ZibDownRanges[i];
            s.Blocks.push_back({r.Start, r.End, r.DoneAmount, r.SessionPackets});
        }
    });
    return s;
}

int64_t DrawBlockMap(QPainter& painter, const BlockMapSnapshot& task, const BlockMapFrame& frame,
                     const CellPictures& pictures) {
    // The size is read as signed here, so 0 and 0xFFFFFFFF both end the call, as does any value
    // from 2^31 up.
    if (SimpleDisplay == 1 || task.TaskNo <= 0 || static_cast<int32_t>(task.Size) <= 0)
        return 0;
    const int64_t size = task.Size;
    // A download that starts past byte 0 gets a grid for its range alone, both ends included.
    const int64_t total = task.DownloadFrom == 0 ? size : task.DownloadTo - task.DownloadFrom + 1;
    return PaintGrid(painter, total, frame, pictures, [&](int64_t n, int64_t cells, int64_t bs) {
        // One position stands for the whole cell: the one just after its end, or the file size for
        // the last cell. Beyond the size the file has been created with, the cell is gray.
        const int64_t p = n == cells ? size : n * bs + 1;
        if (p > int64_t{task.CreatedFileSize})
            return Cell::Gray;
        for (const BlockSpan& b : task.Blocks) {
            // The first position the block still lacks. Take Start 0, End 999, DoneAmount 250 and
            // blocks of 100: this is 251. Cell 2 (position 201) falls before it and is blue, cell
            // 3 (301) is within one block of it and is red, cell 4 (401) is black.
            const int64_t received = int64_t{b.Start} + b.DoneAmount + 1;
            if (received <= p && p <= int64_t{b.End} + 1)
                return p <= received + bs ? Cell::Red : Cell::Black;
        }
        // No block still lacks this position, so it counts as received.
        return Cell::Blue;
    });
}

int64_t DrawMmsBlockMap(QPainter& painter, const BlockMapSnapshot& task, const BlockMapFrame& frame,
                        const CellPictures& pictures) {
    if (SimpleDisplay == 1 || task.TaskNo <= 0)
        return 0;
    // The sizes are 32-bit products, as the packets count them.
    const auto product = [](int32_t a, int32_t b) {
        // Multiplying as unsigned wraps on overflow, where a signed product would be undefined. A
        // result that comes out zero or negative makes PaintGrid draw nothing.
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    };
    const int64_t packet = task.MmsPacketSize;
    // A live stream has no end to measure against, so the grid covers what has arrived, header
    // included, and grows with it.
    if (task.LiveStream == 1) {
        const int64_t total = static_cast<int32_t>(
            static_cast<uint32_t>(product(task.RecvPackets, task.MmsPacketSize)) +
            static_cast<uint32_t>(task.MmsHeaderLength));
        return PaintGrid(painter, total, frame, pictures,
                         [](int64_t, int64_t, int64_t) { return Cell::Blue; });
    }
    // This grid also grows with the packets received. Its last cell is red until the task is
    // finished, marking where data arrives.
    if (task.MmsRTSPStream == 1) {
        const bool running = task.TaskStatus != TASK_STATUS_FINISHED;
        return PaintGrid(painter, product(task.RecvPackets, task.MmsPacketSize), frame, pictures,
                         [running](int64_t n, int64_t cells, int64_t) {
                             return running && n == cells ? Cell::Red : Cell::Blue;
                         });
    }
    return PaintGrid(painter, product(task.MmsPacketCount, task.MmsPacketSize), frame, pictures,
                     [&](int64_t n, int64_t, int64_t bs) {
                         // Cell and block are compared in bytes. With packets of 1000 bytes,
                         // blocks of 1000, Start 10, End 19 and 3 session packets, f is 13000:
                         // cell 12 is blue, cell 13 red and cell 14 gray. The first block that
                         // holds the cell's start decides; a cell in none is blue.
                         const int64_t e = n * bs;
                         const int64_t s = e - bs;
                         for (const BlockSpan& b : task.Blocks) {
                             if (int64_t{b.Start} * packet <= s && s <= int64_t{b.End} * packet) {
                                 const int64_t f = (int64_t{b.Start} + b.SessionPackets) * packet;
                                 return ByReceivedPosition(e, f, bs);
                             }
                         }
                         return Cell::Blue;
                     });
}

int64_t DrawRtspBlockMap(QPainter& painter, const BlockMapSnapshot& task,
                         const BlockMapFrame& frame, const CellPictures& pictures) {
    if (SimpleDisplay == 1 || task.TaskNo <= 0 || !task.HasSizeStream)
        return 0;
    // Bits per second become bytes per second, and the helper below turns milliseconds into bytes:
    // at 80000 bits a second, 2500 ms are 25000 bytes.
    const double rate = task.SizeStreamAvgBitRate / 8.0;
    const auto bytes = [rate](double ms) {
        return static_cast<int64_t>(std::trunc(rate * ms / 1000));
    };
    if (task.LiveStream == 1)
        return PaintGrid(painter, bytes(task.Size), frame, pictures,
                         [](int64_t, int64_t, int64_t) { return Cell::Blue; });
    return PaintGrid(painter, bytes(task.SizeStreamDuration), frame, pictures,
                     [&](int64_t n, int64_t, int64_t bs) {
                         const int64_t e = n * bs;
                         const int64_t s = e - bs;
                         for (const BlockSpan& b : task.Blocks) {
                             // Block limits are in milliseconds and go through the same conversion
                             // as the total, so they line up with the cells.
                             if (bytes(b.Start) <= s && s <= bytes(b.End))
                                 return ByReceivedPosition(e, bytes(b.DoneAmount), bs);
                         }
                         return Cell::Blue;
                     });
}

int64_t DrawTaskBlockMap(QPainter& painter, const BlockMapSnapshot& task,
                         const BlockMapFrame& frame, const CellPictures& pictures) {
    switch (task.ProtocolKind) {
    case URL_PROTO_MMST:
    case URL_PROTO_MMSU:
    case URL_PROTO_MMS:
        return DrawMmsBlockMap(painter, task, frame, pictures);
    case URL_PROTO_RTSP:
    case URL_PROTO_PNM:
        return DrawRtspBlockMap(painter, task, frame, pictures);
    case URL_PROTO_HTTP:
        // HTTP may also carry a Windows Media stream, whose blocks count packets; the byte painter
        // would misread them.
        if (task.MmsHttpStream == 1)
            return DrawMmsBlockMap(painter, task, frame, pictures);
        break;
    // Other codes, FTP among them, use the byte painter, unlike KindOfProtocol, where unlisted
    // codes count packets.
    default:
        break;
    }
    return DrawBlockMap(painter, task, frame, pictures);
}

} // namespace kv::ui
