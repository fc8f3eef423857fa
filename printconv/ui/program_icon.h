#pragma once
// The program's icon (tray icon, window icons), drawn at run time: the program ships no image
// files, and a drawn icon looks the same on every desktop theme.

class QIcon;

namespace printconv::ui {

const QIcon& program_icon();

}  // namespace printconv::ui
