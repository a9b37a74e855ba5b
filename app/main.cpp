#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFont>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "link/setting_text.h"
#include "link/trace.h"
#include "panel/form1.h"
#include "platform/image_transfer.h"
#include "platform/port_factory.h"
#include "platform/port_map.h"
#include "platform/qt_translations.h"
#include "platform/termination_signals.h"
#include "ui/pictures.h"
#include "ui/window_place.h"
#include "widgets/deferred_icon_style.h"
#include "widgets/qt_dialogs.h"
#include "widgets/repaint_throttle.h"

namespace {

struct Options {
  QCommandLineOption trace;
  QCommandLineOption model;
  QCommandLineOption hub;
  QCommandLineOption hubToken;
};

// The options, and those that the panel reads.
Options describeOptions(QCommandLineParser& parser) {
  QCoreApplication::setApplicationName(QStringLiteral("zq-panel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZQ_VERSION));
  parser.setApplicationDescription(
      QStringLiteral("Control panel for the ZQ-5100 (or ZQ-4) karaoke audio processor on a "
                     "serial line."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption traceOption(
      QStringLiteral("trace"),
      QStringLiteral("Show every frame and reply byte on the line on standard error."));
  parser.addOption(traceOption);
  const QCommandLineOption modelOption(
      QStringLiteral("model"),
      QStringLiteral("The processor model: zq-5100 (stereo, the default) or zq-4 (five-channel, "
                     "with the centre and surround controls)."),
      QStringLiteral("model"), QStringLiteral("zq-5100"));
  parser.addOption(modelOption);
  const QCommandLineOption hubOption(
      QStringLiteral("hub"),
      QStringLiteral("The port list holds the rooms of the zq-hub at this URL (http://HOST:PORT "
                     "or https://HOST:PORT), by name."),
      QStringLiteral("url"));
  parser.addOption(hubOption);
  const QCommandLineOption hubTokenOption(
      QStringLiteral("hub-token-file"),
      QStringLiteral("The hub's bearer token, from this private file (default: "
                     "ZQ_HUB_TOKEN_FILE)."),
      QStringLiteral("file"));
  parser.addOption(hubTokenOption);
  return {traceOption, modelOption, hubOption, hubTokenOption};
}

// The model asked for; a name the panel does not know is said on standard error.
std::optional<wire::Model> chosenModel(const QCommandLineParser& parser, const Options& options) {
  const QString name = parser.value(options.model);
  const std::optional<wire::Model> model = wire::modelFromName(name);
  if (!model)
    std::fprintf(stderr, "zq-panel: no model \"%s\" (zq-5100 or zq-4)\n",
                 name.toLocal8Bit().constData());
  return model;
}

// Exit status of a model the panel does not know.
constexpr int kUsageError = 2;

// Whether the window system has a display to go to: Qt's platform plugin aborts the
// program when it finds none, before the panel could say why.
bool displayNamed(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--", 2) == 0) ++arg;  // Qt takes -platform and --platform
    if (std::strcmp(arg, "-platform") == 0 || std::strncmp(arg, "-platform=", 10) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!displayNamed(argc, argv)) {
    // Without a desktop, --help and --version still answer (from a terminal, over ssh),
    // and anything else ends with a message instead of Qt's abort.
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    const Options options = describeOptions(parser);
    parser.process(core);  // --help, --version and a wrong option end here
    if (!chosenModel(parser, options)) return kUsageError;
    std::fputs(
        "zq-panel: no desktop display found (DISPLAY is not set): start zq-panel from a "
        "desktop session.\n",
        stderr);
    return 1;
  }
  platform::sendWindowPixelsInRequests();
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(ZQ_APP_ID));  // its menu entry and icon
  QCommandLineParser parser;
  const Options options = describeOptions(parser);
  parser.process(app);
  const std::optional<wire::Model> model = chosenModel(parser, options);
  if (!model) return kUsageError;
  QApplication::setStyle(new platform::DeferredIconStyle(QStringLiteral("Fusion")));
  // Qt's painter splits a tall fill (a slider's track) into parts for threads of the
  // global pool, starting a thread per core for a first paint; for the panel's small
  // controls that costs more CPU than the fill and leaves the threads idle in memory.
  // The pool always keeps one thread, which does the parts in turn. (Nothing of the
  // panel's own runs in the pool: a long task there would hold up every such fill.)
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // The program ends through exit or closing its window, never because a message
  // box shown before the window was the last one closed.
  QApplication::setQuitOnLastWindowClosed(false);
  platform::setQtChinese(true);  // the panel starts in Chinese

  // A token is read from a file, never taken on the command line (others may see it).
  if (parser.isSet(options.hubToken))
    qputenv("ZQ_HUB_TOKEN_FILE", QFile::encodeName(parser.value(options.hubToken)));
  platform::PortMap ports = platform::PortMap::fromEnvironment();
  if (parser.isSet(options.hub)) {
    QString error;
    const auto rooms = platform::askHubForDevices(parser.value(options.hub), true, 5000, &error);
    if (!rooms) {
      std::fprintf(stderr, "zq-panel: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    ports = *rooms;
  }
  const std::unique_ptr<platform::SerialPort> serialPort =
      platform::makeNumberedPort(std::move(ports));
  // With --trace the panel speaks through a port that traces; without it, directly.
  std::unique_ptr<wire::FrameTrace> trace;
  std::unique_ptr<wire::TracedPort> tracedPort;
  if (parser.isSet(options.trace)) {
    trace = std::make_unique<wire::FrameTrace>(
        [](const QString& line) {
          std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
          std::fflush(stderr);
        },
        *model);
    tracedPort = std::make_unique<wire::TracedPort>(*serialPort, *trace);
  }
  platform::SerialPort& port =
      tracedPort ? static_cast<platform::SerialPort&>(*tracedPort) : *serialPort;
  platform::QtDialogs dialogs;
  Form1 form(port, dialogs);
  form.setModel(*model);
  dialogs.setOwner(&form);
  // The window is first shown with its title and the offline defaults in place; the
  // start-up proper (the defaults again, the port scan, perhaps the no-port message)
  // runs once it is visible, so that a message has the window behind it.
  form.OffLineStatus();
  // A stream of processor reports repaints the window at the screen's rate at most.
  new platform::RepaintThrottle(&form);
  form.show();
  if (QScreen* screen = form.screen()) {
    const QRect area = screen->availableGeometry();
    ui::fitWindowToArea(form, area);
    form.move(ui::placeInArea(area, form.frameGeometry().size()));
  }
  // Ctrl+C or a logout ends the panel like Exit: the processor is told first.
  platform::onTerminationSignal(&form, [&form] { form.MenuExitClick(); });
  form.startRunTimer();
  // What the first paint does not need (the window for keyboard and screen-reader users)
  // is made once the window is up, before the start-up proper.
  QTimer::singleShot(0, &form, [&form] { form.completeWindow(); });
  // The icon, drawn at eight sizes as the window system is given them (and kept
  // nowhere), is given once the window is up: its drawing does not hold back the
  // window's first appearance.
  QTimer::singleShot(0, &form, [&form] { form.setWindowIcon(ui::windowIcon()); });
  QTimer::singleShot(0, &form, &Form1::FormLoad);
  return app.exec();
}
