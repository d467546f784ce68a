/*
 * Draws the program's small icons in code, so no image files are needed. A picture is a shape, a
 * colour and an optional letter, which Draw turns into a 16 by 16 icon. ImageList2 draws its whole
 * table at the first valid request and answers from that store afterwards, while ToolButtonPicture
 * draws anew at every call. Pixmaps need a running QGuiApplication, so neither may be used before
 * it exists.
 */
#include "ui/frame/image_list.h"

#include <QPainter>
#include <QPixmap>
#include <array>

namespace kv::ui {

namespace {

// A new shape also needs its own case in Draw, or only the letter would appear.
enum class Shape { Disc, Square, Page, Folder, Arrow, Diamond };

// An entry's position in kPictures is the index callers pass, so entries can't be moved or removed
// without changing what the lists show. Too many entries fail to compile, but a missing one at the
// end would silently become a disc with colour 0, which is fully transparent.
struct Picture {
    Shape Form;
    // Laid out as 0xAARRGGBB: 0xff2060c0 is opaque with red 0x20, green 0x60 and blue 0xc0.
    QRgb Colour;
    char Glyph; // ' ' = none
};

// One entry per position; the comment names the role the lists give it.
constexpr std::array<Picture, kImageListSize> kPictures = {{
    {Shape::Arrow, 0xff2060c0, '>'},   // 0 sent line
    {Shape::Arrow, 0xff20a040, '<'},   // 1 received line
    {Shape::Disc, 0xff808080, 'i'},    // 2 information line
    {Shape::Disc, 0xff20a040, 'v'},    // 3 success, verified
    {Shape::Disc, 0xffd02020, 'x'},    // 4 error, failed
    {Shape::Arrow, 0xff20a040, 'D'},   // 5 running
    {Shape::Disc, 0xffc08000, 'S'},    // 6 scheduled
    {Shape::Square, 0xff6060a0, ' '},  // 7
    {Shape::Square, 0xff2080e0, 'F'},  // 8 finished
    {Shape::Square, 0xff909090, '='},  // 9 stopped
    {Shape::Diamond, 0xff40a0a0, ' '}, // 10
    {Shape::Diamond, 0xffa040a0, ' '}, // 11
    {Shape::Folder, 0xffd0a020, ' '},  // 12 folder / parent closed
    {Shape::Folder, 0xfff0c040, 'o'},  // 13 folder / parent open
    {Shape::Diamond, 0xff8040c0, 'M'}, // 14 merging
    {Shape::Page, 0xff607080, ' '},    // 15
    {Shape::Page, 0xff806070, ' '},    // 16
    {Shape::Disc, 0xffe04040, '!'},    // 17 error line
    {Shape::Page, 0xff2080e0, 'T'},    // 18 today
    {Shape::Page, 0xff4090c0, 'Y'},    // 19 yesterday
    {Shape::Page, 0xff60a0b0, 'W'},    // 20 last week
    {Shape::Square, 0xff40c080, ' '},  // 21
    {Shape::Square, 0xffc04080, ' '},  // 22
    {Shape::Square, 0xff8080c0, ' '},  // 23
    {Shape::Page, 0xffb07030, 'Z'},    // 24 zip entry
    {Shape::Diamond, 0xff70b040, ' '}, // 25
    {Shape::Square, 0xff707070, 'R'},  // 26 recycle bin
    {Shape::Disc, 0xffe0a000, '?'},    // 27 verifying
    {Shape::Disc, 0xff40b0e0, ' '},    // 28
    {Shape::Disc, 0xffb040e0, ' '},    // 29
    {Shape::Disc, 0xff3070d0, 'Q'},    // 30 queued, waiting
    {Shape::Diamond, 0xffe0c000, '!'}, // 31 warning line
    {Shape::Disc, 0xff40c040, 'N'},    // 32 new search result
    {Shape::Square, 0xff507050, ' '},  // 33
    {Shape::Square, 0xff705050, ' '},  // 34
    {Shape::Square, 0xff505070, ' '},  // 35
    {Shape::Diamond, 0xff905030, ' '}, // 36
    {Shape::Diamond, 0xff309050, ' '}, // 37
    {Shape::Page, 0xff9030a0, 'r'},    // 38 .rar
    {Shape::Page, 0xff2050b0, 'a'},    // 39 .asf .wmv .wma
    {Shape::Page, 0xffc03030, 'm'},    // 40 .rm
    {Shape::Page, 0xff30a060, '3'},    // 41 .mp3
    {Shape::Page, 0xffc09020, 'z'},    // 42 .zip
    {Shape::Page, 0xff909030, ' '},    // 43
    {Shape::Folder, 0xff2080e0, 'F'},  // 44 parent finished, open
    {Shape::Folder, 0xffd02020, 'x'},  // 45 parent failed, open
    {Shape::Folder, 0xff20a040, 'D'},  // 46 parent running, open
    {Shape::Folder, 0xff3070d0, 'Q'},  // 47 parent queued, open
    {Shape::Square, 0xff1060b0, 'F'},  // 48 parent finished, closed
    {Shape::Square, 0xffb01010, 'x'},  // 49 parent failed, closed
    {Shape::Square, 0xff108030, 'D'},  // 50 parent running, closed
    {Shape::Square, 0xff1050b0, 'Q'},  // 51 parent queued, closed
    {Shape::Disc, 0xffd05090, 'L'},    // 52 recording, channel without schedule
    {Shape::Folder, 0xffd05090, 'G'},  // 53 broadcast group
    {Shape::Disc, 0xffa08090, '='},    // 54 stopped recording
    {Shape::Diamond, 0xff50a0d0, ' '}, // 55
    {Shape::Disc, 0xff9050d0, 'C'},    // 56 scheduled channel
    {Shape::Disc, 0xffe05010, 'C'},    // 57 upcoming scheduled channel
    {Shape::Diamond, 0xff60c0c0, ' '}, // 58
    {Shape::Diamond, 0xffc0c060, ' '}, // 59
}};

QIcon Draw(const Picture& picture) {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content, so it is cleared before painting; the area outside the
    // shape stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // fromRgba keeps the alpha byte, so a colour written without the leading ff would be drawn
    // invisible.
    const QColor colour = QColor::fromRgba(picture.Colour);
    // The outline is the fill colour with its brightness divided by 1.5; grey 0x90 (144) gets an
    // outline of 96.
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    switch (picture.Form) {
    case Shape::Disc:
        // Starting at 1 with a size of 14 leaves a pixel free on each side, so the outline isn't
        // cut off at the edge.
        p.drawEllipse(1, 1, 14, 14);
        break;
    case Shape::Square:
        p.drawRoundedRect(1, 1, 14, 14, 2, 2);
        break;
    case Shape::Page:
        // The edge from (10, 1) to (14, 5) cuts the top right corner, like a folded sheet.
        p.drawPolygon(
            QPolygon({QPoint(2, 1), QPoint(10, 1), QPoint(14, 5), QPoint(14, 15), QPoint(2, 15)}));
        break;
    case Shape::Folder:
        // The top edge starts at height 3 and drops to 5 after a third of the width, which forms
        // the folder's tab on the left.
        p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(6, 3), QPoint(8, 5), QPoint(15, 5),
                                QPoint(15, 14), QPoint(1, 14)}));
        break;
    case Shape::Arrow:
        // Points right: a shaft from height 5 to 11 and a head whose tip is at (15, 8).
        p.drawPolygon(QPolygon({QPoint(1, 5), QPoint(8, 5), QPoint(8, 1), QPoint(15, 8),
                                QPoint(8, 15), QPoint(8, 11), QPoint(1, 11)}));
        break;
    case Shape::Diamond:
        p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 8), QPoint(8, 15), QPoint(1, 8)}));
        break;
    }
    if (picture.Glyph != ' ') {
        QFont font = p.font();
        // Sized in pixels and not points, so the letter fits the 16 pixel square whatever the
        // screen's resolution setting.
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar(picture.Glyph)));
    }
    return QIcon(pixmap);
}

} // namespace

