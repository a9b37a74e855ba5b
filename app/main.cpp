#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QTimer>

#include "app/form1.h"
#include "platform/port_map.h"
#include "platform/qt_dialogs.h"
#include "platform/qt_serial_port.h"
#include "platform/qt_translations.h"
#include "platform/termination_signals.h"
#include "ui/pictures.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zq-panel"));
  QGuiApplication::setDesktopFileName(QStringLiteral(ZQ_APP_ID));  // its menu entry and icon
  QApplication::setStyle(QStringLiteral("Fusion"));
  // The program ends through exit or closing its window, never because a message
  // box shown before the window was the last one closed.
  QApplication::setQuitOnLastWindowClosed(false);
  platform::setQtChinese(true);  // the panel starts in Chinese

  platform::QtSerialPort port(platform::PortMap::fromEnvironment());
  platform::QtDialogs dialogs;
  Form1 form(port, dialogs);
  dialogs.setOwner(&form);
  form.setWindowIcon(ui::windowIcon());
  // The window is first shown with its title and the offline defaults in place; the
  // start-up proper (the defaults again, the port scan, perhaps the no-port message)
  // runs once it is visible, so that a message has the window behind it.
  form.OffLineStatus();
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
