#pragma once
// Every message of zq-ctl in English and Chinese. Messages go to standard error in
// Chinese when the locale is Chinese, in English otherwise; %1, %2 ... are filled in
// with QString::arg.
#include "platform/bilingual_text.h"

namespace ctl {

using Text = platform::BilingualText;

namespace texts {

// --- usage
inline constexpr Text kNoCommand{"未给出命令（zq-ctl help 列出全部命令）",
                                 "no command given (zq-ctl help lists the commands)"};
inline constexpr Text kUnknownCommand{"未知命令 %1（zq-ctl help 列出全部命令）",
                                      "unknown command %1 (zq-ctl help lists the commands)"};
inline constexpr Text kUnknownCommandNear{"未知命令 %1：您是指 %2 吗？",
                                          "unknown command %1: did you mean %2?"};
inline constexpr Text kUnknownOption{"未知选项 %1（zq-ctl --help 列出全部选项）",
                                     "unknown option %1 (zq-ctl --help lists the options)"};
inline constexpr Text kUnknownOptionNear{"未知选项 %1：您是指 %2 吗？",
                                         "unknown option %1: did you mean %2?"};
inline constexpr Text kArguments{"%1 需要 %2", "%1 takes %2"};
inline constexpr Text kNoArguments{"无参数", "no arguments"};
inline constexpr Text kOneFile{"一个预设文件（- 表示标准输入或输出）",
                               "one preset file (- for standard input or output)"};
inline constexpr Text kFiles{"一个或多个预设文件", "one or more preset files"};
inline constexpr Text kSettings{"一个或多个 名称=值", "one or more NAME=VALUE"};
inline constexpr Text kNames{"一个或多个参数名称", "one or more setting names"};
inline constexpr Text kModeNumber{"一个效果模式编号，1 到 5", "one effect mode number, 1 to 5"};
inline constexpr Text kMuteWord{"on、off 或 toggle（缺省为 toggle）",
                                "on, off or toggle (toggle when none is given)"};
inline constexpr Text kOneCommand{"至多一个命令名称", "at most one command name"};
inline constexpr Text kUnknownModel{"未知型号 %1：型号为 zq-4 和 zq-5100",
                                    "unknown model %1: the models are zq-4 and zq-5100"};
inline constexpr Text kNotAPort{"%1 既不是端口号 1 .. 16，也不是设备路径",
                                "%1 is neither a port number 1 .. 16 nor a device path"};
inline constexpr Text kUnknownList{"--list 的取值为 commands、settings 或 values:名称",
                                   "--list takes commands, settings or values:NAME"};
inline constexpr Text kNotNameValue{"%1 不是 名称=值 的形式", "%1 is not NAME=VALUE"};
inline constexpr Text kUnknownSetting{"未知参数 %1（zq-ctl help set 列出全部参数）",
                                      "unknown setting %1 (zq-ctl help set lists the settings)"};
inline constexpr Text kUnknownSettingNear{"未知参数 %1：您是指 %2 吗？",
                                          "unknown setting %1: did you mean %2?"};

// --- refused
inline constexpr Text kValueRefused{"%1=%2 被拒绝：%1 的取值为 %3",
                                    "%1=%2 is refused: %1 takes %3"};
inline constexpr Text kNotRelative{"%1=%2 被拒绝：%1 没有相对变化，其取值为 %3",
                                   "%1=%2 is refused: %1 takes no relative change, only %3"};
inline constexpr Text kVolumeHeld{"%1=%2 高于 %3=%4：处理器会把它保持在 %5。未发送任何设置",
                                  "%1=%2 is above %3=%4: the processor would hold it at %5. "
                                  "No setting was sent"};
inline constexpr Text kHeldAtTop{"%1：保持在 %2，即其范围的上限",
                                 "%1: held at %2, the top of its range"};
inline constexpr Text kHeldAtBottom{"%1：保持在 %2，即其范围的下限",
                                    "%1: held at %2, the bottom of its range"};
inline constexpr Text kHeldAtLimit{"%1：因 %3=%2 保持在 %2", "%1: held at %2 by %3=%2"};
inline constexpr Text kFiveChannelOnly{
    "%1 只属于五声道型号：要设置它请加 --model zq-4",
    "%1 belongs to the five-channel model: give --model zq-4 to set it"};
inline constexpr Text kNoSuchMode{"效果模式 %1 不存在：模式为 1 到 5",
                                  "effect mode %1 does not exist: the modes are 1 to 5"};
inline constexpr Text kProcessorRefused{"处理器拒绝了 %1", "the processor refused %1"};

// --- preset files
inline constexpr Text kFileValid{"%1：有效", "%1: valid"};
inline constexpr Text kFileInvalid{"%1：无效：%2", "%1: invalid: %2"};
inline constexpr Text kFileNotAFile{"%1：不是普通文件", "%1: not a regular file"};
inline constexpr Text kFileCannotRead{"%1：无法读取：%2", "%1: cannot be read: %2"};
inline constexpr Text kFileTooLarge{"%1：大于任何预设文件（%2 字节，最多 %3 字节）",
                                    "%1: larger than any preset can be (%2 bytes; at most %3)"};
inline constexpr Text kFileChanging{"%1：读取期间文件一直在变化",
                                    "%1: it kept changing while it was read"};
inline constexpr Text kFaultLineTooLong{"第 %1 行长于任何记录（超过 %2 字节）",
                                        "line %1 is longer than any record can be (more than %2 "
                                        "bytes)"};
inline constexpr Text kFaultReadError{"读到第 %1 行后读取失败", "reading failed after line %1"};
inline constexpr Text kFaultNumber{
    "第 %1 行不是以其记录号 %2 开头（而是以 %3 开头）",
    "line %1 does not begin with its record number %2 (it begins with %3)"};
inline constexpr Text kFaultColon{
    "第 %1 行以其记录号 %2 开头，但后面缺少冒号（它以 %3 开头）",
    "line %1 begins with its record number %2 but no colon follows it (it begins with %3)"};
inline constexpr Text kFaultMissing{"文件在第 %1 行之前结束（预设共 26 行）",
                                    "the file ends before line %1 (a preset has 26 lines)"};
inline constexpr Text kFaultValue{"第 %1 行（记录 %2，%3）：值 %4 超出 %5",
                                  "line %1 (record %2, %3): the value %4 lies outside %5"};
inline constexpr Text kCannotWrite{"无法写入 %1：%2", "%1 cannot be written: %2"};
inline constexpr Text kOldFileDamaged{
    "%1 只能原地重写，且未能恢复原有内容",
    "%1 had to be rewritten in place and could not be given back its old contents"};
inline constexpr Text kUntrustedLink{
    "%1 是另一位用户的符号链接，位于他人可写的文件夹中，不会通过它写入",
    "%1 is a symbolic link of another user in a folder that others may write to: "
    "nothing is written through it"};
inline constexpr Text kIncomplete{"文件未能完整写入", "the file could not be written completely"};
inline constexpr Text kStandardInput{"标准输入", "standard input"};

// --- ports
inline constexpr Text kNoUsablePort{
    "COM 1 .. COM 16 中没有可用的串口（zq-ctl ports 说明原因）",
    "no usable serial port among COM 1 .. COM 16 (zq-ctl ports says why)"};
inline constexpr Text kPortUsable{"可用", "usable"};
inline constexpr Text kPortMissing{"没有此设备", "no such device"};
inline constexpr Text kPortNoDevice{"无设备（ZQ_PANEL_PORTS 未指定）",
                                    "no device (ZQ_PANEL_PORTS leaves it free)"};
inline constexpr Text kPortsNoDevice{"无设备（ZQ_PANEL_PORTS 未指定这些端口）",
                                     "no device (ZQ_PANEL_PORTS leaves them free)"};
inline constexpr Text kPortInUse{"正被其他程序使用", "in use by another program"};
inline constexpr Text kPortDenied{
    "权限不足：请加入 dialout 组（sudo adduser $USER dialout）后重新登录",
    "permission denied: join the group dialout (sudo adduser $USER dialout) and log in again"};
inline constexpr Text kPortOther{"无法打开：%1", "cannot be opened: %1"};
inline constexpr Text kPortNetwork{"网络地址（已配置，未连接检查）",
                                   "network address (configured, not connected to)"};

// --- the processor
inline constexpr Text kNoAnswer{"%1 上的处理器没有应答", "no answer from the processor on %1"};
inline constexpr Text kLinkLost{"与 %1 上处理器的连接已断开",
                                "the link to the processor on %1 was lost"};
inline constexpr Text kNoReport{
    "%1 上的处理器确认了连接，却没有发来设置报告：也许它是另一型号（请加 --model %2）",
    "the processor on %1 acknowledged the connect but sent no report: perhaps it is the other "
    "model (give --model %2)"};
inline constexpr Text kPortVanished{"端口 %1 已消失", "the port %1 vanished"};
inline constexpr Text kReportEndless{"%1 上处理器的报告没有结束",
                                     "the processor's report on %1 does not end"};
inline constexpr Text kInterrupted{"已中断；已通知处理器 zq-ctl 脱机",
                                   "interrupted; the processor was told that zq-ctl goes offline"};
inline constexpr Text kReportLacks{"处理器的报告缺少 %1", "the processor's report lacks %1"};
inline constexpr Text kSending{"正在发送 %1：第 %2 项，共 26 项", "sending %1: %2 of 26"};
inline constexpr Text kReconnecting{"%1 秒后重新连接", "connecting again in %1 s"};
inline constexpr Text kReconnected{"已重新连接 %1", "connected again on %1"};

// --- zq-hub
inline constexpr Text kHubDeviceOffline{"%1 已脱机：%2", "%1 is offline: %2"};
inline constexpr Text kHubUnreachable{"无法连接 zq-hub %1：%2", "cannot reach zq-hub at %1: %2"};
inline constexpr Text kHubChooseDevice{"zq-hub 有 %1 台设备（%2）：请用 --device 选择一台",
                                       "zq-hub has %1 devices (%2): choose one with --device"};
inline constexpr Text kHubTokenFile{"无法读取令牌文件 %1", "cannot read the token file %1"};
inline constexpr Text kHubTokenReadable{
    "令牌文件 %1 所有用户都能读取：请先 chmod o-r",
    "the token file %1 can be read by every user: chmod o-r it first"};
inline constexpr Text kHubNoEvents{
    "zq-hub 的 Unix 套接字不传送事件流，而它没有本机回环地址可达的 TCP 监听：watch 请用 --hub URL "
    "给出其地址",
    "the Unix socket of zq-hub carries no event stream and the hub listens on no TCP address "
    "this machine reaches through loopback: give watch the hub's address with --hub URL"};

}  // namespace texts

// The stable codes that name a failure or a note in the JSON form, beside its message.
// They are never translated and never change meaning; the manual page lists them.
namespace codes {
inline constexpr char kUsage[] = "usage";
inline constexpr char kUnknownCommand[] = "unknown-command";
inline constexpr char kUnknownOption[] = "unknown-option";
inline constexpr char kUnknownSetting[] = "unknown-setting";
inline constexpr char kUnknownModel[] = "unknown-model";
inline constexpr char kNotAPort[] = "not-a-port";
inline constexpr char kBadAddress[] = "bad-address";
inline constexpr char kValueRefused[] = "value-refused";
inline constexpr char kVolumeHeld[] = "volume-held";
inline constexpr char kFiveChannelOnly[] = "five-channel-only";
inline constexpr char kNoSuchMode[] = "no-such-mode";
inline constexpr char kProcessorRefused[] = "processor-refused";
inline constexpr char kFileInvalid[] = "file-invalid";
inline constexpr char kNotAFile[] = "not-a-file";
inline constexpr char kCannotRead[] = "cannot-read";
inline constexpr char kCannotWrite[] = "cannot-write";
inline constexpr char kNoUsablePort[] = "no-usable-port";
inline constexpr char kPortMissing[] = "port-missing";
inline constexpr char kPortNoDevice[] = "port-no-device";
inline constexpr char kPortInUse[] = "port-in-use";
inline constexpr char kPortDenied[] = "port-denied";
inline constexpr char kPortOther[] = "port-error";
inline constexpr char kNoAnswer[] = "no-answer";
inline constexpr char kLinkLost[] = "link-lost";
inline constexpr char kOtherModel[] = "other-model";
inline constexpr char kPortVanished[] = "port-vanished";
inline constexpr char kReportEndless[] = "report-endless";
inline constexpr char kReportLacks[] = "report-lacks";
inline constexpr char kInterrupted[] = "interrupted";
inline constexpr char kTokenReadable[] = "token-file-readable";
// Notes: a relative change held at the end of its range or at its volume limit.
inline constexpr char kHeldAtTop[] = "held-at-top";
inline constexpr char kHeldAtBottom[] = "held-at-bottom";
inline constexpr char kHeldAtLimit[] = "held-at-limit";
}  // namespace codes

}  // namespace ctl
