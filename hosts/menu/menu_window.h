// MenuWindow: a compact panel with a start button, whose menu holds the Recent_Documents submenu
// and "Quit". The window owns its menus; the ListSource is the caller's.
#pragma once

#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

#include "hosts/menu/list_source.h"
#include "hosts/menu/recent_menu.h"

namespace pelgrin::menu {

class MenuWindow : public QWidget {
  Q_OBJECT

 public:
  MenuWindow(ListSource& source, Prompts prompts, QWidget* parent = nullptr);

  QToolButton* startButton() const noexcept { return start_; }
  QMenu* startMenu() const noexcept { return startMenu_; }
  RecentMenu* recentMenu() const noexcept { return recent_; }

  // Shows the start menu where the start button drops it, and the submenu beside it, level with
  // its item, as a person's pointer would leave them, whatever room the screen has; returns at
  // once. For pictures of the menu.
  void openMenus();

  // Shows and raises the window; with terms, the submenu opens showing only what they find.
  void showSearch(const std::vector<std::string>& terms);

 private:
  QToolButton* start_;
  QMenu* startMenu_;
  RecentMenu* recent_;
};

}  // namespace pelgrin::menu
