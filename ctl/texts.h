/*
 * Keeps the user-visible wording as compile-time constants, each a pair of strings with the
 * Chinese first and the English second. Part of them are spelled out here and the rest take the
 * message of an entry in zq::session::errors, so a change of those words belongs in that table.
 * Callers pass a constant to Console::text and fill the result in, as watch.cpp does with
 * kReconnected. Both languages of a pair must keep the same placeholders with the same meaning,
 * because the caller supplies one list of arguments without knowing which language was chosen.
 */
#pragma once
// Every message of zq-ctl in English and Chinese; a failure that is zq-ctl's alone says
// the message of its code in the table every front end shares (session/error_codes.h).
// Messages go to standard error in Chinese when the locale is Chinese, in English
// otherwise; %1, %2 ... are filled in with QString::arg.
#include "platform/bilingual_text.h"
#include "session/error_codes.h"

namespace ctl {

using Text = platform::BilingualText;

namespace texts {

// --- usage
inline constexpr Text kNoCommand{"未给出命令（zq-ctl help 列出全部命令）",
                                 "no command given (zq-ctl help lists the commands)"};
// The placeholders, if there are any, are those of the shared message, so look at its entry before
// changing the arguments at a place that uses this constant.
inline constexpr Text kUnknownCommand = zq::session::errors::kUnknownCommand.message;
// The word as typed goes in first and the suggestion second; swapped arguments would still give a
// fluent but false sentence.
inline constexpr Text kUnknownCommandNear{"未知命令 %1：您是指 %2 吗？",
                                          "unknown command %1: did you mean %2?"};
inline constexpr Text kUnknownOption = zq::session::errors::kUnknownOption.message;
inline constexpr Text kUnknownOptionNear{"未知选项 %1：您是指 %2 吗？",
                                         "unknown option %1: did you mean %2?"};
// The second argument is a noun phrase such as those that follow, down to kOneCommand: "X" with
// kNoArguments gives "X takes no arguments". That is why the phrases start in lower case and have
// no full stop.
inline constexpr Text kArguments{"%1 需要 %2", "%1 takes %2"};
inline constexpr Text kNoArguments{"无参数", "no arguments"};
inline constexpr Text kOneFile{"一个预设文件（- 表示标准输入或输出）",
                               "one preset file (- for standard input or output)"};
inline constexpr Text kFiles{"一个或多个预设文件", "one or more preset files"};
inline constexpr Text kSettings{"一个或多个 名称=值", "one or more NAME=VALUE"};
inline constexpr Text kNames{"一个或多个参数名称", "one or more setting names"};
// The range is part of the wording and not computed, so it has to be changed by hand in both
// languages if the number of modes changes.
inline constexpr Text kModeNumber{"一个效果模式编号，1 到 5", "one effect mode number, 1 to 5"};
inline constexpr Text kMuteWord{"on、off 或 toggle（缺省为 toggle）",
                                "on, off or toggle (toggle when none is given)"};
inline constexpr Text kOneCommand{"至多一个命令名称", "at most one command name"};
inline constexpr Text kUnknownModel = zq::session::errors::kUnknownModel.message;
inline constexpr Text kNotAPort = zq::session::errors::kNotAPort.message;
// The words to be typed stay in English in both texts; only the placeholder NAME is translated.
inline constexpr Text kUnknownList{"--list 的取值为 commands、settings 或 values:名称",
                                   "--list takes commands, settings or values:NAME"};
inline constexpr Text kNotNameValue{"%1 不是 名称=值 的形式", "%1 is not NAME=VALUE"};
inline constexpr Text kUnknownSetting{"未知参数 %1（zq-ctl help set 列出全部参数）",
                                      "unknown setting %1 (zq-ctl help set lists the settings)"};
inline constexpr Text kUnknownSettingNear{"未知参数 %1：您是指 %2 吗？",
                                          "unknown setting %1: did you mean %2?"};

// --- refused
inline constexpr Text kValueRefused = zq::session::errors::kValueRefused.message;
// One arg call replaces every %1, so three arguments fill the five places: X, +1 and "1 to 5" give
// "X=+1 is refused: X takes no relative change, only 1 to 5".
inline constexpr Text kNotRelative{"%1=%2 被拒绝：%1 没有相对变化，其取值为 %3",
                                   "%1=%2 is refused: %1 takes no relative change, only %3"};
// Takes five arguments: A, 50, B, 40 and 40 give "A=50 is above B=40: the processor would hold it
// at 40". The last sentence is a promise, so this text fits only while none of the settings asked
// for has been sent.
inline constexpr Text kVolumeHeld{"%1=%2 高于 %3=%4：处理器会把它保持在 %5。未发送任何设置",
                                  "%1=%2 is above %3=%4: the processor would hold it at %5. "
                                  "No setting was sent"};
inline constexpr Text kHeldAtTop = zq::session::errors::kHeldAtTop.message;
inline constexpr Text kHeldAtBottom = zq::session::errors::kHeldAtBottom.message;
inline constexpr Text kHeldAtLimit = zq::session::errors::kHeldAtLimit.message;
inline constexpr Text kFiveChannelOnly{
    "%1 只属于五声道型号：要设置它请加 --model zq-4",
    "%1 belongs to the five-channel model: give --model zq-4 to set it"};
inline constexpr Text kNoSuchMode = zq::session::errors::kNoSuchMode.message;
inline constexpr Text kProcessorRefused = zq::session::errors::kProcessorRefused.message;

// --- preset files
inline constexpr Text kFileValid{"%1：有效", "%1: valid"};
// The second argument is the reason. The kFault texts below name a line but no file, so they need
// a frame like this one. Fill in the reason's own placeholders first, or its %1 and this text's
// would be mixed up.
inline constexpr Text kFileInvalid{"%1：无效：%2", "%1: invalid: %2"};
inline constexpr Text kFileNotAFile = zq::session::errors::kNotAFile.message;
inline constexpr Text kFileCannotRead = zq::session::errors::kCannotRead.message;
inline constexpr Text kFileTooLarge{"%1：大于任何预设文件（%2 字节，最多 %3 字节）",
                                    "%1: larger than any preset can be (%2 bytes; at most %3)"};
inline constexpr Text kFileChanging{"%1：读取期间文件一直在变化",
                                    "%1: it kept changing while it was read"};
inline constexpr Text kFaultLineTooLong{"第 %1 行长于任何记录（超过 %2 字节）",
                                        "line %1 is longer than any record can be (more than %2 "
                                        "bytes)"};
// Here %1 is the last line that was read, whereas in the neighbouring texts it is the line at
// fault.
inline constexpr Text kFaultReadError{"读到第 %1 行后读取失败", "reading failed after line %1"};
inline constexpr Text kFaultNumber{
    "第 %1 行不是以其记录号 %2 开头（而是以 %3 开头）",
    "line %1 does not begin with its record number %2 (it begins with %3)"};
// Differs from kFaultNumber in that the record number is right and only the separator after it is
// wrong.
inline constexpr Text kFaultColon{
    "第 %1 行以其记录号 %2 开头，但后面缺少冒号（它以 %3 开头）",
    "line %1 begins with its record number %2 but no colon follows it (it begins with %3)"};
inline constexpr Text kFaultMissing{"文件在第 %1 行之前结束（预设共 26 行）",
                                    "the file ends before line %1 (a preset has 26 lines)"};
inline constexpr Text kFaultValue{"第 %1 行（记录 %2，%3）：值 %4 超出 %5",
                                  "line %1 (record %2, %3): the value %4 lies outside %5"};
inline constexpr Text kCannotWrite = zq::session::errors::kCannotWrite.message;
// Tells of a worse outcome than a failed write: the earlier contents of the file are lost as well.
inline constexpr Text kOldFileDamaged{
    "%1 只能原地重写，且未能恢复原有内容",
    "%1 had to be rewritten in place and could not be given back its old contents"};
// Following such a link would let its owner choose which file is overwritten with the rights of
// the user running zq-ctl. The text says that nothing was written, so the check has to come before
// the first write.
inline constexpr Text kUntrustedLink{
    "%1 是另一位用户的符号链接，位于他人可写的文件夹中，不会通过它写入",
    "%1 is a symbolic link of another user in a folder that others may write to: "
    "nothing is written through it"};
inline constexpr Text kIncomplete{"文件未能完整写入", "the file could not be written completely"};
// Stands where a file name would, as in "standard input: valid".
inline constexpr Text kStandardInput{"标准输入", "standard input"};

// --- ports
inline constexpr Text kNoUsablePort = zq::session::errors::kNoUsablePort.message;
inline constexpr Text kPortUsable{"可用", "usable"};
inline constexpr Text kPortMissing = zq::session::errors::kPortMissing.message;
inline constexpr Text kPortNoDevice = zq::session::errors::kPortNoDevice.message;
// One letter apart from kPortNoDevice above: this one speaks of several ports at once and takes no
// argument.
inline constexpr Text kPortsNoDevice{"无设备（ZQ_PANEL_PORTS 未指定这些端口）",
                                     "no device (ZQ_PANEL_PORTS leaves them free)"};
inline constexpr Text kPortInUse = zq::session::errors::kPortInUse.message;
inline constexpr Text kPortDenied = zq::session::errors::kPortDenied.message;
inline constexpr Text kPortOther = zq::session::errors::kPortError.message;
// Says that no connection was tried; it would become untrue if listing the ports began to test
// network addresses.
inline constexpr Text kPortNetwork{"网络地址（已配置，未连接检查）",
                                   "network address (configured, not connected to)"};

// --- the processor
inline constexpr Text kNoAnswer{"%1 上的处理器没有应答", "no answer from the processor on %1"};
inline constexpr Text kLinkLost = zq::session::errors::kLinkLost.message;
// The name differs from that of the shared entry, which is kOtherModel; search the table for that
// one.
inline constexpr Text kNoReport = zq::session::errors::kOtherModel.message;
inline constexpr Text kPortVanished = zq::session::errors::kPortVanished.message;
inline constexpr Text kReportEndless = zq::session::errors::kReportEndless.message;
inline constexpr Text kInterrupted = zq::session::errors::kInterrupted.message;
inline constexpr Text kReportLacks = zq::session::errors::kReportLacks.message;
// Only the label and the position are arguments; the total is fixed in both languages, as in
// kFaultMissing.
inline constexpr Text kSending{"正在发送 %1：第 %2 项，共 26 项", "sending %1: %2 of 26"};
// Takes whole seconds. The watch divides its 1000 ms by 1000 and shows 1; a wait under one second
// would show 0.
inline constexpr Text kReconnecting{"%1 秒后重新连接", "connecting again in %1 s"};
inline constexpr Text kReconnected{"已重新连接 %1", "connected again on %1"};

// --- zq-hub
inline constexpr Text kHubDeviceOffline{"%1 已脱机：%2", "%1 is offline: %2"};
inline constexpr Text kHubUnreachable{"无法连接 zq-hub %1：%2", "cannot reach zq-hub at %1: %2"};
// The count comes first, then the list of devices. The English plural suits two or more, the case
// in which there is something to choose.
inline constexpr Text kHubChooseDevice{"zq-hub 有 %1 台设备（%2）：请用 --device 选择一台",
                                       "zq-hub has %1 devices (%2): choose one with --device"};
inline constexpr Text kHubTokenFile{"无法读取令牌文件 %1", "cannot read the token file %1"};
inline constexpr Text kHubTokenReadable = zq::session::errors::kTokenFileReadable.message;
// Adjacent literals are joined without a gap, so the space at the end of a piece is needed
// wherever the sentence runs on.
inline constexpr Text kHubNoEvents{
    "zq-hub 的 Unix 套接字不传送事件流，而它没有本机回环地址可达的 TCP 监听：watch 请用 --hub URL "
    "给出其地址",
    "the Unix socket of zq-hub carries no event stream and the hub listens on no TCP address "
    "this machine reaches through loopback: give watch the hub's address with --hub URL"};

}  // namespace texts

// The stable codes that name a failure or a note in the JSON form, beside its message:
// the table every front end shares.
namespace errors = zq::session::errors;

}  // namespace ctl
