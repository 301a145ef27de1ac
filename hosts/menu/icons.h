// Icons from the desktop's icon theme, for the menu's entries and items.
#pragma once

#include <QIcon>
#include <QString>

#include <initializer_list>

namespace pelgrin::menu {

// Outside a desktop session no platform names an icon theme, and Qt looks in "hicolor" alone,
// which holds next to no document icons. Then this picks an installed full theme, so that the
// menu looks as it would on a desktop. A theme the desktop named is kept. Call once, after the
// QApplication exists.
void useInstalledIconTheme();

// The theme's icon for a MIME type name (or the icon of its generic kind), else a generic
// document icon; never a null icon.
QIcon iconOfContentType(const QString& typeName);

// The theme's icon of the first of `names` it has, else `fallback`.
QIcon themeIcon(std::initializer_list<QString> names, const QIcon& fallback);

}  // namespace pelgrin::menu
