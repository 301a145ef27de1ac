// Composes the grabs of the window and its two menus.
#include "hosts/menu/screenshot.h"

#include <QPainter>
#include <QPixmap>

#include <array>

namespace pelgrin::menu {

QImage renderOpenMenus(MenuWindow& window) {
  const std::array<QWidget*, 3> parts = {&window, window.startMenu(), window.recentMenu()};
  QRect area;
  for (QWidget* part : parts) {
    if (part->isVisible()) area |= part->geometry();
  }
  area.adjust(-screenshotMargin, -screenshotMargin, screenshotMargin, screenshotMargin);

  const qreal scale = window.devicePixelRatioF();
  QImage image(area.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(QColor(0x3d, 0x4b, 0x5c));  // a desktop's dark blue-grey, for the panel to stand on
  QPainter painter(&image);
  for (QWidget* part : parts) {
    if (!part->isVisible()) continue;
    painter.drawPixmap(part->geometry().topLeft() - area.topLeft(), part->grab());
  }
  return image;
}

}  // namespace pelgrin::menu
