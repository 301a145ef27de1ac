// RecentMenu's items, rebuilt from a ListSnapshot.
#include "hosts/menu/recent_menu.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <memory>

#include <pelgrin/document_state.h>
#include <pelgrin/opener.h>
#include <pelgrin/search.h>

#include "hosts/common/label.h"
#include "hosts/common/pause_end.h"
#include "hosts/menu/icons.h"

namespace pelgrin::menu {

namespace {

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Wide enough for a long file name, narrow enough that a long title cannot fill the screen.
int maxItemWidth(const QFontMetrics& metrics) {
  return metrics.averageCharWidth() * 48;
}

bool isBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The text with each bidirectional control (which could make one title draw as another: an
// override turns "fdp.exe" into what reads "exe.pdf") shown as its code point, "[U+202E]", so
// that it neither acts nor hides.
QString withBidiControlsShown(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    if (isBidiControl(c.unicode())) {
      shown += QStringLiteral("[U+%1]").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    } else {
      shown += c;
    }
  }
  return shown;
}

// How a title or message reads as a menu item: the label every surface shows (safeLabel, capped
// at `columns`), no wider than `maxWidth` pixels of `metrics` either, elided in the middle, with
// "&" kept literal (not a mnemonic).
QString menuText(const QString& text, const QFontMetrics& metrics, int maxWidth,
                 std::size_t columns = hosts::labelColumns) {
  QString flat = fromUtf8(hosts::safeLabel(text.toStdString(), columns));
  flat = metrics.elidedText(flat, Qt::ElideMiddle, maxWidth);
  return flat.replace(u'&', QStringLiteral("&&"));
}

// A command as a tooltip shows it: verbatim, even when it looks like markup.
QString tooltipText(const QString& text) {
  const QString command = withBidiControlsShown(text);
  if (!Qt::mightBeRichText(command)) return command;
  return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(command.toHtmlEscaped());
}

}  // namespace

Prompts Prompts::dialogs() {
  return {
      .confirm =
          [](QWidget* parent, const QString& question, const QString& action) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Pelgrin"), question,
                            QMessageBox::Cancel, parent);
            const QPushButton* accept = box.addButton(action, QMessageBox::AcceptRole);
            box.setDefaultButton(QMessageBox::Cancel);
            box.exec();
            return box.clickedButton() == accept;
          },
      .warn =
          [](QWidget* parent, const QString& message) {
            QMessageBox::warning(parent, QStringLiteral("Pelgrin"), message);
          },
  };
}

RecentMenu::RecentMenu(ListSource& source, Prompts prompts, QWidget* parent)
    : QMenu(parent), source_(source), prompts_(std::move(prompts)) {
  setToolTipsVisible(true);
  setIcon(themeIcon({QStringLiteral("document-open-recent")},
                    style()->standardIcon(QStyle::SP_DirIcon)));
  connect(&source_, &ListSource::changed, this, &RecentMenu::refresh);
  connect(&source_, &ListSource::pauseChanged, this, &RecentMenu::refresh);
  // The watch keeps the menu current; this keeps it right where the watch could not start.
  connect(this, &QMenu::aboutToShow, this, &RecentMenu::refresh);
  refresh();
}

void RecentMenu::refresh() {
  const ListSnapshot snapshot = source_.read();
  clear();
  count_ = static_cast<int>(snapshot.entries.size());

  // Before the component ever answered, the menu still needs a name: the folder's own, so that
  // a list that cannot be read does not rename it.
  folderTitle_ =
      snapshot.title.empty() ? QStringLiteral("Recent_Documents") : fromUtf8(snapshot.title);
  setTitle(menuText(folderTitle_, fontMetrics(), maxItemWidth(fontMetrics())));

  if (snapshot.problem) {
    QAction* problem =
        addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                  menuText(fromUtf8(snapshot.problem->message()), fontMetrics(),
                           2 * maxItemWidth(fontMetrics()), 2 * hosts::labelColumns));
    problem->setEnabled(false);
  } else if (snapshot.entries.empty()) {
    addAction(QStringLiteral("(empty)"))->setEnabled(false);
  }
  std::vector<ListEntry> found;
  if (!terms_.empty()) {
    std::string words;
    for (const std::string& term : terms_) words += (words.empty() ? "" : " ") + term;
    addAction(QStringLiteral("Found for \u201C%1\u201D")
                  .arg(menuText(fromUtf8(words), fontMetrics(), maxItemWidth(fontMetrics()))))
        ->setEnabled(false);
    found = searchEntries(snapshot.entries, terms_);
    if (found.empty()) addAction(QStringLiteral("(nothing found)"))->setEnabled(false);
  }
  bool anyGone = false;
  int shown = 0;
  for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
    anyGone = anyGone || snapshot.states[i] == DocumentState::gone;
    if (!terms_.empty() && std::ranges::find(found, snapshot.entries[i]) == found.end()) continue;
    addEntry(snapshot.entries[i], ++shown, snapshot.states[i]);
  }
  if (!terms_.empty()) {
    connect(
        addAction(QStringLiteral("Show all documents")), &QAction::triggered, this,
        [this] { setSearch({}); }, Qt::QueuedConnection);
  }

  addSeparator();
  clear_ = addAction(
      themeIcon({QStringLiteral("edit-clear-all"), QStringLiteral("edit-clear")}, QIcon()),
      QStringLiteral("Clear recent documents"));
  clear_->setEnabled(!snapshot.entries.empty());
  // Items act from the event loop once the menu has closed, never inside their own signal: a
  // dialog's event loop, or a refresh it lets run, may replace every item meanwhile.
  connect(clear_, &QAction::triggered, this, &RecentMenu::clearList, Qt::QueuedConnection);
  removeMissing_ = addAction(QStringLiteral("Remove missing documents"));
  removeMissing_->setEnabled(anyGone);
  connect(removeMissing_, &QAction::triggered, this, &RecentMenu::removeMissing,
          Qt::QueuedConnection);
  addPauseItems();
}

