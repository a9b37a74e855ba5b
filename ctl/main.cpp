// zq-ctl: the processor from the command line and from scripts. It speaks the panel's
// own protocol through the same catalogue and preset format, without a window.
#include <QCoreApplication>

#include "ctl/commands.h"
#include "ctl/console.h"
#include "ctl/json_form.h"
#include "ctl/options.h"
#include "platform/qt_translations.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zq-ctl"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZQ_VERSION));
  ctl::Console console(ctl::chineseLocale());
  platform::setQtChinese(console.chinese());  // Qt's own messages too
  const QStringList arguments = QCoreApplication::arguments();
  const ctl::Parsed parsed = ctl::parseCommandLine(arguments, console);
  if (!parsed.options) {
    // A script that asked for JSON gets its failure as JSON too.
    if (parsed.status != ctl::kDone && arguments.contains(QStringLiteral("--json")))
      console.out(ctl::json::line(
          ctl::json::result(QString(), wire::Model::Stereo, parsed.status, console, {})));
    return parsed.status;
  }
  return ctl::runCommand(*parsed.options, console);
}
