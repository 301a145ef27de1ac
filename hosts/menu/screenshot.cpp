// Composes the grabs of the window and its two menus.
#include "hosts/menu/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace pelgrin::menu {

QImage renderOpenMenus(MenuWindow& window) {
  // Only the visible parts count, so a menu that is not open neither widens the picture nor is
  // drawn; the picture's area is the union of their geometries.
  const std::array<QWidget*, 3> parts = {&window, window.startMenu(), window.recentMenu()};
  QRect area;
  for (QWidget* part : parts) {
    if (part->isVisible()) area |= part->geometry();
  }
  // Example: a window at (0,0) of 320×30 and a start menu at (0,30) of 200×100 give 320×130, grown
  // here to (-16,-16) 352×162.
  area.adjust(-screenshotMargin, -screenshotMargin, screenshotMargin, screenshotMargin);

  const qreal scale = window.devicePixelRatioF();
  // The buffer is in device pixels, the area times the ratio; with the ratio set on the image, the
  // painting below stays in logical coordinates.
  QImage image(area.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(QColor(0x3d, 0x4b, 0x5c));  // a desktop's dark blue-grey, for the panel to stand on
  QPainter painter(&image);
  for (QWidget* part : parts) {
    if (!part->isVisible()) continue;
    // Each grab is placed by its screen position relative to the area's corner, so the menus keep
    // their place against the window.
    painter.drawPixmap(part->geometry().topLeft() - area.topLeft(), part->grab());
  }
  return image;
}

namespace {

QString reasonOf(int code) {
  return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of `bytes` to `fd` and syncs it; the errno of the call that failed, or 0.
int writeAll(int fd, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t wrote =
        ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    done += wrote;
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

QString savePicture(const QImage& image, const QString& file) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    return QStringLiteral("the picture could not be encoded");
  }
  const std::string target = QFile::encodeName(file).toStdString();
  struct stat status {};
  // A path that does not exist yet passes; only something already there that is not a regular file
  // stops it.
  if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return QStringLiteral("Not a regular file");
  }
  const std::string temporary = target + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return reasonOf(errno);
  int code = writeAll(fd, png);
  // The first failure is the one reported: a close error counts only when the writes succeeded,
  // and the rename runs only when everything before it did.
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temporary.c_str());
    return reasonOf(code);
  }
  return {};
}

}  // namespace pelgrin::menu