void RecentMenu::setSearch(std::vector<std::string> terms) {
  std::erase_if(terms, [](const std::string& term) { return term.empty(); });
  terms_ = std::move(terms);
  refresh();
}

void RecentMenu::addPauseItems() {
  addSeparator();
  if (const std::optional<std::string> unusable = source_.settingsUnusable()) {
    QAction* off = addAction(QStringLiteral("Recording is off: the settings file cannot be used"));
    off->setToolTip(fromUtf8(*unusable));
    off->setEnabled(false);
  }
  const std::optional<RecordingPause> pause = source_.pause();
  if (!pause) {
    pause_ = addAction(themeIcon({QStringLiteral("media-playback-pause")}, QIcon()),
                       QStringLiteral("Pause recording"));
    resume_ = nullptr;
    connect(pause_, &QAction::triggered, this, &RecentMenu::pauseRecording, Qt::QueuedConnection);
    return;
  }
  addAction(QStringLiteral("Recording paused ") + fromUtf8(hosts::pauseEnd(*pause)))
      ->setEnabled(false);
  pause_ = nullptr;
  resume_ = addAction(themeIcon({QStringLiteral("media-playback-start")}, QIcon()),
                      QStringLiteral("Resume recording"));
  connect(resume_, &QAction::triggered, this, &RecentMenu::resumeRecording, Qt::QueuedConnection);
}

void RecentMenu::addEntry(const ListEntry& entry, int number, DocumentState state) {
  QString text = menuText(fromUtf8(entry.title), fontMetrics(), maxItemWidth(fontMetrics()));
  // The keys 1 to 9 choose the first nine, as the numbers pelgrin list shows.
  if (number <= 9) text = QStringLiteral("&%1  ").arg(number) + text;
  if (state == DocumentState::gone) text += QStringLiteral("  (not found)");
  if (const std::string_view reason = unavailableReason(state); !reason.empty()) {
    text += QStringLiteral("  (%1)").arg(QLatin1StringView(reason.data(), reason.size()));
  }
  QAction* action = addAction(iconOfContentType(fromUtf8(entry.contentType)), text);
  action->setToolTip(tooltipText(fromUtf8(entry.command)));
  // A file that is gone, or on a drive that is away, cannot be opened: greyed out, it never
  // triggers.
  action->setEnabled(state == DocumentState::present);
  connect(
      action, &QAction::triggered, this, [this, entry] { openEntry(entry); }, Qt::QueuedConnection);
}

// The opener is watched for up to its window: on a thread of its own, so that the menu's window
// never freezes meanwhile. The document is recorded once the opener started, on the menu's thread.
void RecentMenu::openEntry(const ListEntry& entry) {
  auto started = std::make_shared<Result<void>>();
  QThread* opener =
      QThread::create([started, command = entry.command] { *started = startOpener(command); });
  connect(opener, &QThread::finished, opener, &QObject::deleteLater);
  connect(opener, &QThread::finished, this, [this, started, entry] {
    Result<void> opened = *started ? source_.recordOpened(entry) : *started;
    if (!opened) prompts_.warn(this, fromUtf8(opened.error().message()));
  });
  opener->start();
}

void RecentMenu::clearList() {
  const QString question =
      QStringLiteral("Remove %1 from %2?\nThe documents themselves are not touched.")
          .arg(count_ == 1 ? QStringLiteral("the one document")
                           : QStringLiteral("all %1 documents").arg(count_),
               folderTitle_);
  if (!prompts_.confirm(this, question, QStringLiteral("Clear"))) return;
  if (Result<std::uint32_t> cleared = source_.clear(); !cleared) {
    prompts_.warn(this, fromUtf8(cleared.error().message()));
  }
}

void RecentMenu::removeMissing() {
  if (Result<std::uint32_t> removed = source_.forgetMissing(); !removed) {
    prompts_.warn(this, fromUtf8(removed.error().message()));
  }
}

void RecentMenu::pauseRecording() {
  if (Result<void> paused = source_.pauseUntilResumed(); !paused) {
    prompts_.warn(this, fromUtf8(paused.error().message()));
  }
}

void RecentMenu::resumeRecording() {
  if (Result<void> resumed = source_.resume(); !resumed) {
    prompts_.warn(this, fromUtf8(resumed.error().message()));
  }
}

}  // namespace pelgrin::menu
