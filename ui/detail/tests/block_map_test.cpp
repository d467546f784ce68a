// The block map's painters rendered into images and read back cell by cell,
// and the area's blanking on a scroll and a resize.
#include "ui/detail/block_map.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/task_records.h"
#include "ui/detail/block_map_view.h"

namespace kv::ui {
namespace {

// Cells by letter: B blue, R red, K black, G gray, . none.
char CellLetter(const QImage& image, int column, int row, const BlockMapFrame& frame) {
    const QRgb pixel = image.pixel(column * frame.CellWidth + frame.CellWidth / 2,
                                   row * frame.CellHeight + frame.Top + frame.CellHeight / 2);
    const CellPictures& pictures = CellPicturesOfMode(0);
    const std::pair<Cell, char> cells[] = {
        {Cell::Blue, 'B'}, {Cell::Red, 'R'}, {Cell::Black, 'K'}, {Cell::Gray, 'G'}};
    for (const auto& [cell, letter] : cells)
        if (pictures.Of(cell).pixel(5, 5) == pixel)
            return letter;
    return pixel == qRgb(255, 255, 255) ? '.' : '?';
}

struct Rendered {
    int64_t rows = 0;
    std::string cells; // row after row
};

using Painter = int64_t (*)(QPainter&, const BlockMapSnapshot&, const BlockMapFrame&,
                            const CellPictures&);

// Renders into a 4-column grid of 10 x 10 cells and reads `shown` cells.
Rendered Render(const BlockMapSnapshot& task, Painter painter = DrawTaskBlockMap, int shown = 12) {
    BlockMapFrame frame;
    frame.Width = 45;
    frame.AreaHeight = 30;
    QImage image(frame.Width, frame.AreaHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    Rendered out;
    {
        QPainter p(&image);
        out.rows = painter(p, task, frame, CellPicturesOfMode(0));
    }
    for (int i = 0; i < shown; ++i)
        out.cells += CellLetter(image, i % 4, i / 4, frame);
    return out;
}

class BlockMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        BlockSize = 10;
        DispBlockMode = 0;
        BlockCellWidth = 10;
        BlockCellHeight = 10;
    }
    void TearDown() override { ResetSettings(); }

    static BlockMapSnapshot Http(uint32_t size, uint32_t created, std::vector<BlockSpan> blocks) {
        BlockMapSnapshot s;
        s.TaskNo = 1;
        s.ProtocolKind = URL_PROTO_HTTP;
        s.Size = size;
        s.CreatedFileSize = created;
        s.Blocks = std::move(blocks);
        return s;
    }
};

TEST_F(BlockMapTest, TheDownloadMapShowsDoneReceivingComingAndUnallocatedCells) {
    // Two blocks of 50 bytes, 20 and 0 received; the file holds 80 bytes.
    const Rendered r = Render(Http(100, 80, {{0, 49, 20, 0}, {50, 99, 0, 0}}));
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.cells, "BRRKRRKGGG..");

    // The last cell probes the size (95), not its own end (101).
    EXPECT_EQ(Render(Http(95, 100, {{0, 94, 84, 0}})).cells, "BBBBBBBBRR..");
}

// The default narrow cells hold their 7 x 9 pictures without overlapping
// the next row: rows stay 10 pixels high in both modes.
TEST_F(BlockMapTest, TheDefaultCellsHoldTheirPictures) {
    ResetSettings();
    const QImage& picture = CellPicturesOfMode(DispBlockMode).Of(Cell::Blue);
    EXPECT_EQ(BlockCellHeight, 10);
    EXPECT_LE(picture.width(), BlockCellWidth);
    EXPECT_LE(picture.height(), BlockCellHeight);
}

TEST_F(BlockMapTest, TasksWithoutAMapShowNothing) {
    struct Case {
        const char* what;
        BlockMapSnapshot task;
        int32_t simpleDisplay;
    };
    BlockMapSnapshot rtspWithoutSizeStream;
    rtspWithoutSizeStream.TaskNo = 1;
    rtspWithoutSizeStream.ProtocolKind = URL_PROTO_RTSP;
    rtspWithoutSizeStream.Size = 100000;
    const Case cases[] = {
        {"size 0", Http(0, 0, {}), 0},
        {"size -1", Http(0xFFFFFFFFu, 0xFFFFFFFFu, {}), 0},
        {"2 GB", Http(0x80000000u, 0x80000000u, {}), 0},
        {"RealMedia without its size stream", rtspWithoutSizeStream, 0},
        {"simple display", Http(100, 100, {}), 1},
    };
    for (const Case& c : cases) {
        SimpleDisplay = c.simpleDisplay;
        const Rendered r = Render(c.task);
        EXPECT_EQ(r.rows, 0) << c.what;
        EXPECT_EQ(r.cells, "............") << c.what;
    }
}

