// The pelgrin-menu window over real list files, on Qt's offscreen platform: what the submenu
// shows, how it follows changes, and what choosing, clearing and the screenshot do. Lists are
// written by the pelgrin program in a child process, as another process would.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <optional>

#include "hosts/menu/icons.h"
#include "hosts/menu/list_source.h"
#include "hosts/menu/menu_window.h"
#include "hosts/menu/screenshot.h"
#include "tests/support/hostile_titles.h"
#include "tests/support/mounts.h"

using namespace pelgrin::menu;

namespace {

// The panel over the list in `dir`, whose questions are answered with `confirm`.
struct Panel {
  explicit Panel(const QString& dir)
      : source(dir.toStdString()),
        window(source,
               {.confirm =
                    [this](QWidget*, const QString& question, const QString&) {
                      questions.append(question);
                      return confirm;
                    },
                .warn = [this](QWidget*, const QString& message) { warnings.append(message); }}) {}

  RecentMenu& menu() { return *window.recentMenu(); }

  bool confirm = false;
  QStringList questions;
  QStringList warnings;
  ListSource source;
  MenuWindow window;
};

// The items of the documents: the enabled ones before the first separator.
QList<QAction*> entryItems(const QMenu& menu) {
  QList<QAction*> items;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) break;
    if (action->isEnabled()) items.append(action);
  }
  return items;
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The items after the last separator: the pause of recording.
QList<QAction*> pauseItems(const QMenu& menu) {
  QList<QAction*> items;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      items.clear();
    } else {
      items.append(action);
    }
  }
  return items;
}

// The texts of items, without the key ("&1  ") that the first nine begin with.
QStringList texts(const QList<QAction*>& actions) {
  QStringList result;
  for (const QAction* action : actions) {
    result.append(action->text().remove(QRegularExpression(QStringLiteral("^&[1-9]  "))));
  }
  return result;
}

}  // namespace

class MenuTest : public QObject {
  Q_OBJECT

 private:
  std::optional<QTemporaryDir> home_;
  QString dir() const { return home_->path(); }

  // Runs pelgrin on the test's list; its standard output.
  QString pelgrin(const QStringList& arguments) {
    QProcess process;
    // A sanitized pelgrin that ends with a look still stuck on a stopped file system would wait
    // for ever in the leak check at its exit; its leaks are the CLI tests' to find.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PELGRIN_CLI_PATH),
                  QStringList{QStringLiteral("--dir"), dir()} + arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
      qWarning() << "pelgrin" << arguments << "failed:" << process.readAllStandardError();
      return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
  }
  void record(const QString& title, const QString& command) { pelgrin({"add", title, command}); }
  // The path of a file in the test's folder, made when it is not there.
  QString file(const QString& name) {
    const QString path = dir() + "/" + name;
    QFile made(path);
    if (!made.exists() && made.open(QIODevice::WriteOnly)) made.write("text");
    return path;
  }
  // The titles in the list file, newest first, as pelgrin reads them.
  QStringList listedTitles() {
    QStringList titles;
    const QByteArray json = pelgrin({"--json", "list"}).toUtf8();
    for (const QJsonValue& entry : QJsonDocument::fromJson(json).array()) {
      titles.append(entry[QStringLiteral("title")].toString());
    }
    return titles;
  }

 private slots:
  void init() { home_.emplace(); }
  void cleanup() {
    qunsetenv("PELGRIN_OPENER");
    home_.reset();
  }

