/*
 * Maps each of the five line states to a fixed lower-case word; a value outside them falls past
 * the switch and gives a null string.
 */
#include "hub/processor.h"

namespace hub {

QString lineStateName(LineState state) {
  switch (state) {
    case LineState::Offline:
      return QStringLiteral("offline");
    case LineState::Connecting:
      return QStringLiteral("connecting");
    case LineState::Online:
      return QStringLiteral("online");
    case LineState::Reporting:
      return QStringLiteral("reporting");
    case LineState::Downloading:
      return QStringLiteral("downloading");
  }
  return {};
}

}  // namespace hub
