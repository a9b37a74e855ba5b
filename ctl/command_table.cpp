/*
 * Describes the commands in one constant table and answers lookups in it. commandTable builds the
 * list on its first call; commandByName and commandNames both walk that same list, so a new row
 * reaches them without further work. What a command does is not decided here but by comparisons
 * with its name in ctl/commands.cpp, so the two must agree.
 */
#include "ctl/command_table.h"

namespace ctl {

// The list is const and lives until the program ends, which keeps the pointers from commandByName
// valid. A row needs its own branch in commands.cpp: without one, speakToProcessor would connect,
// send nothing and report the status of the connection.
const QList<CommandInfo>& commandTable() {
  // The two numbers are the fewest and the most arguments. The minimum of 1 for send and save
  // matters beyond the check: their code reads arguments[0] without looking at the count, whereas
  // mute and help take a default when nothing is given. Texts are pairs, Chinese first and English
  // second.
  static const QList<CommandInfo> table{
      {"ports",
       0,
       0,
       &texts::kNoArguments,
       "ports",
       {"COM 1 .. COM 16、其设备，以及能否打开",
        "COM 1 .. COM 16, their devices, and whether each opens"},
       {"", ""}},
      {"check",
       1,
       -1,
       &texts::kFiles,
       "check FILE.dat...",
       {"面板是否接受每个预设文件，不接受时说明原因",
        "whether the panel accepts each preset file, and if not why"},
       {"", ""}},
      {"show",
       0,
       0,
       &texts::kNoArguments,
       "show",
       {"按面板的显示列出每项设置和静音", "every setting as the panel shows it, and mute"},
       {"", ""}},
      {"get",
       1,
       -1,
       &texts::kNames,
       "get NAME...",
       {"列出指定的设置（Mute 也可）", "the settings named (Mute too), one a line"},
       {"只等到所需设置在处理器的报告中到达为止。",
        "Waits only until the settings named have come in the processor's report."}},
      {"set",
       1,
       -1,
       &texts::kSettings,
       "set NAME=VALUE...",
       {"更改设置（值按面板的显示，--raw 时为字节；+N、-N 为相对变化）",
        "change settings (VALUE as the panel shows it, a byte with --raw; +N, -N relative)"},
       {"NAME+=N 和 NAME-=N 为相对变化，适用于每个连续设置；NAME=+N 和 NAME=-N 也是，\n"
        "但对取值带正负号的设置（增益，+3 即 +3dB）除外。相对变化保持在设置的范围\n"
        "和音量上限之内，并会说明。",
        "NAME+=N and NAME-=N change a continuous setting by N steps of its display;\n"
        "so do NAME=+N and NAME=-N, except where the values carry a sign (a gain: +3\n"
        "is +3dB). A relative change is held within the setting's range and its volume\n"
        "limit, and says so."}},
      {"send",
       1,
       1,
       &texts::kOneFile,
       "send FILE.dat|-",
       {"发送预设的 26 项设置，与面板载入时相同",
        "send a preset's 26 settings, as the panel does on loading"},
       {"", ""}},
      {"save",
       1,
       1,
       &texts::kOneFile,
       "save FILE.dat|-",
       {"把处理器的设置保存为预设文件", "save the processor's settings as a preset file"},
       {"", ""}},
      {"recall",
       1,
       1,
       &texts::kModeNumber,
       "recall N",
       {"调用效果模式 N（1 .. 5）", "recall effect mode N (1 .. 5)"},
       {"", ""}},
      {"store",
       1,
       1,
       &texts::kModeNumber,
       "store N",
       {"把当前设置存为效果模式 N（1 .. 5）", "store the settings as effect mode N (1 .. 5)"},
       {"", ""}},
      {"mute",
       0,
       1,
       &texts::kMuteWord,
       "mute [on|off|toggle]",
       {"静音、取消静音或切换", "mute, sound on, or toggle"},
       {"处理器报告静音即为已静音；完整报告中没有静音即为未静音。",
        "The processor reports a mute; a whole report without one means the sound is on."}},
      {"reset",
       0,
       0,
       &texts::kNoArguments,
       "reset",
       {"把处理器复位为初始值", "reset the processor to its initial values"},
       {"", ""}},
      {"store-init",
       0,
       0,
       &texts::kNoArguments,
       "store-init",
       {"把当前设置存为初始值", "store the current settings as the initial values"},
       {"", ""}},
      {"watch",
       0,
       0,
       &texts::kNoArguments,
       "watch",
       {"显示处理器报告的每次变化，直到 Ctrl+C",
        "print each change the processor reports, until Ctrl+C"},
       {"--reconnect 时，连接断开后每秒重新连接一次。",
        "With --reconnect it connects again, once a second, after the link was lost."}},
      {"help",
       0,
       1,
       &texts::kOneCommand,
       "help [COMMAND]",
       {"帮助：全部命令，或一个命令", "help: all commands, or one"},
       {"", ""}},
  };
  return table;
}

// The comparison is exact and respects case, so "Show" finds nothing and gives nullptr.
const CommandInfo* commandByName(const QString& name) {
  for (const CommandInfo& c : commandTable())
    if (name == QLatin1String(c.name)) return &c;
  return nullptr;
}

// The names come in the order of the table.
QStringList commandNames() {
  QStringList names;
  for (const CommandInfo& c : commandTable()) names << QString::fromLatin1(c.name);
  return names;
}

}  // namespace ctl
