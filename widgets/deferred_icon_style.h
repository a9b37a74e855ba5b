#pragma once
// A style that gives a menu bar's overflow button its picture only when the button is
// drawn. Every menu bar asks its style for that picture when it is made, and reading it
// (the first image the program reads) costs the start-up a search of Qt's image format
// plugins; the panel's menu bar never overflows, so the picture is never drawn.
#include <QProxyStyle>

namespace platform {

class DeferredIconStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

// The name of the style a style stands for: its own, or its base style's for a proxy.
QString styleName(const QStyle* style);

}  // namespace platform