  void listsEntriesNewestFirstWithTitlesAndCommands() {
    const QString longTitle = QString(300, u'x');
    record("Quarterly report", "file://" + file("q3.odt"));
    record("Notes & ideas\tdraft\nsecond line", file("notes.txt"));
    record("Markup", "<b>not bold</b>");
    record(longTitle, file("long.txt"));
    Panel panel(dir());

    QCOMPARE(panel.menu().title(), QStringLiteral("Recent_Documents"));
    const QList<QAction*> items = entryItems(panel.menu());
    QCOMPARE(items.size(), 4);
    // A title too long for a menu keeps its ends.
    const QString shortened = texts(items)[0];
    QVERIFY(shortened.size() < 100);
    QVERIFY(shortened.startsWith("xxx") && shortened.endsWith("xxx"));
    QVERIFY(shortened.contains(u'…'));
    QCOMPARE(
        texts(items.mid(1)),
        (QStringList{"Markup", "Notes && ideas\u2409draft\u240Asecond line", "Quarterly report"}));
    QCOMPARE(items[1]->toolTip(), "<p style='white-space:pre'>&lt;b&gt;not bold&lt;/b&gt;</p>");
    QCOMPARE(items[2]->toolTip(), file("notes.txt"));
    QCOMPARE(items[3]->toolTip(), "file://" + file("q3.odt"));
    QVERIFY(panel.menu().clearAction()->isEnabled());
  }

  // A bidirectional override would draw "Invoice <RLO>fdp.exe" as "Invoice exe.pdf": each such
  // control is shown instead of obeyed, in the item and in its tooltip.
  void noTitleCanPassForAnotherByBidirectionalControls() {
    record("Invoice exe.pdf", file("invoice.pdf"));
    record(QStringLiteral("Invoice \u202Efdp.exe"),
           QStringLiteral("https://example.org/\u2067evil\u2069.exe"));
    Panel panel(dir());
    const QList<QAction*> items = entryItems(panel.menu());
    QCOMPARE(items.size(), 2);
    QCOMPARE(texts(items), (QStringList{"Invoice [U+202E]fdp.exe", "Invoice exe.pdf"}));
    QCOMPARE(items[0]->toolTip(), QStringLiteral("https://example.org/[U+2067]evil[U+2069].exe"));
  }

  // Every hostile title shows as the label the other surfaces show, in one line.
  void hostileTitlesShowAsSafeLabels() {
    for (std::size_t index = 0; index < pelgrin::testing::hostileTitles.size(); ++index) {
      record(QString::fromStdString(pelgrin::testing::hostileTitles[index]),
             QStringLiteral("https://example.org/%1").arg(index));
    }
    Panel panel(dir());
    const QList<QAction*> items = entryItems(panel.menu());
    QCOMPARE(items.size(), 9);
    for (const QString& text : texts(items)) {
      const std::string label = text.toStdString();
      QCOMPARE(pelgrin::testing::unsafeIn(label, 120), std::string());
    }
  }

  // The window shown for a search: only what the terms find, under a line naming them, until
  // "Show all documents".
  void aSearchShowsWhatItFindsUntilAllAreAskedFor() {
    record("Tiếng Việt notes", file("viet.txt"));
    record("Budget", file("budget.ods"));
    record("Ștefan's letter", file("letter.txt"));
    Panel panel(dir());
    panel.window.showSearch({"STEFAN"});
    QCOMPARE(texts(entryItems(panel.menu())),
             (QStringList{"Ștefan's letter", "Show all documents"}));
    QCOMPARE(panel.menu().actions().first()->text(),
             QStringLiteral("Found for \u201CSTEFAN\u201D"));
    QAction* all = nullptr;
    for (QAction* action : panel.menu().actions()) {
      if (action->text() == QStringLiteral("Show all documents")) all = action;
    }
    QVERIFY(all != nullptr);
    all->trigger();
    QTRY_COMPARE(entryItems(panel.menu()).size(), 3);
  }

