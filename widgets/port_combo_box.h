#pragma once
// The port list: a drop-down list that cannot be edited and that tells when the
// user opens it (mouse or F4), before the list is shown. An entry may carry a label
// (kLabelRole, a hub's room), shown beside its text; the text itself stays the entry's.
#include <QComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace platform {

class PortComboBox : public QComboBox {
  Q_OBJECT
 public:
  static constexpr int kLabelRole = Qt::UserRole + 1;

  explicit PortComboBox(QWidget* parent = nullptr) : QComboBox(parent) { setEditable(false); }

  // The text an entry shows: its own, and its label.
  static QString shown(const QString& text, const QVariant& label) {
    const QString l = label.toString();
    return l.isEmpty() ? text : text + QStringLiteral("  ") + l;
  }

  void showPopup() override {
    emit droppedDown();
    if (count() == 0) return;
    // The list's delegate is given as the list is first shown: giving it makes the
    // list itself (a window of its own with its view and frames), which the window's
    // first paint does not need.
    if (!labelled_) {
      labelled_ = true;
      setItemDelegate(new LabelDelegate(this));
    }
    QComboBox::showPopup();
  }

 signals:
  void droppedDown();

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (currentData(kLabelRole).toString().isEmpty()) return QComboBox::paintEvent(event);
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = shown(option.currentText, currentData(kLabelRole));
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }

 private:
  bool labelled_ = false;  // the list's delegate shows the labels
  class LabelDelegate : public QStyledItemDelegate {
   public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
      QStyledItemDelegate::initStyleOption(option, index);
      option->text = shown(option->text, index.data(kLabelRole));
    }
  };
};

}  // namespace platform
