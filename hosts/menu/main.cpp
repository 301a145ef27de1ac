// pelgrin-menu: a desktop panel whose start menu shows the recent documents folder.
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 usage error.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/locations.h>
#include <pelgrin/names.h>
#include <pelgrin/standard_streams.h>

#include "hosts/common/near_miss.h"
#include "hosts/common/version.h"
#include "hosts/menu/icons.h"
#include "hosts/menu/list_source.h"
#include "hosts/menu/menu_window.h"
#include "hosts/menu/screenshot.h"
#include "hosts/menu/tray.h"
#include "hosts/menu/window_instance.h"

namespace {

using namespace pelgrin::menu;

constexpr int usageError = 2;

// Without a display Qt cannot start at all. Off screen it can still answer --help, draw the
// picture --screenshot asks for, and say why it shows no window.
bool drawOffScreenWithoutDisplay() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    return false;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return true;
}

// Warnings that tell a person nothing to act on: the offscreen platform's of each window feature
// it lacks, none of which a picture needs, and Qt's that it chose a runtime directory itself.
QtMessageHandler passOn = nullptr;
void quietNeedlessWarnings() {
  passOn = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const bool offscreen = qgetenv("QT_QPA_PLATFORM") == "offscreen";
        if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
            (offscreen && message.startsWith(QLatin1String("This plugin does not support")))) {
          return;
        }
        if (passOn != nullptr) {
          passOn(type, context, message);
        } else {
          std::cerr << message.toStdString() << '\n';
        }
      });
}

