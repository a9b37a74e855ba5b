#pragma once
// The logo's size and the names of its pictures, which the build draws for each model
// and density (dist/render_logo.cpp) and the panel reads (ui::logoPicture).
#include <QSize>
#include <QString>

namespace ui {

inline constexpr int kLogoWidth = 182;
inline constexpr int kLogoHeight = 42;

// Its device pixels at a density.
inline QSize logoPixels(qreal scale) { return (QSizeF(kLogoWidth, kLogoHeight) * scale).toSize(); }

// "ZQ-5100@2x.argb": the picture of a model's logo at a density.
inline QString logoFileName(const QString& model, qreal scale) {
  return QStringLiteral("%1@%2x.argb").arg(model, QString::number(scale));
}

}  // namespace ui
