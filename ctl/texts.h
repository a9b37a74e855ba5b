#pragma once
// Every message of zq-ctl in English and Chinese. Messages go to standard error in
// Chinese when the locale is Chinese, in English otherwise; %1, %2 ... are filled in
// with QString::arg.
#include <QString>

namespace ctl {

struct Text {
  const char* en;
  const char* zh;
  QString in(bool chinese) const { return QString::fromUtf8(chinese ? zh : en); }
};

namespace texts {

// --- usage
inline constexpr Text kNoCommand{"no command given (zq-ctl --help lists the commands)",
                                 "未给出命令（zq-ctl --help 列出全部命令）"};
inline constexpr Text kUnknownCommand{"unknown command %1 (zq-ctl --help lists the commands)",
                                      "未知命令 %1（zq-ctl --help 列出全部命令）"};
inline constexpr Text kArguments{"%1 takes %2", "%1 需要 %2"};
inline constexpr Text kNoArguments{"no arguments", "无参数"};
inline constexpr Text kOneFile{"one preset file", "一个预设文件"};
inline constexpr Text kFiles{"one or more preset files", "一个或多个预设文件"};
inline constexpr Text kSettings{"one or more NAME=VALUE", "一个或多个 名称=值"};
inline constexpr Text kModeNumber{"one effect mode number, 1 to 5", "一个效果模式编号，1 到 5"};
inline constexpr Text kUnknownModel{"unknown model %1: the models are zq-4 and zq-5100",
                                    "未知型号 %1：型号为 zq-4 和 zq-5100"};
inline constexpr Text kNotAPort{"%1 is neither a port number 1 .. 16 nor a device path",
                                "%1 既不是端口号 1 .. 16，也不是设备路径"};

// --- refused
inline constexpr Text kNotNameValue{"%1 is not NAME=VALUE", "%1 不是 名称=值 的形式"};
inline constexpr Text kUnknownSetting{"unknown setting %1 (zq-ctl --help lists the settings)",
                                      "未知参数 %1（zq-ctl --help 列出全部参数）"};
inline constexpr Text kValueRefused{"%1=%2 is refused: %1 takes %3",
                                    "%1=%2 被拒绝：%1 的取值为 %3"};
inline constexpr Text kFiveChannelOnly{
    "%1 belongs to the five-channel model: give --model zq-4 to set it",
    "%1 只属于五声道型号：要设置它请加 --model zq-4"};
inline constexpr Text kNoSuchMode{"effect mode %1 does not exist: the modes are 1 to 5",
                                  "效果模式 %1 不存在：模式为 1 到 5"};
inline constexpr Text kProcessorRefused{"the processor refused %1", "处理器拒绝了 %1"};

// --- preset files
inline constexpr Text kFileValid{"%1: valid", "%1：有效"};
inline constexpr Text kFileInvalid{"%1: invalid: %2", "%1：无效：%2"};
inline constexpr Text kFileNotAFile{"%1: not a regular file", "%1：不是普通文件"};
inline constexpr Text kFileCannotRead{"%1: cannot be read: %2", "%1：无法读取：%2"};
inline constexpr Text kFaultReadError{"reading failed after line %1", "读到第 %1 行后读取失败"};
inline constexpr Text kFaultNumber{
    "line %1 does not begin with its record number %2 (it begins with %3)",
    "第 %1 行不是以其记录号 %2 开头（而是以 %3 开头）"};
inline constexpr Text kFaultMissing{"the file ends before line %1 (a preset has 26 lines)",
                                    "文件在第 %1 行之前结束（预设共 26 行）"};
inline constexpr Text kFaultValue{"line %1 (record %2, %3): the value %4 lies outside %5",
                                  "第 %1 行（记录 %2，%3）：值 %4 超出 %5"};
inline constexpr Text kCannotWrite{"%1 cannot be written: %2", "无法写入 %1：%2"};
inline constexpr Text kOldFileDamaged{
    "%1 had to be rewritten in place and could not be given back its old contents",
    "%1 只能原地重写，且未能恢复原有内容"};
inline constexpr Text kIncomplete{"the file could not be written completely", "文件未能完整写入"};

// --- ports
inline constexpr Text kNoUsablePort{
    "no usable serial port among COM 1 .. COM 16 (zq-ctl ports says why)",
    "COM 1 .. COM 16 中没有可用的串口（zq-ctl ports 说明原因）"};
inline constexpr Text kPortUsable{"usable", "可用"};
inline constexpr Text kPortMissing{"no such device", "没有此设备"};
inline constexpr Text kPortNoDevice{"no device (ZQ_PANEL_PORTS leaves it free)",
                                    "无设备（ZQ_PANEL_PORTS 未指定）"};
inline constexpr Text kPortInUse{"in use by another program", "正被其他程序使用"};
inline constexpr Text kPortDenied{
    "permission denied: join the group dialout (sudo adduser $USER dialout) and log in again",
    "权限不足：请加入 dialout 组（sudo adduser $USER dialout）后重新登录"};
inline constexpr Text kPortOther{"cannot be opened: %1", "无法打开：%1"};
inline constexpr Text kPortFailed{"%1 (%2): %3", "%1（%2）：%3"};

// --- the processor
inline constexpr Text kNoAnswer{"no answer from the processor on %1", "%1 上的处理器没有应答"};
inline constexpr Text kLinkLost{"the link to the processor on %1 was lost",
                                "与 %1 上处理器的连接已断开"};
inline constexpr Text kPortVanished{"the port %1 vanished", "端口 %1 已消失"};
inline constexpr Text kReportEndless{"the processor's report on %1 does not end",
                                     "%1 上处理器的报告没有结束"};
inline constexpr Text kInterrupted{"interrupted; the processor was told that zq-ctl goes offline",
                                   "已中断；已通知处理器 zq-ctl 脱机"};
inline constexpr Text kReportLacks{"the processor's report lacks %1", "处理器的报告缺少 %1"};
inline constexpr Text kSending{"sending %1: %2 of 26", "正在发送 %1：第 %2 项，共 26 项"};

}  // namespace texts
}  // namespace ctl
