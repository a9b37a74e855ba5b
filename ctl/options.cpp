#include "ctl/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "link/catalogue.h"

namespace ctl {
namespace {

struct CommandShape {
  const char* name;
  int minArguments;
  int maxArguments;  // -1: any number
  const Text* takes;
};

const CommandShape kCommands[] = {
    {"ports", 0, 0, &texts::kNoArguments},      {"check", 1, -1, &texts::kFiles},
    {"show", 0, 0, &texts::kNoArguments},       {"set", 1, -1, &texts::kSettings},
    {"send", 1, 1, &texts::kOneFile},           {"save", 1, 1, &texts::kOneFile},
    {"recall", 1, 1, &texts::kModeNumber},      {"store", 1, 1, &texts::kModeNumber},
    {"mute", 0, 0, &texts::kNoArguments},       {"reset", 0, 0, &texts::kNoArguments},
    {"store-init", 0, 0, &texts::kNoArguments}, {"watch", 0, 0, &texts::kNoArguments},
};

QString description() {
  QString d = QStringLiteral(
      "Sets, shows, saves and sends the settings of a ZQ-5100 (or ZQ-4) karaoke audio\n"
      "processor on a serial line, speaking the panel's own protocol.\n"
      "\n"
      "Commands:\n"
      "  ports                 COM 1 .. COM 16, their devices, and whether each opens\n"
      "  check FILE.dat...     whether the panel accepts each preset file, and if not why\n"
      "  show                  every setting as the panel shows it\n"
      "  set NAME=VALUE...     change settings (VALUE as the panel shows it, or a byte\n"
      "                        with --raw)\n"
      "  send FILE.dat         send a preset's 26 settings, as the panel does on loading\n"
      "  save FILE.dat         save the processor's settings as a preset file\n"
      "  recall N, store N     recall or store effect mode N (1 .. 5)\n"
      "  mute                  toggle mute\n"
      "  reset                 reset the processor to its initial values\n"
      "  store-init            store the current settings as the initial values\n"
      "  watch                 print each change the processor reports, until Ctrl+C\n"
      "\n"
      "Exit status: 0 done, 1 refused, 2 usage, 3 port, 4 no answer or link lost.\n"
      "\n"
      "Settings, with the values the panel shows (the music inputs of --model zq-4 are\n"
      "CD, BGM, VCR, DVD, Auto):\n");
  for (const wire::Parameter& p : wire::catalogue()) {
    if (!wire::isSetting(p)) continue;
    const bool stereo = wire::availableOn(p, wire::Model::Stereo);
    d += QStringLiteral("  %1 %2%3\n")
             .arg(wire::settingName(p), -18)
             .arg(wire::acceptedValues(p, stereo ? wire::Model::Stereo : wire::Model::FiveChannel),
                  stereo ? QString() : QStringLiteral("  (zq-4 only)"));
  }
  return d;
}

void printHelp(QCommandLineParser& parser) {
  std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
}

}  // namespace

Parsed parseCommandLine(const QStringList& arguments, Console& console) {
  QCommandLineParser parser;
  parser.setApplicationDescription(description());
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and end."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and end."));
  const QCommandLineOption port(
      {QStringLiteral("p"), QStringLiteral("port")},
      QStringLiteral("The port: a COM number 1 .. 16 (as ZQ_PANEL_PORTS maps it), a device "
                     "path, tcp://HOST:PORT or rfc2217://HOST:PORT. Default: the first port "
                     "that opens."),
      QStringLiteral("PORT"));
  const QCommandLineOption json(QStringLiteral("json"),
                                QStringLiteral("show, watch and ports print JSON."));
  const QCommandLineOption raw(QStringLiteral("raw"),
                               QStringLiteral("Values are value bytes, not the panel's texts."));
  const QCommandLineOption trace(
      QStringLiteral("trace"),
      QStringLiteral("Show every frame and reply byte on the line on standard error."));
  const QCommandLineOption model(QStringLiteral("model"),
                                 QStringLiteral("The processor: zq-5100 (default) or zq-4."),
                                 QStringLiteral("MODEL"), QStringLiteral("zq-5100"));
  parser.addOptions({help, version, port, json, raw, trace, model});
  parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (below)."),
                               QStringLiteral("COMMAND [ARGUMENTS...]"));

  Parsed result;
  if (!parser.parse(arguments)) {
    console.error(parser.errorText());
    result.status = kUsage;
    return result;
  }
  if (parser.isSet(help)) {
    printHelp(parser);
    return result;
  }
  if (parser.isSet(version)) {
    std::printf("zq-ctl %s\n", ZQ_VERSION);
    return result;
  }

  Options o;
  const std::optional<wire::Model> m = wire::modelFromName(parser.value(model));
  if (!m) {
    console.error(console.text(texts::kUnknownModel).arg(parser.value(model)));
    result.status = kUsage;
    return result;
  }
  o.model = *m;
  o.port = parser.value(port);
  o.json = parser.isSet(json);
  o.raw = parser.isSet(raw);
  o.trace = parser.isSet(trace);

  QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) {
    console.error(console.text(texts::kNoCommand));
    result.status = kUsage;
    return result;
  }
  o.command = positional.takeFirst();
  o.arguments = positional;
  const CommandShape* shape = nullptr;
  for (const CommandShape& c : kCommands)
    if (o.command == QLatin1String(c.name)) shape = &c;
  if (!shape) {
    console.error(console.text(texts::kUnknownCommand).arg(o.command));
    result.status = kUsage;
    return result;
  }
  const int n = static_cast<int>(o.arguments.size());
  if (n < shape->minArguments || (shape->maxArguments >= 0 && n > shape->maxArguments)) {
    console.error(console.text(texts::kArguments).arg(o.command, console.text(*shape->takes)));
    result.status = kUsage;
    return result;
  }
  result.options = o;
  return result;
}

}  // namespace ctl
