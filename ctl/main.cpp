// zq-ctl: the processor from the command line and from scripts. It speaks the panel's
// own protocol through the same catalogue and preset format, without a window.
#include <QCoreApplication>

#include "ctl/commands.h"
#include "ctl/console.h"
#include "ctl/options.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zq-ctl"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZQ_VERSION));
  ctl::Console console(ctl::chineseLocale());
  const ctl::Parsed parsed = ctl::parseCommandLine(QCoreApplication::arguments(), console);
  if (!parsed.options) return parsed.status;
  return ctl::runCommand(*parsed.options, console);
}
