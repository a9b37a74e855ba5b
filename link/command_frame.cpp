// The one procedure that writes a command frame, and the send operation.
#include "app/form1.h"
#include "link/frame.h"

void Form1::SendComFrame() {
  // Once the program is ending, the go-offline frame was the last word on the line.
  if (ending_) return;
  TxFrame[0] = wire::kFrameStart;
  TxFrame[1] = static_cast<uint8_t>(TxParam - 1);
  TxFrame[2] = TxValue;
  TxFrame[3] = wire::checkByte(TxParam, TxValue);
  if (TxWaitTicks == 0) TxWaitTicks = 50;
  MSComm1.discardOutput();
  // Whatever was received and not yet read is lost, a processor frame included.
  MSComm1.discardInput();
  // The bytes dropped with it must not count as a settling reception: a frame that
  // arrives later in pieces would be decoded from its first piece.
  RxLastCount = 0;
  RxStableTicks = 0;
  MSComm1.write(QByteArray(reinterpret_cast<const char*>(TxFrame.data()), 4));
}

// A send replaces whatever command was in flight.
void Form1::SendCommand(int parameter, int value, int firstWait) {
  TxParam = static_cast<uint8_t>(parameter);
  TxValue = static_cast<uint8_t>(value);
  SendComFrame();
  TxWaitTicks = static_cast<int16_t>(firstWait);
  TxRetries = 10;
}
