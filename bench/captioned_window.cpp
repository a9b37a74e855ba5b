// The second reference of bench_startup: the least a window like the panel's shows, in
// a program that links Qt Widgets alone. A window of the panel's size with every
// caption of the panel in one label in the panel's font; before it is mapped it
// measures the texts of the panel's menu bar, as the panel does to find its height. It
// has the font system (fontconfig's configuration read, the CJK font mapped, its glyphs
// drawn) and a backing store of the panel's size, but none of the panel's controls.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "ui/caption_font.h"
#include "ui/layout_table.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList captions;
  for (const ui::LayoutItem& item : ui::layoutItems())
    if (const char* caption = ui::startCaption(item)) captions << QString::fromUtf8(caption);
  QWidget window;
  window.setFont(ui::captionFont(ui::kWindowFontPoints, false));
  const QFontMetrics menu(window.font());
  const int menuHeight =
      menu.boundingRect(QStringLiteral("打开文件 保存文件 连接设备 脱开设备 设备复位 保存为初始值 "
                                       "中/英文 退出"))
          .height();
  QLabel label(captions.join(QLatin1Char(' ')), &window);
  label.setWordWrap(true);
  label.setGeometry(0, 0, 1010, 610 + menuHeight);
  window.resize(label.size());
  window.show();
  return QApplication::exec();
}
