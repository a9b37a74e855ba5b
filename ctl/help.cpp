// zq-ctl --help and zq-ctl help [COMMAND], in the locale's language.
#include <cstdio>

#include "ctl/command_table.h"
#include "ctl/options.h"
#include "link/catalogue.h"
#include "platform/closest_name.h"

namespace ctl {
namespace {

// %1 takes kCommandLine in the general help and the command's synopsis in the help for one
// command.
constexpr Text kUsageLine{"用法：zq-ctl [选项] %1", "Usage: zq-ctl [OPTIONS] %1"};
constexpr Text kAbout{
    "设置、显示、保存和发送串口上 ZQ-5100（或 ZQ-4）卡拉 OK 音频处理器的设置，\n"
    "使用面板自己的协议。",
    "Sets, shows, saves and sends the settings of a ZQ-5100 (or ZQ-4) karaoke audio\n"
    "processor on a serial line, speaking the panel's own protocol."};
constexpr Text kCommandLine{"命令 [参数...]", "COMMAND [ARGUMENTS...]"};
constexpr Text kCommands{"命令：", "Commands:"};
constexpr Text kOptions{"选项：", "Options:"};
// The numbers are written out in both languages, so a change to Status in console.h has to be made
// here by hand.
constexpr Text kExitStatus{
    "退出状态：0 完成，1 被拒绝，2 用法错误，3 端口问题，4 无应答或连接断开，130 被中断。",
    "Exit status: 0 done, 1 refused, 2 usage, 3 port, 4 no answer or link lost, 130 "
    "interrupted."};
constexpr Text kMore{"zq-ctl help 命令 说明一个命令；man zq-ctl 说明全部细节和 JSON 格式。",
                     "zq-ctl help COMMAND tells of one command; man zq-ctl has every detail and "
                     "the JSON form."};
// Names the zq-4 inputs because settingsList() gives the stereo model's values wherever that model
// has the setting.
constexpr Text kSettingsHead{
    "设置及面板显示的取值（--model zq-4 的音乐输入为 CD、BGM、VCR、DVD、Auto）：",
    "Settings, with the values the panel shows (the music inputs of --model zq-4 are\n"
    "CD, BGM, VCR, DVD, Auto):"};
constexpr Text kFiveChannel{"（仅 zq-4）", "(zq-4 only)"};

// The names are the same in both languages; the text may hold several lines, separated by newline
// characters.
struct OptionHelp {
  const char* names;
  Text text;
};
// Printed in this order. Nothing wraps the texts, so long ones are broken by hand; generalHelp()
// indents the lines after the first, which therefore carry no indentation of their own.
const OptionHelp kOptionHelp[] = {
    {"-p, --port PORT",
     {"端口：COM 编号 1 .. 16（按 ZQ_PANEL_PORTS 的映射）、设备路径、\n"
      "tcp://主机:端口、rfc2217://主机:端口，或 zq-hub 的设备 hub://主机:端口/ID、\n"
      "hub+unix:套接字#ID。缺省为 ZQ_PORT，否则为第一个能打开的端口。",
      "The port: a COM number 1 .. 16 (as ZQ_PANEL_PORTS maps it), a device path,\n"
      "tcp://HOST:PORT, rfc2217://HOST:PORT, or a zq-hub's device hub://HOST:PORT/ID,\n"
      "hub+unix:SOCKET#ID. Default: ZQ_PORT, else the first port that opens."}},
    {"--hub URL",
     {"经由拥有处理器线路的 zq-hub 执行命令：http(s)://主机:端口，或 unix:路径\n"
      "（其 Unix 套接字）；none 表示不经由 zq-hub。缺省为 ZQ_HUB（给出 -p 时除外）；\n"
      "都未给出且未给出端口（-p、ZQ_PORT）时，使用找到的 zq-hub 套接字：\n"
      "$XDG_RUNTIME_DIR/zq-hub/hub.sock，其次 /run/zq-hub/hub.sock。",
      "Send the command to the zq-hub that owns the line: http(s)://HOST:PORT,\n"
      "or unix:PATH for its Unix socket; none for no hub. Default: ZQ_HUB\n"
      "(unless -p is given); with neither, and no port named (-p, ZQ_PORT),\n"
      "the hub's socket where one is found: $XDG_RUNTIME_DIR/zq-hub/hub.sock,\n"
      "then /run/zq-hub/hub.sock."}},
    {"--device ID",
     {"zq-hub 的设备；缺省为其唯一的设备。", "The hub's device; default: its only one."}},
    {"--hub-token-file FILE",
     {"zq-hub 令牌所在的文件（第一行；不得为所有用户可读）。缺省为 ZQ_HUB_TOKEN_FILE。",
      "The file whose first line is the hub's token; it must not be readable\n"
      "by every user. Default: ZQ_HUB_TOKEN_FILE."}},
    {"--json",
     {"以 JSON 输出结果（各命令同一格式）。",
      "Print the results as JSON (one form for every command)."}},
    {"--raw",
     {"取值为字节，而非面板显示的文字。", "Values are value bytes, not the panel's texts."}},
    {"--trace",
     {"在标准错误上显示线路上的每个帧和应答字节。",
      "Show every frame and reply byte on the line on standard error."}},
    {"--model MODEL",
     {"处理器：zq-5100（缺省）或 zq-4。", "The processor: zq-5100 (default) or zq-4."}},
    {"--reconnect",
     {"watch：连接断开后重新连接。", "watch: connect again after the link was lost."}},
    {"--list WHAT",
     {"逐行列出 commands、settings 或 values:名称，供 shell 补全。",
      "Print commands, settings or values:NAME, one a line, for shell completion."}},
    {"-h, --help", {"显示本帮助并结束。", "Show this help and end."}},
    {"-v, --version", {"显示版本并结束。", "Show the version and end."}},
};

// Covers the settings of both models in catalogue order, whatever --model says. The general help
// and the help for set and get share it.
QString settingsList(const Console& console) {
  QString d = console.text(kSettingsHead) + QLatin1Char('\n');
  for (const wire::Parameter& p : wire::catalogue()) {
    if (!wire::isSetting(p)) continue;
    // A setting the stereo model has is listed with that model's values; any other gets the
    // five-channel model's values and the "zq-4 only" mark.
    const bool stereo = wire::availableOn(p, wire::Model::Stereo);
    // Names are padded to 18 columns on the right; a longer one is not cut but pushes its values
    // along. %2 and %3 are filled by a single call, so a percent sign within the values is not
    // taken for a place marker.
    d += QStringLiteral("  %1 %2%3\n")
             .arg(wire::settingName(p), -18)
             .arg(wire::acceptedValues(p, stereo ? wire::Model::Stereo : wire::Model::FiveChannel),
                  stereo ? QString() : QStringLiteral("  ") + console.text(kFiveChannel));
  }
  return d;
}

// Builds the whole text as one string, which printHelp() writes in one go.
QString generalHelp(const Console& console) {
  QString h = console.text(kUsageLine).arg(console.text(kCommandLine)) + "\n\n" +
              console.text(kAbout) + "\n\n" + console.text(kCommands) + '\n';
  // Taken from the table, so a new command appears here without a change to this function.
  for (const CommandInfo& c : commandTable())
    h += QStringLiteral("  %1 %2\n")
             .arg(QString::fromLatin1(c.synopsis), -24)
             .arg(console.text(c.summary));
  h += '\n' + console.text(kOptions) + '\n';
  for (const OptionHelp& o : kOptionHelp) {
    // split() gives at least one element even for an empty text, so front() is valid.
    const QStringList lines = console.text(o.text).split(QLatin1Char('\n'));
    h += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(o.names), -24).arg(lines.front());
    // 27 is where the text of the first line starts: two spaces, 24 columns of names and one
    // space.
    for (qsizetype i = 1; i < lines.size(); ++i)
      h += QString(27, QLatin1Char(' ')) + lines[i] + '\n';
  }
  h += '\n' + console.text(kExitStatus) + "\n\n" + settingsList(console) + '\n' +
       console.text(kMore) + '\n';
  return h;
}

// Usage line and summary come first, then the details, then for some commands the settings.
QString commandHelp(const CommandInfo& c, const Console& console) {
  QString h = console.text(kUsageLine).arg(QString::fromLatin1(c.synopsis)) + "\n\n" +
              console.text(c.summary) + '\n';
  // May be empty, in which case the blank line before it is left out as well.
  const QString details = console.text(c.details);
  if (!details.isEmpty()) h += '\n' + details + '\n';
  const QString name = QString::fromLatin1(c.name);
  // Both take setting names as arguments, so their help ends with the full list.
  if (name == QLatin1String("set") || name == QLatin1String("get"))
    h += '\n' + settingsList(console);
  return h;
}

}  // namespace

// An empty command, as from "help" without an argument, gives the general help. An unknown one
// gives kUsage and a message, with nothing on standard output.
int printHelp(const QString& command, Console& console) {
  QString text;
  if (command.isEmpty()) {
    text = generalHelp(console);
  } else if (const CommandInfo* c = commandByName(command)) {
    text = commandHelp(*c, console);
  } else {
    // Empty when no command name is close enough; the message then makes no suggestion.
    const QString near = platform::closestName(command, commandNames());
    console.error(errors::kUnknownCommand.code,
                  near.isEmpty() ? console.text(texts::kUnknownCommand).arg(command)
                                 : console.text(texts::kUnknownCommandNear).arg(command, near));
    return kUsage;
  }
  // Converted to the locale's encoding; the temporary byte array lives until fputs() returns.
  // fputs() adds no newline, so each help text ends with its own.
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
  return kDone;
}

}  // namespace ctl
