/*
 * Turns the command line and the environment into one Options value, or into an exit status when
 * the program ends here. The line is first split into options and positional arguments; help,
 * version and list then end the run before anything else is looked at. After them the model, port
 * and hub are settled, and last the command's name and argument count are held against the command
 * table. The command-line options are read before ZQ_PORT, ZQ_HUB and ZQ_HUB_TOKEN_FILE, which
 * only fill in for what was left out. Names that are not known are answered with the closest known
 * one where there is one.
 */
#include "ctl/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "ctl/command_table.h"
#include "link/catalogue.h"
#include "platform/closest_name.h"

namespace ctl {
namespace {

// --list WHAT: names for shell completion, one a line.
int printList(const QString& what, Console& console) {
  QStringList names;
  if (what == QLatin1String("commands")) {
    names = commandNames();
  } else if (what == QLatin1String("settings")) {
    for (const wire::Parameter& p : wire::catalogue())
      if (wire::isSetting(p)) names << wire::settingName(p);
  } else if (what.startsWith(QLatin1String("values:"))) {
    // mid(7) drops the seven characters of "values:". A setting that is unknown, or is no
    // Selector, prints nothing and still ends with kDone; only an unknown WHAT is an error.
    const wire::Parameter* p = wire::bySettingName(what.mid(7));
    if (p && p->kind == wire::Kind::Selector) {
      // --list is answered before --model is read, so the texts of both models are gathered; those
      // that are the same for both would be listed twice without removeDuplicates.
      for (const wire::Model m : {wire::Model::Stereo, wire::Model::FiveChannel})
        for (int v = p->minByte; v <= p->maxByte; ++v)
          if (wire::sendable(*p, v)) names << wire::valueText(*p, v, m);
      names.removeDuplicates();
    }
  } else {
    console.error(errors::kUsage.code, console.text(texts::kUnknownList));
    return kUsage;
  }
  for (const QString& n : names) console.out(n);
  return kDone;
}

QString optionName(const QString& name) {
  // The parser gives names without dashes: "p" becomes "-p", "port" becomes "--port".
  return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

}  // namespace

Parsed parseCommandLine(const QStringList& arguments, Console& console) {
  QCommandLineParser parser;
  // The texts are zq-ctl's own help (printHelp); the parser only reads the line.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
  const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, QString(),
                                QStringLiteral("PORT"));
  const QCommandLineOption json(QStringLiteral("json"), QString());
  const QCommandLineOption raw(QStringLiteral("raw"), QString());
  const QCommandLineOption trace(QStringLiteral("trace"), QString());
  const QCommandLineOption reconnect(QStringLiteral("reconnect"), QString());
  // The default goes through modelFromName like a typed name, so it has to stay a name that
  // function knows.
  const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("MODEL"),
                                 QStringLiteral("zq-5100"));
  const QCommandLineOption list(QStringLiteral("list"), QString(), QStringLiteral("WHAT"));
  const QCommandLineOption hub(QStringLiteral("hub"), QString(), QStringLiteral("URL"));
  const QCommandLineOption hubToken(QStringLiteral("hub-token-file"), QString(),
                                    QStringLiteral("FILE"));
  const QCommandLineOption device(QStringLiteral("device"), QString(), QStringLiteral("ID"));
  parser.addOptions(
      {help, version, port, json, raw, trace, reconnect, model, list, hub, hubToken, device});

  Parsed result;
  // Every early return below that sets no status of its own is a usage error; kDone is set only
  // once all checks have passed.
  result.status = kUsage;
  // parse() only reports a failure, where process() would print a message and exit; main can so
  // still answer in JSON.
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      // Only the first unknown option is told. Both it and the known names carry their dashes when
      // compared, so the suggestion can be printed as it stands.
      const QString name = optionName(unknown.front());
      QStringList known;
      for (const QCommandLineOption& o :
           {help, version, port, json, raw, trace, reconnect, model, list, hub, hubToken, device})
        for (const QString& n : o.names()) known << optionName(n);
      const QString near = platform::closestName(name, known);
      console.error(errors::kUnknownOption.code,
                    near.isEmpty() ? console.text(texts::kUnknownOption).arg(name)
                                   : console.text(texts::kUnknownOptionNear).arg(name, near));
    } else {
      // The line is wrong though no option is unknown, for example when "--port" comes last
      // without its value.
      console.error(errors::kUsage.code,
                    parser.errorText());  // Qt's words, in the locale's language
    }
    return result;
  }
  if (parser.isSet(help)) {
    result.status = printHelp(QString(), console);
    return result;
  }
  if (parser.isSet(version)) {
    std::printf("zq-ctl %s\n", ZQ_VERSION);
    result.status = kDone;
    return result;
  }
  if (parser.isSet(list)) {
    result.status = printList(parser.value(list), console);
    return result;
  }

  Options o;
  const std::optional<wire::Model> m = wire::modelFromName(parser.value(model));
  if (!m) {
    console.error(errors::kUnknownModel.code,
                  console.text(texts::kUnknownModel).arg(parser.value(model)));
    return result;
  }
  o.model = *m;
  // -p wins over ZQ_PORT even when its value is empty.
  o.port = parser.isSet(port) ? parser.value(port) : qEnvironmentVariable("ZQ_PORT");
  // A port named on the command line is spoken to directly, whatever ZQ_HUB says;
  // "none" names no hub and stops the search for one.
  const QString hubNamed = parser.isSet(hub)    ? parser.value(hub)
                           : parser.isSet(port) ? QString()
                                                : qEnvironmentVariable("ZQ_HUB");
  o.hub = hubNamed == QLatin1String("none") ? QString() : hubNamed;
  // This tests hubNamed and not o.hub: with ZQ_HUB=none both o.hub and the port may be empty, yet
  // the search stays off. A port from ZQ_PORT stops the search too, but does not set aside a hub
  // named in ZQ_HUB.
  o.findHub = hubNamed.isEmpty() && o.port.isEmpty();
  o.hubTokenFile =
      parser.isSet(hubToken) ? parser.value(hubToken) : qEnvironmentVariable("ZQ_HUB_TOKEN_FILE");
  // A hub's room as the port (hub://) reads its token from the same file.
  if (parser.isSet(hubToken)) qputenv("ZQ_HUB_TOKEN_FILE", QFile::encodeName(o.hubTokenFile));
  o.device = parser.value(device);
  o.json = parser.isSet(json);
  o.raw = parser.isSet(raw);
  o.trace = parser.isSet(trace);
  o.reconnect = parser.isSet(reconnect);

  QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) {
    console.error(errors::kUsage.code, console.text(texts::kNoCommand));
    return result;
  }
  o.command = positional.takeFirst();
  o.arguments = positional;
  // The first positional argument is the command; the rest are its arguments and are only counted
  // here, not read.
  const CommandInfo* shape = commandByName(o.command);
  if (!shape) {
    const QString near = platform::closestName(o.command, commandNames());
    console.error(errors::kUnknownCommand.code,
                  near.isEmpty() ? console.text(texts::kUnknownCommand).arg(o.command)
                                 : console.text(texts::kUnknownCommandNear).arg(o.command, near));
    return result;
  }
  const int n = static_cast<int>(o.arguments.size());
  // A negative maxArguments means no upper limit: with 1 and -1, no argument is refused and five
  // pass.
  if (n < shape->minArguments || (shape->maxArguments >= 0 && n > shape->maxArguments)) {
    console.error(errors::kUsage.code,
                  console.text(texts::kArguments).arg(o.command, console.text(*shape->takes)));
    return result;
  }
  result.status = kDone;
  result.options = o;
  return result;
}

}  // namespace ctl
