// Widths kept in the program's own data and layouts (list columns, the
// category panel, the dialogs' fields) are pixels of the face the windows
// were laid out in: 8-point Arial at 96 dots an inch, 6.41 pixels a letter on
// average.  Where a window's font is wider, those widths grow by the ratio of
// the two faces' average letter widths, so that the texts they were made for
// still fit; a font as narrow or narrower keeps them as they are.
#pragma once

#include <Qt>

class QFont;
class QHeaderView;
class QString;

namespace kv::qtp {

inline constexpr double kDesignedLetterWidth = 6.41;

// How much wider `font` sets text than the designed face; at least 1.
double WidthScale(const QFont& font);
// `designed` pixels in `font`, and back (for widths that are stored again).
int ScaledWidth(int designed, const QFont& font);
int DesignedWidth(int shown, const QFont& font);

// A horizontal header role (a QString or QStringList): the widest texts the
// column ordinarily shows, such as its largest numbers.
inline constexpr int kWidestTextRole = Qt::UserRole + 0x4B56;

// The width for column `section` of `header` laid out `designed` pixels
// wide: scaled to the list's font, and at least what the caption and the
// column's widest ordinary text (kWidestTextRole) need.
int ColumnWidth(const QHeaderView& header, int section, int designed);
// Resizes the column to ColumnWidth.
void SetColumnWidth(QHeaderView& header, int section, int designed);

// The width a top-level window needs for its frame to show `title` whole: the
// title in the title bar's bold font beside the frame's icon and buttons.
int TitleBarWidth(const QString& title);

} // namespace kv::qtp
