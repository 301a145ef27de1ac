// Icons from the desktop's icon theme, for the menu's entries and items.
#pragma once

#include <QIcon>
#include <QString>

#include <initializer_list>
#include <optional>
#include <string>

namespace pelgrin::menu {

// Outside a desktop session no platform names an icon theme, and Qt looks in "hicolor" alone,
// which holds next to no document icons. Then this picks an installed full theme, so that the
// menu looks as it would on a desktop. A theme the desktop named is kept. Call once, after the
// QApplication exists.
void useInstalledIconTheme();

// The name of the icon the current theme has for a MIME type name, along the freedesktop chain:
// the type's own ("text-plain"), its generic kind's ("text-x-generic"), then a generic document
// ("text-x-generic", "x-office-document", "document"); the first of those when the theme has none.
// What the panel item exports, so that a panel draws what the window menu shows.
std::string iconNameOfContentType(const std::string& typeName);

// The theme's icon for a MIME type name (iconNameOfContentType), else a generic document icon;
// never a null icon.
QIcon iconOfContentType(const QString& typeName);

// The first of `names` that the current theme has.
std::optional<std::string> themeIconNameOf(std::initializer_list<std::string> names);

// The theme's icon of the first of `names` it has, else `fallback`.
QIcon themeIcon(std::initializer_list<QString> names, const QIcon& fallback);

}  // namespace pelgrin::menu
