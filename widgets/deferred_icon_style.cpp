/*
 * Puts off making the toolbar extension icon until something asks for its pixels or sizes. The
 * style answers that request with an icon whose engine holds the base style and the widget; the
 * engine's first use fetches the real icon, and later uses go to the one kept.
 */
#include "widgets/deferred_icon_style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace platform {
namespace {

// An icon made by its style on its first use.
class DeferredIconEngine : public QIconEngine {
 public:
  DeferredIconEngine(QStyle* style, QStyle::StandardPixmap icon, const QWidget* widget)
      : style_(style), icon_(icon), widget_(const_cast<QWidget*>(widget)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    made().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return made().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return made().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return made().availableSizes(mode, state);
  }
  bool isNull() override { return false; }  // a style's standard icon is never empty
  QIconEngine* clone() const override { return new DeferredIconEngine(*this); }
  QString key() const override { return QStringLiteral("DeferredIconEngine"); }

 private:
  // The flag is set before the style is asked, so each engine asks at most once; if the style is
  // gone by then, the icon stays null.
  const QIcon& made() {
    if (!made_) {
      made_ = true;
      if (style_) made_icon_ = style_->standardIcon(icon_, nullptr, widget_.data());
    }
    return made_icon_;
  }
  QPointer<QStyle> style_;
  QStyle::StandardPixmap icon_;
  QPointer<QWidget> widget_;
  bool made_ = false;
  QIcon made_icon_;
};

}  // namespace

QIcon DeferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                      const QWidget* widget) const {
  if (icon != SP_ToolBarHorizontalExtensionButton || option)
    return QProxyStyle::standardIcon(icon, option, widget);
  // The engine gets the base style: asking this one again would only return another deferred icon,
  // without end.
  return QIcon(new DeferredIconEngine(baseStyle(), icon, widget));
}

// Follows nested proxies down to the first style that is not one; null gives an empty string.
QString styleName(const QStyle* style) {
  if (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
    return styleName(proxy->baseStyle());
  return style ? style->name() : QString();
}

}  // namespace platform