TEST_F(BlockMapTest, WindowsMediaAndRealMediaMaps) {
    // MMS over HTTP gets the Windows-Media map: a live recording of 5
    // packets of 10 bytes is all blue (the download map would show nothing,
    // having no size).
    BlockMapSnapshot mmsh;
    mmsh.TaskNo = 1;
    mmsh.ProtocolKind = URL_PROTO_HTTP;
    mmsh.MmsHttpStream = 1;
    mmsh.LiveStream = 1;
    mmsh.RecvPackets = 5;
    mmsh.MmsPacketSize = 10;
    EXPECT_EQ(Render(mmsh).cells, "BBBBB.......");

    // Windows-Media RTSP: blue, with a red last cell while it runs.
    BlockMapSnapshot wmRtsp;
    wmRtsp.TaskNo = 1;
    wmRtsp.ProtocolKind = URL_PROTO_MMS;
    wmRtsp.MmsRTSPStream = 1;
    wmRtsp.RecvPackets = 3;
    wmRtsp.MmsPacketSize = 10;
    wmRtsp.TaskStatus = TASK_STATUS_DOWNLOADING;
    EXPECT_EQ(Render(wmRtsp).cells, "BBR.........");
    wmRtsp.TaskStatus = TASK_STATUS_FINISHED;
    EXPECT_EQ(Render(wmRtsp).cells, "BBB.........");

    // MMS by blocks: 10 packets of 10 bytes in one block, 4 received.
    BlockMapSnapshot mms;
    mms.TaskNo = 1;
    mms.ProtocolKind = URL_PROTO_MMST;
    mms.MmsPacketCount = 10;
    mms.MmsPacketSize = 10;
    mms.Blocks = {{0, 9, 0, 4}};
    EXPECT_EQ(Render(mms).cells, "BBBRGGGGGG..");

    // RealMedia: 100 bytes a second for one second; half received.
    BlockMapSnapshot rm;
    rm.TaskNo = 1;
    rm.ProtocolKind = URL_PROTO_RTSP;
    rm.HasSizeStream = true;
    rm.SizeStreamAvgBitRate = 800;
    rm.SizeStreamDuration = 1000;
    rm.Blocks = {{0, 1000, 500, 0}};
    EXPECT_EQ(Render(rm).cells, "BBBBRGGGGG..");
}

TEST_F(BlockMapTest, OnlyTheVisibleRowsArePaintedAtTheirPlace) {
    // 1000 rows of 4 cells; scrolled so that row 998 is at the top.
    BlockMapFrame frame;
    frame.Width = 45;
    frame.AreaHeight = 30;
    frame.Top = 10 - 998 * 10;
    QImage image(frame.Width, frame.AreaHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    const BlockMapSnapshot task = Http(40000, 40000, {{39960, 39999, 0, 0}});
    QPainter p(&image);
    EXPECT_EQ(DrawBlockMap(p, task, frame, CellPicturesOfMode(0)), 1000);
    p.end();
    BlockMapFrame visible = frame;
    visible.Top = 0;
    std::string cells;
    for (int i = 0; i < 12; ++i)
        cells += CellLetter(image, i % 4, i / 4, visible);
    // Rows 998 and 999 are done but for the cells whose probe (the next
    // cell's first byte) lies in the block being received.
    EXPECT_EQ(cells, "BBBBBBBRRKKK");
}

TEST_F(BlockMapTest, AScrollOrAResizeBlanksTheMapUntilTheNextRefresh) {
    QWidget holder;
    auto* area = new BlockMapArea(&holder, "DispBlockArea", "PaintBox1", "BlockAreaScroll");
    area->resize(200, 100);
    holder.show();
    QApplication::processEvents();
    const BlockMapSnapshot task = Http(100000, 100000, {});
    const auto refresh = [&] {
        area->Render([&](QPainter& p, const BlockMapFrame& frame) {
            return DrawBlockMap(p, task, frame, CellPicturesOfMode(0));
        });
    };
    const auto blank = [&] {
        const QImage& image = area->Image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return false;
        return true;
    };
    refresh();
    ASSERT_FALSE(blank());
    // 10000 cells in rows of (200 - 16 - 5) / 10 = 17.
    EXPECT_EQ(area->ScrollBar()->maximum(), (10000 + 16) / 17);
    area->ScrollBar()->setValue(5);
    EXPECT_TRUE(blank());
    refresh();
    EXPECT_FALSE(blank());
    area->resize(300, 100);
    EXPECT_TRUE(blank());
}

} // namespace
} // namespace kv::ui
