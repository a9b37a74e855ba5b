/*
 * Builds a caption's QFont from an ordered list of families, so that Qt tries the next name where
 * one is missing.
 */
#include "ui/caption_font.h"

#include <QStringList>

namespace ui {

QFont captionFont(double points, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Noto Sans SC"), QStringLiteral("AR PL UMing CN")});
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace ui
