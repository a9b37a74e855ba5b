/*
 * Keeps the captions that change with the language as constant data, and lends them out through
 * one function as a read-only view. Nothing is built or changed at run time, so rewording a
 * caption means editing its row alone.
 */
#include "link/texts.h"

#include <array>

namespace ui {
namespace {

// The size must match the rows: an extra row does not compile, but a missing one compiles and
// leaves a last entry of three null pointers. Indexed names count from 0 and their captions from
// 1, so RunMode(0) reads "M1" and RunMode(4) "M5".
constexpr std::array<CaptionText, 48> kCaptions{{
    {"MenuOpenFile", "打开文件", "OpenFile"},
    {"MenuSaveFile", "保存文件", "SaveFile"},
    {"MenuConnect", "连接设备", "Connect"},
    {"MenuOffline", "断开设备", "Offline"},
    {"MenuReset", "设备复位", "Reset"},
    {"MenuSaveInit", "保存为初始值", "SvaeInit"},
    {"MenuChineseEnglish", "中/英文", "CN/EN"},
    {"MenuExit", "退出", "Exit"},
    {"Label100", " 音乐输入：", " MUS Sel:"},
    {"Label200", "消歌声模式：", "Vocal Mode:"},
    {"Label300", "音乐变调：", "Pitch:  "},
    {"Label400", "音乐均衡", "Music EQ"},
    {"Label500", "音乐其它功能", "Other function of music"},
    {"Label600", "总音量", "Master volume"},
    {"Label700", "音量调整", "Volume adjust"},
    {"Label800", "话筒均衡", "Mic EQ"},
    {"Label900", "话筒其它功能", "Other function of mic"},
    {"Label1000", "话筒效果", "Mic effect"},
    {"Label1100", "模式：", "Mode"},
    {"Label1200", "串口选择：", "Com Sele:"},
    {"Mute", "静音", "Mute"},
    {"Label503", "音乐平衡", "Balance"},
    {"Label504", "超低频率", "SUB LPF"},
    {"Label505", "最大音乐", "Max Music"},
    {"Label506", "最大话筒", "Max Mic"},
    {"Label507", "环绕模式", "Surround mode"},
    {"Label508", "自动电平", "AUTO Lev"},
    {"Label1601", "话筒音量", "MIC VOL"},
    {"Label1602", "音乐音量", "MUS VOL"},
    {"Label701", "超低音量", "SUB VOL"},
    {"Label702", "中置音量", "C VOL"},
    {"Label703", "环绕音量", "SUR VOL"},
    {"Label901", "噪声门", "NoiseGate"},
    {"Label902", "演唱超低量", "SingSubVol"},
    {"Label903", "反馈抑制", "F.B-EX"},
    {"Label1001", "左道延时", "EchoDelL"},
    {"Label1002", "右道延时", "EchoDelR"},
    {"Label1003", "回声重复", "EchoRep"},
    {"Label1004", "混响时间", "ReveDel"},
    {"Label1005", "混响电平", "ReveLev"},
    {"Label1006", "回声电平", "EchoLev"},
    {"Label1007", "效果电平", "EFF Lev"},
    {"RunMode(0)", "效果1", "M1"},
    {"RunMode(1)", "效果2", "M2"},
    {"RunMode(2)", "效果3", "M3"},
    {"RunMode(3)", "效果4", "M4"},
    {"RunMode(4)", "效果5", "M5"},
    {"SaveMode", "储存", "Save"},
}};

}  // namespace

// The span copies nothing; it stays valid for the whole run because the array and its strings have
// static storage.
std::span<const CaptionText> captionTable() { return kCaptions; }

}  // namespace ui