// A picture of a list that cannot be read shows why, and fails as pelgrin would.
int takeScreenshot(MenuWindow& window, ListSource& source, const QString& file) {
  window.move(0, 0);
  window.show();
  window.openMenus();
  QApplication::processEvents();
  // Past a file size limit a write fails with EFBIG, which is reported, instead of ending the
  // program half way.
  std::signal(SIGXFSZ, SIG_IGN);
  const QString failure = savePicture(renderOpenMenus(window), file);
  if (!failure.isEmpty()) {
    std::cerr << "pelgrin-menu: cannot write " << file.toStdString() << ": "
              << failure.toStdString() << '\n';
    return EXIT_FAILURE;
  }
  if (const ListSnapshot shown = source.read(); shown.problem) {
    std::cerr << "pelgrin-menu: " << shown.problem->message() << '\n';
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

// The parser's complaint in one line, with the option meant when one is near.
std::string usageReason(const QCommandLineParser& parser,
                        const QList<QCommandLineOption>& options) {
  if (!parser.unknownOptionNames().isEmpty()) {
    std::vector<std::string> names;
    for (const QCommandLineOption& option : options) {
      for (const QString& name : option.names()) {
        names.push_back((name.size() == 1 ? "-" : "--") + name.toStdString());
      }
    }
    const QString word = parser.unknownOptionNames().constFirst();
    return pelgrin::hosts::unknownWord("unknown option",
                                       (word.size() == 1 ? "-" : "--") + word.toStdString(), names);
  }
  if (!parser.errorText().isEmpty()) return parser.errorText().toStdString();
  return "unexpected argument \"" + parser.positionalArguments().constFirst().toStdString() + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  // Without /dev/null there is nowhere to say why.
  if (!pelgrin::openStandardStreams()) return EXIT_FAILURE;
  const bool noDisplay = drawOffScreenWithoutDisplay();
  quietNeedlessWarnings();
  QApplication app(argc, argv);
  const QString version = QString::fromUtf8(pelgrin::hosts::programVersion.data(),
                                            pelgrin::hosts::programVersion.size());
  QApplication::setApplicationVersion(version);
  QApplication::setApplicationName(QStringLiteral("pelgrin-menu"));
  QApplication::setDesktopFileName(QStringLiteral("pelgrin-menu"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "A panel whose start menu shows the recent documents.\n\n"
      "The list lives in pelgrn.ini in the list directory: --dir, else $PELGRIN_DIR, else\n"
      "$XDG_CONFIG_HOME/pelgrin, else ~/.config/pelgrin.\n"
      "Exit status: 0 done, 1 failed, 2 usage error."));
  const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                      QStringLiteral("Print this help and exit."));
  const QCommandLineOption versionOption({QStringLiteral("V"), QStringLiteral("version")},
                                         QStringLiteral("Print the version and exit."));
  const QCommandLineOption verboseOption(
      {QStringLiteral("v"), QStringLiteral("verbose")},
      QStringLiteral("Tell on standard error which list file and library are used."));
  const QCommandLineOption dirOption(QStringLiteral("dir"),
                                     QStringLiteral("The directory of the list file."),
                                     QStringLiteral("DIR"));
  const QCommandLineOption screenshotOption(
      QStringLiteral("screenshot"),
      QStringLiteral("Write a picture of the open menu to FILE (PNG) and exit."),
      QStringLiteral("FILE"));
  const QCommandLineOption trayOption(
      QStringLiteral("tray"),
      QStringLiteral("Show the list as an item of the desktop's panel instead of a window."));
  const QCommandLineOption searchOption(
      QStringLiteral("search"),
      QStringLiteral("Open the menu showing only the documents TERM finds (may be repeated); the "
                     "window that already runs in the session is raised to show them."),
      QStringLiteral("TERM"));
  const QList<QCommandLineOption> options{helpOption,       versionOption, verboseOption, dirOption,
                                          screenshotOption, trayOption,    searchOption};
  parser.addOptions(options);
  if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
    std::cerr << "pelgrin-menu: " << usageReason(parser, options)
              << " (see 'pelgrin-menu --help')\n";
    return usageError;
  }
  if (parser.isSet(helpOption)) {
    // By the program's name, not the path it was started by.
    QString help = parser.helpText();
    help.replace(QApplication::arguments().constFirst(), QStringLiteral("pelgrin-menu"));
    std::cout << help.toStdString();
    return EXIT_SUCCESS;
  }
  if (parser.isSet(versionOption)) {
    std::cout << "pelgrin-menu " << pelgrin::hosts::programVersion << '\n';
    return EXIT_SUCCESS;
  }

  useInstalledIconTheme();
  std::optional<std::filesystem::path> directory;
  if (parser.isSet(dirOption)) directory = QFile::encodeName(parser.value(dirOption)).toStdString();
  ListSource source(directory);
  if (parser.isSet(verboseOption)) {
    const auto list = pelgrin::listDirectory(directory, pelgrin::MakeMissing::no);
    std::cerr << "pelgrin-menu: list "
              << (list ? (*list / pelgrin::listFileName).string() : list.error().message())
              << ", library " << pelgrin::modulePath().string() << '\n';
  }
  if (parser.isSet(trayOption)) {
    return parser.isSet(screenshotOption)
               ? takeTrayScreenshot(source, parser.value(screenshotOption))
               : runTray(source);
  }
  MenuWindow window(source, Prompts::dialogs());
  std::vector<std::string> terms;
  for (const QString& term : parser.values(searchOption)) terms.push_back(term.toStdString());

  if (parser.isSet(screenshotOption)) {
    window.recentMenu()->setSearch(terms);
    return takeScreenshot(window, source, parser.value(screenshotOption));
  }
  if (noDisplay) {
    std::cerr << "pelgrin-menu: no display to show the panel on (DISPLAY and WAYLAND_DISPLAY are "
                 "unset)\n";
    return EXIT_FAILURE;
  }
  WindowInstance instance(
      [&window](const std::vector<std::string>& shown) { window.showSearch(shown); });
  if (instance.claim(terms) == WindowInstance::Claim::handedOver) {
    std::cerr << "pelgrin-menu: the window already runs in this session; it was raised\n";
    return EXIT_SUCCESS;
  }
  window.showSearch(terms);
  return QApplication::exec();
}
