#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/form1.h"
#include "link/trace.h"
#include "platform/port_map.h"
#include "platform/qt_dialogs.h"
#include "platform/qt_serial_port.h"
#include "platform/qt_translations.h"
#include "platform/repaint_throttle.h"
#include "platform/termination_signals.h"
#include "ui/pictures.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zq-panel"));
  QGuiApplication::setDesktopFileName(QStringLiteral(ZQ_APP_ID));  // its menu entry and icon
  QApplication::setApplicationVersion(QStringLiteral(ZQ_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Control panel for the ZQ-5100 karaoke audio processor on a serial line."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption traceOption(
      QStringLiteral("trace"),
      QStringLiteral("Show every frame and reply byte on the line on standard error."));
  parser.addOption(traceOption);
  parser.process(app);
  QApplication::setStyle(QStringLiteral("Fusion"));
  // The program ends through exit or closing its window, never because a message
  // box shown before the window was the last one closed.
  QApplication::setQuitOnLastWindowClosed(false);
  platform::setQtChinese(true);  // the panel starts in Chinese

  platform::QtSerialPort serialPort(platform::PortMap::fromEnvironment());
  // With --trace the panel speaks through a port that traces; without it, directly.
  std::unique_ptr<wire::FrameTrace> trace;
  std::unique_ptr<wire::TracedPort> tracedPort;
  if (parser.isSet(traceOption)) {
    trace = std::make_unique<wire::FrameTrace>([](const QString& line) {
      std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
      std::fflush(stderr);
    });
    tracedPort = std::make_unique<wire::TracedPort>(serialPort, *trace);
  }
  platform::SerialPort& port =
      tracedPort ? static_cast<platform::SerialPort&>(*tracedPort) : serialPort;
  platform::QtDialogs dialogs;
  Form1 form(port, dialogs);
  dialogs.setOwner(&form);
  form.setWindowIcon(ui::windowIcon());
  // The window is first shown with its title and the offline defaults in place; the
  // start-up proper (the defaults again, the port scan, perhaps the no-port message)
  // runs once it is visible, so that a message has the window behind it.
  form.OffLineStatus();
  // A stream of processor reports repaints the window at the screen's rate at most.
  new platform::RepaintThrottle(&form);
  form.show();
  if (QScreen* screen = form.screen()) {
    const QRect area = screen->availableGeometry();
    form.move(area.center() - form.frameGeometry().center() + form.pos());
  }
  // Ctrl+C or a logout ends the panel like Exit: the processor is told first.
  platform::onTerminationSignal(&form, [&form] { form.MenuExitClick(); });
  form.startRunTimer();
  QTimer::singleShot(0, &form, &Form1::FormLoad);
  return app.exec();
}
