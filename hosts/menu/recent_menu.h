// RecentMenu: the Recent_Documents submenu. Titled with the folder's Title, it lists the
// documents newest first (title, the icon of the content type, the command as tooltip; the keys
// 1 to 9 for the first nine; a local file that is gone greyed out as "not found", one on a drive
// that is away as "drive not connected" or "not answering"), then "Clear recent documents" and
// "Remove missing documents", which forgets only those that are gone; below them the pause of
// recording: "Pause recording" (until resumed), or while paused a disabled line saying until when
// and "Resume recording". It rebuilds itself whenever its ListSource says the list or the pause
// changed, and when it opens. An empty list shows a disabled "(empty)"; a list that cannot be
// read, a disabled item saying why.
//
// Questions and failures go through Prompts, so that a test can answer them without a dialog.
#pragma once

#include <QMenu>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "hosts/menu/list_source.h"

namespace pelgrin::menu {

struct Prompts {
  // Asks `question`, with `action` naming what going ahead does; true to go ahead.
  std::function<bool(QWidget* parent, const QString& question, const QString& action)> confirm;
  // Tells of a failure.
  std::function<void(QWidget* parent, const QString& message)> warn;

  // Message boxes.
  static Prompts dialogs();
};

class RecentMenu : public QMenu {
  Q_OBJECT

 public:
  // `source` must outlive the menu.
  RecentMenu(ListSource& source, Prompts prompts, QWidget* parent = nullptr);

  // Reads the list and rebuilds the menu from it.
  void refresh();

  // With terms, shows only the documents they find (searchEntries, <pelgrin/search.h>), under a
  // disabled line naming the terms and with "Show all documents", which clears them; without,
  // every document.
  void setSearch(std::vector<std::string> terms);

  // The item that clears the list.
  QAction* clearAction() const noexcept { return clear_; }
  // The item that forgets the documents whose files are gone.
  QAction* removeMissingAction() const noexcept { return removeMissing_; }
  // The item that pauses recording, shown while not paused; else null.
  QAction* pauseAction() const noexcept { return pause_; }
  // The item that resumes recording, shown while paused; else null.
  QAction* resumeAction() const noexcept { return resume_; }

 private:
  void addEntry(const ListEntry& entry, int number, DocumentState state);
  void openEntry(const ListEntry& entry);
  void clearList();
  void removeMissing();
  void addPauseItems();
  void pauseRecording();
  void resumeRecording();

  ListSource& source_;
  Prompts prompts_;
  QAction* clear_ = nullptr;
  QAction* removeMissing_ = nullptr;
  QAction* pause_ = nullptr;
  QAction* resume_ = nullptr;
  QString folderTitle_;
  std::vector<std::string> terms_;
  int count_ = 0;  // documents shown
};

}  // namespace pelgrin::menu
