// ImageList2: the main window's shared pictures, addressed by position 0 to
// 59 (the lists and trees name their pictures by these numbers).  Each
// position has a picture of its own, drawn by the program.
#pragma once

#include <QIcon>

namespace kv::ui {

inline constexpr int kImageListSize = 60;

// The picture at `index`; a null icon outside 0..59.
QIcon ImageList2(int index);

// Pictures of tool buttons that no list shows, drawn like the list's.
enum class ToolPicture { Import, Export, WebData, AtOnce };
QIcon ToolButtonPicture(ToolPicture picture);

} // namespace kv::ui
