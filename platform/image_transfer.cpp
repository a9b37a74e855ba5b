/*
 * Turns off Qt's use of MIT-SHM through its environment variable, unless that is already set, even
 * to nothing.
 */
#include "platform/image_transfer.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

void sendWindowPixelsInRequests() {
  if (qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) return;
  qputenv("QT_XCB_NO_MITSHM", "1");
}

}  // namespace platform
