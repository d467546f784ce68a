// Where dialogs open: centred on the program's main window and always wholly
// on the screen that holds it, the same place each time, whatever the window
// manager would choose.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kv::qtp {

// The top-left corner of a window frame of size `frame` centred on `around`
// and then moved wholly into `area`; a frame larger than the area keeps its
// top-left corner in it.
QPoint CentredPlace(const QRect& around, const QSize& frame, const QRect& area);

// Moves the top-level `window` so that its frame is centred on `around` and
// lies wholly in `area`.  A window not shown yet has no frame of its own:
// it is taken to get one as wide as `framed`'s (the main window's).
void PlaceCentred(QWidget& window, const QRect& around, const QRect& area,
                  const QWidget* framed = nullptr);

// From now on until `owner` goes, each dialog that opens is placed with
// PlaceCentred in the available area of the screen holding `owner`: centred
// on `owner`'s frame when it belongs to a window and `owner` is shown,
// centred on the area otherwise.  A dialog that places itself does so in
// its own show event, after this.
void PlaceDialogsOn(QWidget& owner);

} // namespace kv::qtp
