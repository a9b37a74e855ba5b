#pragma once
// A panel on a fake serial port and fake dialogs, started the way the program starts
// it, with helpers that tests share.
#include <QApplication>
#include <memory>

#include "link/frame.h"
#include "panel/form1.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/fake_serial_port.h"

struct PanelFixture {
  platform::FakeSerialPort port;
  platform::FakeDialogs dialogs;
  std::unique_ptr<Form1> form;
  int quits = 0;

  // With `load`, the window's start-up runs (offline defaults, port scan, first port
  // opened); otherwise only the offline defaults are applied. The panel is for `model`.
  explicit PanelFixture(bool load = true, wire::Model model = wire::Model::Stereo) {
    form = std::make_unique<Form1>(port, dialogs);
    form->completeWindow();  // the program does this once the window is shown
    form->setModel(model);
    form->setQuitProgram([this] { ++quits; });
    if (load)
      form->FormLoad();
    else
      form->OffLineStatus();
  }

  Form1& f() { return *form; }

  // Opens port 1 if nothing is open yet.
  void openPort(int number = 1) {
    if (port.isOpen()) return;
    port.setPortNumber(number);
    port.open();
  }

  // Connects the way the program does: the connect command, its acknowledgement and
  // the processor's report, whose last frame (repeating the panel's own MicEQ8kHz)
  // completes the connection in the decoder.
  void makeConnected() {
    openPort();
    Form1& w = *form;
    w.MenuConnectClick();
    port.receive(QByteArray(1, '\xAA'));
    ticks(1);
    deliver(report(34, w.SliderValue(35)));
    port.clearLog();
  }

  // Runs n ticks; `elapsed` counts every tick run through here.
  int elapsed = 0;
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      ++elapsed;
      form->Tick();
    }
  }

  // Bytes from the processor, left to settle until the decoder has taken them (the
  // third tick that sees the same count).
  void deliver(const QByteArray& bytes) {
    port.receive(bytes);
    ticks(3);
  }
  // The last thing written to the port (a reply byte or a frame), empty if none.
  QByteArray lastWrite() const { return port.writes.isEmpty() ? QByteArray() : port.writes.last(); }

  static QByteArray frame(int parameter, int value) { return wire::frameBytes(parameter, value); }
  // A frame as the processor sends it, by wire code.
  static QByteArray report(int code, int value) { return wire::frameBytes(code + 1, value); }
};
