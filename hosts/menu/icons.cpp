// Icon lookup by the names the host client library gives for a content type (from the shared
// MIME database, read by our platform) and QIcon::fromTheme. Qt's own MIME database is not used:
// it trusts a binary cache that any file under XDG_DATA_DIRS can corrupt.
#include "hosts/menu/icons.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStyle>

#include <string>
#include <vector>

#include <pelgrin/documents.h>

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

std::optional<std::string> themeIconNameOf(std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    if (QIcon::hasThemeIcon(QString::fromStdString(name))) return name;
  }
  return std::nullopt;
}

std::string iconNameOfContentType(const std::string& typeName) {
  for (const std::string& name : iconNamesOfType(typeName)) {
    if (QIcon::hasThemeIcon(QString::fromStdString(name))) return name;
  }
  return themeIconNameOf({"text-x-generic", "x-office-document", "document"})
      .value_or("text-x-generic");
}

QIcon iconOfContentType(const QString& typeName) {
  const QString name = QString::fromStdString(iconNameOfContentType(typeName.toStdString()));
  if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

}  // namespace pelgrin::menu
