// A picture of the panel with its menus open, as a person would see them on the desktop.
#pragma once

#include <QImage>

#include "hosts/menu/menu_window.h"

namespace pelgrin::menu {

// The space left around the window and its menus.
inline constexpr int screenshotMargin = 16;

// Renders the shown `window` and its open menus (MenuWindow::openMenus) into one image: each
// where it stands on the screen, on a plain background, with screenshotMargin pixels around the
// rectangle that holds them all.
QImage renderOpenMenus(MenuWindow& window);

// Writes `image` as a PNG file at `file`: into a new file beside it, synced, then renamed over it,
// so that the file is either the old one or the whole new picture. Gives the reason when it
// could not (as strerror gives it; "Not a regular file" for a device, a directory or a pipe at
// `file`, which are left alone), else an empty string.
QString savePicture(const QImage& image, const QString& file);

}  // namespace pelgrin::menu
