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

#include <pelgrin/standard_streams.h>

#include "hosts/menu/icons.h"
#include "hosts/menu/list_source.h"
#include "hosts/menu/menu_window.h"
#include "hosts/menu/screenshot.h"
#include "hosts/menu/tray.h"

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

int takeScreenshot(MenuWindow& window, const QString& file) {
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
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  // Without /dev/null there is nowhere to say why.
  if (!pelgrin::openStandardStreams()) return EXIT_FAILURE;
  const bool noDisplay = drawOffScreenWithoutDisplay();
  quietNeedlessWarnings();
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(PELGRIN_VERSION));
  QApplication::setApplicationName(QStringLiteral("pelgrin-menu"));
  QApplication::setDesktopFileName(QStringLiteral("pelgrin-menu"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "A panel whose start menu shows the recent documents.\n\n"
      "The list lives in pelgrn.ini in the list directory: --dir, else $PELGRIN_DIR, else\n"
      "$XDG_CONFIG_HOME/pelgrin, else ~/.config/pelgrin."));
  parser.addHelpOption();
  parser.addVersionOption();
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
  parser.addOption(dirOption);
  parser.addOption(screenshotOption);
  parser.addOption(trayOption);
  if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
    const QString reason =
        parser.errorText().isEmpty()
            ? QStringLiteral("unexpected argument: ") + parser.positionalArguments().constFirst()
            : parser.errorText();
    std::cerr << "pelgrin-menu: " << reason.toStdString() << "\nsee 'pelgrin-menu --help'\n";
    return usageError;
  }
  if (parser.isSet(QStringLiteral("help"))) {
    // By the program's name, not the path it was started by.
    QString help = parser.helpText();
    help.replace(QApplication::arguments().constFirst(), QStringLiteral("pelgrin-menu"));
    std::cout << help.toStdString();
    return EXIT_SUCCESS;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::cout << "pelgrin-menu " PELGRIN_VERSION "\n";
    return EXIT_SUCCESS;
  }

  useInstalledIconTheme();
  std::optional<std::filesystem::path> directory;
  if (parser.isSet(dirOption)) directory = QFile::encodeName(parser.value(dirOption)).toStdString();
  ListSource source(directory);
  if (parser.isSet(trayOption)) {
    return parser.isSet(screenshotOption)
               ? takeTrayScreenshot(source, parser.value(screenshotOption))
               : runTray(source);
  }
  MenuWindow window(source, Prompts::dialogs());

  if (parser.isSet(screenshotOption)) return takeScreenshot(window, parser.value(screenshotOption));
  if (noDisplay) {
    std::cerr << "pelgrin-menu: no display to show the panel on (DISPLAY and WAYLAND_DISPLAY are "
                 "unset)\n";
    return EXIT_FAILURE;
  }
  window.show();
  return QApplication::exec();
}