  void entriesShowTheThemeIconOfTheirContentType() {
    const struct {
      QString command;
      const char* icon;
    } cases[] = {
        {file("q3.odt"), "x-office-document"},  // the theme's icon of the type's kind
        {file("lisbon.jpg"), "image-x-generic"},
        {"https://example.org/notes", "text-x-generic"},  // no icon of its own: a document's
    };
    for (const auto& each : cases) record("title of " + each.command, each.command);
    Panel panel(dir());
    const QList<QAction*> items = entryItems(panel.menu());
    QCOMPARE(items.size(), std::size(cases));
    for (const QAction* item : items) {
      const auto expected = std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) {
        return item->toolTip() == c.command;
      });
      QCOMPARE(item->icon().name(), expected->icon);
    }
  }

  void anEmptyListShowsADisabledEmptyItem() {
    Panel panel(dir());
    const QAction* first = panel.menu().actions().first();
    QCOMPARE(first->text(), "(empty)");
    QVERIFY(!first->isEnabled());
    QVERIFY(!panel.menu().clearAction()->isEnabled());
  }

  void showsWhatAnotherProcessChangesWhileItLives() {
    record("First", file("first.txt"));
    Panel panel(dir());
    QCOMPARE(texts(entryItems(panel.menu())), QStringList{"First"});

    record("Second", file("second.txt"));
    QTRY_COMPARE(texts(entryItems(panel.menu())), (QStringList{"Second", "First"}));
    pelgrin({"forget", "First"});
    QTRY_COMPARE(texts(entryItems(panel.menu())), QStringList{"Second"});
  }

  void choosingAnEntryOpensItAndMakesItNewest() {
    record("Older", file("older.txt"));
    record("Newer", file("newer.txt"));
    Panel panel(dir());

    qputenv("PELGRIN_OPENER", QFile::encodeName(dir() + "/no-such-opener"));
    entryItems(panel.menu())[1]->trigger();
    QTRY_COMPARE(panel.warnings.size(), 1);
    QVERIFY2(panel.warnings[0].contains("no-such-opener"), qPrintable(panel.warnings[0]));
    QCOMPARE(listedTitles(), (QStringList{"Newer", "Older"}));

    // The stub opener writes down what it was given.
    const QString opener = dir() + "/opener";
    QFile script(opener);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.log\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PELGRIN_OPENER", QFile::encodeName(opener));
    entryItems(panel.menu())[1]->trigger();
    QTRY_COMPARE(texts(entryItems(panel.menu())), (QStringList{"Older", "Newer"}));
    QCOMPARE(listedTitles(), (QStringList{"Older", "Newer"}));
    QTRY_COMPARE(contents(opener + ".log"), (file("older.txt") + "\n").toUtf8());
    QCOMPARE(panel.warnings.size(), 1);
  }

  // The first nine items answer the keys 1 to 9; a file that is gone is greyed out as not found,
  // never opened, and removed with the others that are gone.
  void keysChooseEntriesAndMissingFilesAreGreyedAndRemoved() {
    for (int i = 1; i <= 10; ++i) record(QString("doc %1").arg(i), file(QString("%1.txt").arg(i)));
    record("Web page", "https://example.org/page");
    QFile::remove(file("9.txt"));
    QFile::remove(file("10.txt"));
    Panel panel(dir());
    QList<QAction*> items;
    for (QAction* action : panel.menu().actions()) {
      if (action->isSeparator()) break;
      items.append(action);
    }
    QCOMPARE(items.size(), 9);
    QCOMPARE(items[0]->text(), "&1  Web page");
    QCOMPARE(items[8]->text(), "&9  doc 3");
    QVERIFY(items[8]->isEnabled());
    QVERIFY(panel.menu().removeMissingAction()->isEnabled());

    pelgrin({"add", "--title", "doc 9", file("9.txt") + "-gone"});
    QTRY_COMPARE(panel.menu().actions()[0]->text(), "&1  doc 9  (not found)");
    QVERIFY(!panel.menu().actions()[0]->isEnabled());
    QVERIFY(panel.menu().removeMissingAction()->isEnabled());

    panel.menu().removeMissingAction()->trigger();
    QTRY_COMPARE(listedTitles().size(), 7);
    QVERIFY(!listedTitles().contains("doc 9") && !listedTitles().contains("doc 10"));
    QTRY_VERIFY(!panel.menu().removeMissingAction()->isEnabled());
    QCOMPARE(panel.warnings, QStringList{});
  }

  // With real mounts (as root, in the test's own mount namespace): a drive taken away and a FUSE
  // file system whose daemon is stopped grey their documents with the reason, within the list
  // source's bound, the moment the mount table changes; "Remove missing documents" keeps them.
  void documentsOnADriveThatIsAwayAreGreyedWithWhyAndKept() {
    if (const std::string reason = pelgrin::testing::fuseUnusable(); !reason.empty()) {
      QSKIP(reason.c_str());
    }
    for (const char* folder : {"stick", "source", "far"}) QVERIFY(QDir(dir()).mkdir(folder));
    pelgrin::testing::TmpfsMount stick(dir().toStdString() + "/stick");
    file("source/far.txt");
    pelgrin::testing::FuseMount far(dir().toStdString() + "/source", dir().toStdString() + "/far");
    record("On the stick", file("stick/near.txt"));
    record("Far away", dir() + "/far/far.txt");
    record("Gone", file("gone.txt"));
    QFile::remove(file("gone.txt"));
    Panel panel(dir());
    QCOMPARE(texts(entryItems(panel.menu())), (QStringList{"Far away", "On the stick"}));

    far.stopDaemon();
    stick.unmount();
    QTRY_COMPARE(texts(panel.menu().actions().mid(0, 3)),
                 (QStringList{"Gone  (not found)", "Far away  (not answering)",
                              "On the stick  (drive not connected)"}));
    QCOMPARE(entryItems(panel.menu()), QList<QAction*>{});
    QElapsedTimer looking;
    looking.start();
    const ListSnapshot snapshot = panel.source.read();
    QVERIFY(looking.elapsed() < 10000);
    QCOMPARE(snapshot.states[1], pelgrin::DocumentState::notAnswering);

    panel.menu().removeMissingAction()->trigger();
    QTRY_COMPARE(listedTitles(), (QStringList{"Far away", "On the stick"}));
    QCOMPARE(panel.warnings, QStringList{});
  }

  void clearAsksAndClearsOnlyWhenConfirmed() {
    record("One", file("one.txt"));
    record("Two", file("two.txt"));
    Panel panel(dir());

    panel.menu().clearAction()->trigger();
    QTRY_COMPARE(panel.questions.size(), 1);
    QTest::qWait(50);
    QCOMPARE(texts(entryItems(panel.menu())), (QStringList{"Two", "One"}));
    QCOMPARE(listedTitles(), (QStringList{"Two", "One"}));

    panel.confirm = true;
    panel.menu().clearAction()->trigger();
    QTRY_COMPARE(panel.questions.size(), 2);
    QTRY_COMPARE(panel.menu().actions().first()->text(), "(empty)");
    QCOMPARE(listedTitles(), QStringList{});
    QCOMPARE(panel.warnings, QStringList{});
  }

  // The menu ends with "Pause recording", or while paused with a disabled line in pelgrin status's
  // words and "Resume recording", as the pause file is, whoever wrote it; its items write it.
  void showsThePauseAndPausesAndResumes() {
    record("One", file("one.txt"));
    Panel panel(dir());
    const QString notPaused = QStringLiteral("Pause recording");
    // What status says first: whether recording is on, paused or off.
    const auto verdict = [this] { return pelgrin({"status"}).section(QLatin1Char('\n'), 0, 0); };
    const auto paused = [&] {
      const QString status = verdict();
      return QStringList{"Recording paused " + status.mid(status.indexOf(" until ") + 1),
                         "Resume recording"};
    };
    QCOMPARE(texts(pauseItems(panel.menu())), QStringList{notPaused});
    QVERIFY(!panel.menu().resumeAction());

    panel.menu().pauseAction()->trigger();
    QTRY_COMPARE(texts(pauseItems(panel.menu())), paused());
    QCOMPARE(verdict(), "recording is paused until resumed");
    QVERIFY(!pauseItems(panel.menu()).first()->isEnabled());
    QVERIFY(!panel.menu().pauseAction());

    panel.menu().resumeAction()->trigger();
    QTRY_COMPARE(texts(pauseItems(panel.menu())), QStringList{notPaused});
    QCOMPARE(verdict(), "recording is on");

    pelgrin({"pause", "2h"});
    QTRY_COMPARE(texts(pauseItems(panel.menu())), paused());
    QVERIFY2(!paused().first().endsWith("resumed"), qPrintable(paused().first()));
    pelgrin({"resume"});
    QTRY_COMPARE(texts(pauseItems(panel.menu())), QStringList{notPaused});
    QCOMPARE(texts(entryItems(panel.menu())), QStringList{"One"});
    QCOMPARE(panel.warnings, QStringList{});
  }

  // A settings file that cannot be used turns recording off, and the menu says so, naming the
  // file in its tooltip, above the pause's items.
  void saysRecordingIsOffWhileTheSettingsFileCannotBeUsed() {
    const QByteArray config = QFile::encodeName(dir() + "/config");
    QVERIFY(QDir().mkpath(dir() + "/config/pelgrin/pelgrin.conf"));  // a folder
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config);
    record("One", file("one.txt"));
    {
      Panel panel(dir());
      const QList<QAction*> items = pauseItems(panel.menu());
      QCOMPARE(texts(items), (QStringList{"Recording is off: the settings file cannot be used",
                                          "Pause recording"}));
      QVERIFY(!items.first()->isEnabled());
      QVERIFY2(items.first()->toolTip().contains(dir() + "/config/pelgrin/pelgrin.conf"),
               qPrintable(items.first()->toolTip()));
    }
    if (saved.isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", saved);
    }
  }

  // A pause that cannot be written is told, naming the pause file, and still offered.
  void aPauseThatCannotBeWrittenIsTold() {
    QVERIFY(QDir(dir()).mkdir("pelgrin.pause"));
    Panel panel(dir());
    panel.menu().pauseAction()->trigger();
    QTRY_COMPARE(panel.warnings,
                 QStringList{"cannot write " + dir() + "/pelgrin.pause: Is a directory"});
    QCOMPARE(texts(pauseItems(panel.menu())), QStringList{"Pause recording"});
  }

  void aListThatCannotBeReadShowsWhy() {
    QVERIFY(QDir(dir()).mkdir("pelgrn.ini"));
    Panel panel(dir());
    const QAction* first = panel.menu().actions().first();
    QVERIFY(!first->isEnabled());
    QVERIFY2(first->text().startsWith("cannot read " + dir() + "/pelgrn.ini: "),
             qPrintable(first->text()));
    QVERIFY(!panel.menu().clearAction()->isEnabled());
    QCOMPARE(panel.menu().title(), QStringLiteral("Recent_Documents"));
  }

  void theScreenshotShowsTheSubmenuOpen() {
    record("Quarterly report", "file://" + file("q3.odt"));
    record("Trip photos", file("lisbon.jpg"));
    record("A title long enough to leave no room on the offscreen screen beside the start menu",
           file("long.txt"));
    const QString file = dir() + "/menu.png";
    QProcess program;
    program.start(PELGRIN_MENU_PATH, {"--dir", dir(), "--screenshot", file});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    const QImage written(file, "PNG");
    QVERIFY(!written.isNull());

    // The same panel in this process, to know where everything stands.
    Panel panel(dir());
    panel.window.show();
    panel.window.openMenus();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.menu()));
    const QRect menu = panel.window.startMenu()->geometry();
    const QRect submenu = panel.menu().geometry();
    QVERIFY(!submenu.intersects(menu));  // beside the start menu, not over it
    QVERIFY(submenu.left() >= menu.right());
    const QRect shown = panel.window.geometry() | menu | submenu;
    // In device pixels: twice as many at QT_SCALE_FACTOR=2 (the test is run so too).
    const qreal scale = panel.window.devicePixelRatioF();
    const auto pixels = [scale](const QRect& rect) {
      return QRect((QPointF(rect.topLeft()) * scale).toPoint(), rect.size() * scale);
    };
    QCOMPARE(written.size(),
             (shown.size() + 2 * QSize(screenshotMargin, screenshotMargin)) * scale);

    const QPoint origin = shown.topLeft() - QPoint(screenshotMargin, screenshotMargin);
    QImage grabbed = panel.menu().grab().toImage().convertToFormat(QImage::Format_RGB32);
    grabbed.setDevicePixelRatio(1);
    QCOMPARE(
        written.copy(pixels(submenu.translated(-origin))).convertToFormat(QImage::Format_RGB32),
        grabbed);
  }

  // A picture that cannot be written whole fails with the system's reason and leaves the file
  // that was there: nothing is written over a device, and a cut picture never takes its place.
  void aScreenshotThatCannotBeWrittenFailsWithTheReason() {
    record("Quarterly report", "file:///home/ada/q3.odt");
    const QString old = dir() + "/old.png";
    QFile previous(old);
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write("the old picture");
    previous.close();
    const struct {
      QString file;
      QString limit;  // ulimit -f, in blocks of 512 bytes; none when empty
      QString reason;
    } cases[] = {
        {"/dev/full", "", "Not a regular file"},
        {dir() + "/missing/menu.png", "", "No such file or directory"},
        {dir(), "", "Not a regular file"},
        {old, "2", "File too large"},
    };
    for (const auto& each : cases) {
      QProcess program;
      program.start("/bin/sh",
                    {"-c",
                     QStringLiteral("%1exec \"$0\" --dir \"$1\" --screenshot \"$2\"")
                         .arg(each.limit.isEmpty() ? QString() : "ulimit -f " + each.limit + "; "),
                     PELGRIN_MENU_PATH, dir(), each.file});
      QVERIFY(program.waitForFinished(20000));
      QCOMPARE(program.exitStatus(), QProcess::NormalExit);
      QCOMPARE(program.exitCode(), 1);
      const QString error = QString::fromLocal8Bit(program.readAllStandardError());
      QVERIFY2(error.contains("cannot write " + each.file + ": " + each.reason), qPrintable(error));
    }
    QCOMPARE(contents(old), QByteArray("the old picture"));
    QCOMPARE(QDir(dir()).entryList(QDir::Files), (QStringList{"old.png", "pelgrn.ini"}));
  }

  // Whatever lies under XDG_DATA_DIRS (here a mime.cache of garbage, which Qt's MIME database
  // would trust), the menu shows its entries with their icons.
  void aCorruptMimeCacheCannotCrashTheMenu() {
    record("Quarterly report", "file:///home/ada/q3.odt");
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkpath("mime"));
    QFile cache(data.path() + "/mime/mime.cache");
    QVERIFY(cache.open(QIODevice::WriteOnly));
    QByteArray garbage(4096, '\xff');
    garbage.replace(0, 4, QByteArray("\x00\x01\x00\x02", 4));
    cache.write(garbage);
    cache.close();
    QFile globs(data.path() + "/mime/globs2");
    QVERIFY(globs.open(QIODevice::WriteOnly));
    globs.write("50:application/x-broken:*.odt\n");
    globs.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_DIRS", data.path() + ":/usr/share");
    environment.insert("XDG_DATA_HOME", data.path());
    program.setProcessEnvironment(environment);
    program.start(PELGRIN_MENU_PATH, {"--dir", dir(), "--screenshot", dir() + "/menu.png"});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
  }

  // Help by the program's name, a version, and no warning Qt gives of its own choices.
  void helpAndVersionSpeakOfThePrograms() {
    for (const auto& [option, start] :
         {std::pair{"--help", "Usage: pelgrin-menu [options]\n"}, {"--version", "pelgrin-menu "}}) {
      QProcess program;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
      program.setProcessEnvironment(environment);
      program.start(PELGRIN_MENU_PATH, {QString::fromLatin1(option)});
      QVERIFY(program.waitForFinished(20000));
      QCOMPARE(program.exitCode(), 0);
      QVERIFY(program.readAllStandardOutput().startsWith(start));
      QCOMPARE(program.readAllStandardError(), QByteArray());
    }
  }

  void usageErrorsExitWith2() {
    for (const QStringList& arguments :
         {QStringList{"--no-such-option"}, QStringList{"extra"}, QStringList{"--screenshot"}}) {
      QProcess program;
      program.start(PELGRIN_MENU_PATH, arguments);
      QVERIFY(program.waitForFinished(20000));
      QCOMPARE(program.exitCode(), 2);
      QVERIFY(program.readAllStandardError().contains("see 'pelgrin-menu --help'"));
    }
  }
};

int main(int argc, char** argv) {
  (void)pelgrin::testing::isolateMounts();  // before any thread starts
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("PELGRIN_LIBRARY", PELGRIN_MODULE_PATH);
  const QApplication app(argc, argv);
  useInstalledIconTheme();
  MenuTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "menu_test.moc"
