#pragma once
// What a desktop panel did with a lent line that changes the processor's effect mode:
// the hub passes the bytes through untouched and reads along. The panel's side carries
// its command frames (four bytes, 0xAA first) between the single reply bytes it answers
// the processor's frames with; a recall or a store of effect mode i makes i current (as
// the window marks it), a reset makes none current. A command counts once the processor
// has answered something after it (its acknowledgement comes first).
#include <QByteArray>
#include <optional>

namespace hub {

class PanelCommands {
 public:
  // Bytes on their way from the panel to the processor.
  void fromPanel(const QByteArray& bytes);
  // Bytes on their way from the processor to the panel.
  void fromProcessor(const QByteArray& bytes);
  // The effect mode the panel left current: 1..5, 0 for none (after a reset), nothing
  // when the panel neither recalled, stored nor reset.
  std::optional<int> effectMode() const { return mode_; }

 private:
  QByteArray tail_;          // a frame's first bytes, when a read split it
  std::optional<int> sent_;  // the last such command, until the processor answers
  std::optional<int> mode_;
};

}  // namespace hub
