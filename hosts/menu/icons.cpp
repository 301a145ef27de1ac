// Icon lookup through QMimeDatabase (the shared MIME database's icon names) and QIcon::fromTheme.
#include "hosts/menu/icons.h"

#include <QApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStyle>

namespace pelgrin::menu {

void useInstalledIconTheme() {
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;

  QStringList searchPaths = QIcon::themeSearchPaths();
  const QStringList dataIcons =
      QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                QStandardPaths::LocateDirectory);
  for (const QString& path : dataIcons) {
    if (!searchPaths.contains(path)) searchPaths.append(path);
  }
  QIcon::setThemeSearchPaths(searchPaths);

  // Full themes that name every freedesktop icon, the first of them installed.
  for (const QString& theme : {QStringLiteral("Adwaita"), QStringLiteral("breeze")}) {
    for (const QString& path : searchPaths) {
      if (QDir(path).exists(theme + QStringLiteral("/index.theme"))) {
        QIcon::setThemeName(theme);
        return;
      }
    }
  }
}

QIcon themeIcon(std::initializer_list<QString> names, const QIcon& fallback) {
  for (const QString& name : names) {
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  return fallback;
}

QIcon iconOfContentType(const QString& typeName) {
  const QIcon document = themeIcon({QStringLiteral("text-x-generic")},
                                   QApplication::style()->standardIcon(QStyle::SP_FileIcon));
  const QMimeType type = QMimeDatabase().mimeTypeForName(typeName);
  if (!type.isValid()) return document;
  return themeIcon({type.iconName(), type.genericIconName()}, document);
}

}  // namespace pelgrin::menu
