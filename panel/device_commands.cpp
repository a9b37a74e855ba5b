// The menu commands that act on the link and on the processor as a whole: connect,
// go offline, reset, store as initial values, exit (closing the window is exit).
#include "link/parameters.h"
#include "panel/form1.h"

using namespace wire::param;
using zq::link::Link;

namespace {

// Long enough for four bytes at 115200 baud, short enough not to hold up the exit.
constexpr int kExitFlushMsecs = 100;

}  // namespace

// The connection completes when the processor's report of its settings ends (the
// decoder); until then the panel stays offline with the port list disabled.
void Form1::MenuConnectClick() {
  if (!MSComm1.isOpen() && !reopenShownPort()) {
    DisplaySelectCom();
    return;
  }
  if (Connected()) return;
  ComSelect->setEnabled(false);
  link_.SendCommand(SystemCommand, ModelVariant);  // connect carries the model variant
}

// The go-offline frame is written once: the offline reset clears the record, so it
// is neither awaited nor retransmitted. The port stays open.
void Form1::MenuOfflineClick() {
  if (!Connected()) return;
  link_.SendGoOffline();
  OffLineStatus();
}

// The processor answers a reset with a report of its settings; its end enables the
// window again (or the offline reset does, when the link fails).
void Form1::MenuResetClick() {
  if (!Connected()) return;
  link_.SendCommand(SystemCommand, wire::command::Reset);
  SetWindowEnabled(false);
}

// Confirmed by a message when the processor acknowledges it (the tick), and reported
// as a send failure when it never does.
void Form1::MenuSaveInitClick() {
  if (!Connected()) return;
  link_.SendCommand(StoreInitialValues, 0);
}

void Form1::MenuExitClick() {
  if (link_.finished()) return;  // exit is final, and says goodbye once
  // The go-offline frame when the port is open, whether or not the panel is connected.
  link_.Finish(kExitFlushMsecs);
  endProgram();
}
