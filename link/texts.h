#pragma once
// Every text of the window in Chinese and English, and the messages.
#include <QString>
#include <span>

#include "platform/bilingual_text.h"

namespace ui {

struct CaptionText {
  const char* control;  // object name: MenuOpenFile, Label100, Mute, RunMode(0), ...
  const char* chinese;
  const char* english;
};

// The captions the language switch sets, menus first in menu-bar order.
std::span<const CaptionText> captionTable();

using TextPair = platform::BilingualText;

namespace texts {
inline constexpr char kChineseOpenFile[] = "打开文件";
inline constexpr char kOpenDialogTitle[] = "打开文件";
inline constexpr char kSaveDialogTitle[] = "保存文件";
inline constexpr char kPresetFilter[] = "*.dat";

inline constexpr TextPair kStatusOffline{"当前状态：脱机", "Status：offline"};
inline constexpr TextPair kStatusConnected{"当前状态：联机", "Status：Connect"};

inline constexpr TextPair kNotCom{"   找不到有效的\r\n串行通讯端口！！！",
                                  "  Can not find a valid\r\nCom port！！！"};
inline constexpr TextPair kSelectCom{"   请选择有效的\r\n串行通讯端口！！！",
                                     "  Please select a valid\r\nCom port！！！"};
inline constexpr TextPair kSendError{"数据发送失败！！！", "The data sends out failure！！！"};
inline constexpr TextPair kOffline{"设备已脱机！！！", "The equipments is off-line already!!!"};
// A report asked for (connect, reset, recall) that did not end: noise on the line, a
// device of another kind.
inline constexpr TextPair kReportOverdue{
    "处理器确认了命令，但未在规定时间内发送完它的设置：连接已断开。请检查所选端口上的设备。",
    "The processor acknowledged the command but did not finish sending its settings in "
    "time: the connection was given up. Check the device on the chosen port."};
// Added below a failure on a network line that has closed: %1 its address, %2 why.
inline constexpr TextPair kNetworkLineGone{"网络线路 %1 已断开：\r\n%2",
                                           "The network line %1 is down:\r\n%2"};
inline constexpr TextPair kFileError{"无效文件！！！", "Document format mistake!!!"};
inline constexpr TextPair kSaveInitDone{"保存完成", "Save OK"};
// SaveMode's description for a screen reader: how to store by keyboard.
inline constexpr TextPair kSaveModeKeys{
    "打开半秒钟的储存窗口：其间按数字键 1 至 5，或点击效果1至效果5，即把当前设置储存为该效果模式。",
    "Opens the store window for half a second: the key 1 to 5, or a click on M1 to M5, "
    "then stores the current settings as that effect mode."};
// A preset file that cannot be read or written: %1 the file, %2 the reason.
inline constexpr TextPair kPresetCannotRead{"无法读取文件“%1”：\r\n%2",
                                            "Cannot read the file \"%1\":\r\n%2"};
inline constexpr TextPair kPresetCannotWrite{"无法保存文件“%1”：\r\n%2",
                                             "Cannot save the file \"%1\":\r\n%2"};
// A device or a pipe chosen as a preset: reading it could never end.
inline constexpr TextPair kPresetNotAFile{"这不是一个普通文件。", "it is not a regular file."};
// A preset refused before it is looked at: %1 its size in bytes, %2 the most a preset has.
inline constexpr TextPair kPresetTooLarge{"它大于任何预设文件（%1 字节，预设文件最多 %2 字节）。",
                                          "it is larger than any preset can be (%1 bytes; a "
                                          "preset has at most %2)."};
// %1 the line, %2 the longest a line may be.
inline constexpr TextPair kPresetLineTooLong{
    "其第 %1 行长于任何记录（超过 %2 字节）。",
    "its line %1 is longer than any record can be (more than %2 bytes)."};
inline constexpr TextPair kPresetChanging{"读取期间文件一直在变化。",
                                          "it kept changing while it was read."};
// A preset rewritten in place (its folder may not be written to) that failed midway
// and could not be given back its old contents.
inline constexpr TextPair kPresetDamaged{"原有文件现已不完整。", "the old file is now incomplete."};
// A save refused because the name leads through a link that another user could have
// planted: %1 the link.
inline constexpr TextPair kPresetUntrustedLink{
    "“%1”是另一位用户的符号链接，位于他人可写的文件夹中，文件不会通过它保存。",
    "\"%1\" is a symbolic link of another user in a folder that others may write to; "
    "the file is not saved through it."};
inline constexpr TextPair kPresetIncomplete{"文件未能完整写入。",
                                            "the file could not be written in full."};
// A chosen port that does not open: %1 the entry ("COM 3"), %2 its device, %3 why.
inline constexpr TextPair kPortOpenFailed{"无法打开串行通讯端口 %1（%2）：\r\n%3",
                                          "Can not open the Com port %1 (%2):\r\n%3"};
inline constexpr TextPair kPortMissing{"设备不存在。", "the device does not exist."};
// No port left to list, and these (one a line: the entry, its device, its holder when
// the system tells) are held by other programs.
inline constexpr TextPair kPortsInUse{"串行通讯端口正被其他程序使用：\r\n%1",
                                      "The serial ports are in use by other programs:\r\n%1"};
inline constexpr TextPair kPortInUse{"端口正被其他程序使用。", "another program is using it."};
// Debian and Ubuntu give serial devices to the group dialout.
inline constexpr TextPair kPortPermission{
    "没有访问权限。请把当前用户加入 dialout 组，然后重新登录。",
    "permission denied. Your user needs to be in the dialout group (then log in again)."};
}  // namespace texts

}  // namespace ui
