// The panel's widgets, built in code.
#include "hosts/menu/menu_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>

#include "hosts/menu/icons.h"

namespace pelgrin::menu {

MenuWindow::MenuWindow(ListSource& source, Prompts prompts, QWidget* parent)
    : QWidget(parent),
      start_(new QToolButton(this)),
      startMenu_(new QMenu(this)),
      recent_(new RecentMenu(source, std::move(prompts), startMenu_)) {
  setWindowTitle(QStringLiteral("Pelgrin"));
  setWindowIcon(themeIcon({QStringLiteral("document-open-recent")}, QIcon()));

  startMenu_->addMenu(recent_);
  startMenu_->addSeparator();
  startMenu_->addAction(themeIcon({QStringLiteral("application-exit")}, QIcon()),
                        QStringLiteral("&Quit"), qApp, &QApplication::quit);

  start_->setText(QStringLiteral("&Start"));
  start_->setIcon(themeIcon({QStringLiteral("view-app-grid"), QStringLiteral("applications-other")},
                            style()->standardIcon(QStyle::SP_ComputerIcon)));
  start_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  start_->setPopupMode(QToolButton::InstantPopup);
  start_->setMenu(startMenu_);
  start_->setAutoRaise(true);
  // A start button opens its menu; it needs no arrow saying so.
  start_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(start_);
  layout->addStretch();
  setMinimumWidth(320);
}

void MenuWindow::openMenus() {
  startMenu_->popup(start_->mapToGlobal(start_->rect().bottomLeft()));
  startMenu_->setActiveAction(recent_->menuAction());
  const QRect item = startMenu_->actionGeometry(recent_->menuAction());
  // Right of the start menu, level with its item, even where the screen is too narrow for it
  // (the offscreen screen, at twice the size), where popup would move it over the start menu.
  const QPoint beside(startMenu_->geometry().right() + 1,
                      startMenu_->geometry().top() + item.top());
  recent_->popup(beside);
  recent_->move(beside);
}

void MenuWindow::showSearch(const std::vector<std::string>& terms) {
  recent_->setSearch(terms);
  show();
  raise();
  activateWindow();
  if (!terms.empty()) openMenus();
}

}  // namespace pelgrin::menu
