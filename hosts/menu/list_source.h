// ListSource: the recent documents list as the menu sees it, kept current inside Qt's event loop.
// It opens the list through the host client library on first use (and again after a failure),
// and emits changed() once, from the event loop, whenever the list's change callback hears of a
// change: its own writes as they happen, others' through the list's change descriptor, which
// sits in a QSocketNotifier; and whenever a file system is mounted or unmounted (MountWatch), as
// a drive that comes or goes changes its documents' states.
//
// It also follows the pause of recording in the pause file beside the list
// (<pelgrin/recording_pause.h>), whoever writes it, through a FileWatch in a QSocketNotifier and a
// timer for the end of a timed pause, and emits pauseChanged() when the pause in force changes.
//
// GUI thread only, like everything that touches the list.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/document_state.h>
#include <pelgrin/error.h>
#include <pelgrin/file_watch.h>
#include <pelgrin/mount_watch.h>
#include <pelgrin/recent_list.h>
#include <pelgrin/recording_pause.h>
#include <pelgrin/values.h>

namespace pelgrin::menu {

// What the menu shows: the folder's title and its documents, newest first, or why it has none.
struct ListSnapshot {
  std::string title;  // the folder's Title; empty when the component never gave it
  std::vector<ListEntry> entries;
  std::vector<DocumentState> states;  // of each entry, learned within documentStates' bound
  std::optional<Error> problem;       // the list could not be read; `entries` is then empty
};

class ListSource : public QObject {
  Q_OBJECT

 public:
  // `directory` is --dir when given; else the list directory is chosen as pelgrin chooses it.
  explicit ListSource(std::optional<std::filesystem::path> directory, QObject* parent = nullptr);
  ~ListSource() override;

  // Reads the list as it is now.
  ListSnapshot read();
  // Starts the desktop's opener on the document's command (xdg-open, or $PELGRIN_OPENER) and
  // records the document again as the newest; records nothing when the opener cannot start. A
  // document in a private place is recorded all the same, with a note on standard error.
  Result<void> open(const ListEntry& entry);
  // The second half of open(), for a caller that started the opener itself (startOpener, off the
  // event loop): records the document again as the newest, with the same note.
  Result<void> recordOpened(const ListEntry& entry);
  // Forgets every document; gives how many there were.
  Result<std::uint32_t> clear();
  // Forgets every document whose local file was moved or deleted (DocumentState::gone), not those
  // on a drive that is away; gives how many.
  Result<std::uint32_t> forgetMissing();

  // The pause of recording in force, read now; none while recording is on, or when the list
  // directory cannot be found (read() tells why).
  std::optional<RecordingPause> pause() const;
  // Why automatic recording is off for the settings file's sake (it cannot be used at all),
  // naming it, read now; none while it can be used or is not there.
  std::optional<std::string> settingsUnusable() const;
  // Pauses recording until resumed, or resumes it, by writing or removing the pause file (so it
  // works whether or not pelgrind runs); pauseChanged() follows at once. On failure the error
  // names the pause file, and nothing changed.
  Result<void> pauseUntilResumed();
  Result<void> resume();

 signals:
  // The list may have changed: read it again. Emitted from the event loop, once for any number
  // of notices that came together.
  void changed();
  // The pause in force began, ended or moved its end: ask pause() again.
  void pauseChanged();

 private:
  static void noteIfPrivate(const ListEntry& entry);
  Result<RecentList*> list();
  void startWatching();
  void watchMounts();
  void watchPause();
  void updatePause();
  void scheduleChanged();

  std::optional<std::filesystem::path> given_;
  std::optional<RecentList> list_;
  bool hearsNotices_ = false;
  std::string title_;  // the last Title the folder gave
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<MountWatch> mounts_;
  std::unique_ptr<QSocketNotifier> mountNotifier_;
  bool changePending_ = false;
  std::optional<std::filesystem::path> pauseDirectory_;  // where the pause file is looked for
  std::optional<RecordingPause> pause_;                  // as last told
  std::optional<FileWatch> pauseWatch_;
  std::unique_ptr<QSocketNotifier> pauseNotifier_;
  QTimer pauseEnd_;
};

}  // namespace pelgrin::menu