QIcon ImageList2(int index) {
    // An index outside the table, such as -1, gives a null icon, so the array is never read out of
    // range.
    if (index < 0 || index >= kImageListSize)
        return {};
    // Drawn once, on the first call that passes the range check. Returning a QIcon by value is
    // cheap, as copies share their data.
    static const std::array<QIcon, kImageListSize> icons = [] {
        std::array<QIcon, kImageListSize> all;
        for (int i = 0; i < kImageListSize; ++i)
            all[static_cast<size_t>(i)] = Draw(kPictures[static_cast<size_t>(i)]);
        return all;
    }();
    return icons[static_cast<size_t>(index)];
}

// The shapes and colours are those of positions 15, 16, 28 and 21 of the table, here with a letter
// added.
QIcon ToolButtonPicture(ToolPicture picture) {
    switch (picture) {
    case ToolPicture::Import:
        return Draw({Shape::Page, 0xff607080, 'I'});
    case ToolPicture::Export:
        return Draw({Shape::Page, 0xff806070, 'E'});
    case ToolPicture::WebData:
        return Draw({Shape::Disc, 0xff40b0e0, 'W'});
    case ToolPicture::AtOnce:
        return Draw({Shape::Square, 0xff40c080, 'A'});
    }
    // Reached only by a value outside the enumeration's named ones. The switch has no default, so
    // a compiler can warn when a new picture lacks its case.
    return {};
}

} // namespace kv::ui
