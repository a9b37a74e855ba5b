#pragma once
// The port list: a drop-down list that cannot be edited and that tells when the
// user opens it (mouse or F4), before the list is shown.
#include <QComboBox>

namespace platform {

class PortComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit PortComboBox(QWidget* parent = nullptr) : QComboBox(parent) { setEditable(false); }

  void showPopup() override {
    emit droppedDown();
    if (count() > 0) QComboBox::showPopup();
  }

 signals:
  void droppedDown();
};

}  // namespace platform
