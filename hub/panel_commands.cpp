#include "hub/panel_commands.h"

#include "link/frame.h"
#include "link/parameters.h"

namespace hub {

void PanelCommands::fromPanel(const QByteArray& bytes) {
  const QByteArray b = tail_ + bytes;
  qsizetype i = 0;
  for (; i + 4 <= b.size(); ++i) {
    // A window that starts on a reply byte (0xAA or 0x55) before a frame has the
    // frame's 0xAA as its code, which is none of these three.
    if (!wire::isWellFormed(b.mid(i, 4))) continue;
    const int parameter = static_cast<uint8_t>(b[i + 1]) + 1;
    const int value = static_cast<uint8_t>(b[i + 2]);
    if ((parameter == wire::param::EffectModeRecall || parameter == wire::param::EffectModeStore) &&
        value <= 4)
      sent_ = value + 1;
    else if (parameter == wire::param::SystemCommand && value == wire::command::Reset)
      sent_ = 0;
    i += 3;  // the rest of a frame is no frame's start
  }
  tail_ = b.mid(i);
}

void PanelCommands::fromProcessor(const QByteArray& bytes) {
  if (sent_ && bytes.contains(static_cast<char>(wire::kReplyTaken))) {
    mode_ = sent_;
    sent_.reset();
  }
}

}  // namespace hub
