#pragma once
// Every text of the window in Chinese and English, and the messages.
#include <QString>
#include <span>

namespace ui {

struct CaptionText {
  const char* control;  // object name: MenuOpenFile, Label100, Mute, RunMode(0), ...
  const char* chinese;
  const char* english;
};

// The captions the language switch sets, menus first in menu-bar order.
std::span<const CaptionText> captionTable();

struct TextPair {
  const char* chinese;
  const char* english;
  QString in(bool chinese) const { return QString::fromUtf8(chinese ? this->chinese : english); }
};

namespace texts {
inline constexpr char kApplicationTitle[] = "ZQ-5100 V2.0";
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
inline constexpr TextPair kFileError{"无效文件！！！", "Document format mistake!!!"};
inline constexpr TextPair kSaveInitDone{"保存完成", "Save OK"};
}  // namespace texts

}  // namespace ui
