// The port list: which of COM 1 .. COM 16 can be used, the user's choice across
// rescans, opening the chosen port, and the window's start-up.
#include <QSignalBlocker>
#include <algorithm>

#include "link/texts.h"
#include "panel/form1.h"
#include "session/line_reason.h"

namespace {

constexpr int kPortCount = 16;

// "COM 3" -> 3: the first four characters become "0000" and the rest is read as a
// decimal number ("00003"); 0 for a text that is no entry of the list.
int portNumberOf(const QString& entry) {
  if (entry.size() <= 4) return 0;
  QString digits = entry;
  digits.replace(0, 4, QStringLiteral("0000"));
  bool ok = false;
  const int number = digits.toInt(&ok, 10);
  return ok ? number : 0;
}

QString openFailureReason(const platform::SerialPort& port, bool chinese) {
  using platform::OpenFailure;
  switch (port.lastOpenFailure()) {
    case OpenFailure::DoesNotExist:
      return ui::texts::kPortMissing.in(chinese);
    case OpenFailure::InUse:  // with the holder, when the system tells
      return port.lastErrorText().isEmpty() ? ui::texts::kPortInUse.in(chinese)
                                            : ui::texts::kPortInUse.in(chinese) +
                                                  QStringLiteral("\r\n") + port.lastErrorText();
    case OpenFailure::PermissionDenied:
      return ui::texts::kPortPermission.in(chinese);
    case OpenFailure::NotATerminal:
    case OpenFailure::Refused:
    case OpenFailure::Unreachable:
      // In the words zq-hub and zq-ctl use.
      return zq::session::reasonMessage(zq::session::portReason(port), chinese);
    case OpenFailure::Other:
    case OpenFailure::None:
      break;
  }
  return port.lastErrorText();
}

}  // namespace

void Form1::ScanComPort() {
  // Built without signals: the list would select its first entry by itself, and the
  // selection handler runs only where the caller selects an entry.
  const QSignalBlocker blocker(ComSelect);
  ComSelect->clear();
  // The open port stays open while its device is there: closing it would drop what
  // the processor has sent and disturb its line. One that is gone is closed.
  if (MSComm1.isOpen() && MSComm1.probe(MSComm1.portNumber()) != platform::OpenFailure::None) {
    MSComm1.close();
  }
  portsInUse_.clear();
  for (int n = 1; n <= kPortCount; ++n) {
    // A port without a device, or one another program holds, is left out; any other
    // failure still lists it (its reason is shown when it is chosen).
    const platform::OpenFailure why = MSComm1.probe(n);
    const QString detail = MSComm1.probeDetail();
    if (why == platform::OpenFailure::InUse) {
      portsInUse_ << PortInUse{n, detail};
      continue;
    }
    if (why == platform::OpenFailure::DoesNotExist) continue;
    ComSelect->addItem(QStringLiteral("COM %1").arg(n));
    // A hub's room is named beside its number.
    ComSelect->setItemData(ComSelect->count() - 1, MSComm1.portLabel(n),
                           platform::PortComboBox::kLabelRole);
    // A stale lock file that was not honoured is told where the port is shown.
    ComSelect->setItemData(ComSelect->count() - 1,
                           detail.isEmpty() ? MSComm1.deviceName(n)
                                            : MSComm1.deviceName(n) + QStringLiteral("\n") + detail,
                           Qt::ToolTipRole);
  }
}

// The user opens the list: rescan, and keep the entry shown before if it is still there.
void Form1::ComSelectDropDown() {
  const QString shown = ComSelect->currentText();
  ScanComPort();
  selectPortEntry(std::max(0, ComSelect->findText(shown, Qt::MatchExactly)));
}

// Selects entry `index` of a freshly scanned list and runs the selection, or says that
// there is no port at all.
void Form1::selectPortEntry(int index) {
  if (ComSelect->count() == 0) {
    // Ports that are there but held by other programs are named, with their holders.
    if (!portsInUse_.isEmpty()) {
      QStringList named;
      for (const PortInUse& p : portsInUse_) {
        const QString who = p.detail.isEmpty() ? MSComm1.holdersOf(p.number) : p.detail;
        named << QStringLiteral("COM %1 (%2)%3")
                     .arg(p.number)
                     .arg(MSComm1.deviceName(p.number),
                          who.isEmpty() ? QString() : QStringLiteral(": ") + who);
      }
      ShowMessage(ui::texts::kPortsInUse.in(IsChinese()).arg(named.join(QStringLiteral("\r\n"))));
      return;
    }
    DisplayNotCom();
    return;
  }
  {
    const QSignalBlocker blocker(ComSelect);
    ComSelect->setCurrentIndex(index);
  }
  ComSelectClick();
}

void Form1::ComSelectClick() {
  const QString entry = ComSelect->currentText();
  const int number = portNumberOf(entry);
  // The entry of the port that is open already (a rescan selects it again): it stays
  // open, with what it has received, as long as its device is there.
  if (MSComm1.isOpen() && MSComm1.portNumber() == number &&
      MSComm1.probe(number) == platform::OpenFailure::None) {
    return;
  }
  if (MSComm1.isOpen()) MSComm1.close();
  if (number < 1 || number > kPortCount) return;
  MSComm1.setPortNumber(number);
  if (MSComm1.open()) return;
  // The port vanished or was taken since the scan, or cannot be used at all: the
  // selection stays and the port stays closed; say why at once.
  const bool chinese = IsChinese();
  ShowMessage(ui::texts::kPortOpenFailed.in(chinese).arg(entry, MSComm1.deviceName(number),
                                                         openFailureReason(MSComm1, chinese)));
}

// A line that vanished closed its port, but the list still shows its entry: when the
// device is back, Connect opens it again without a new choice from the user.
bool Form1::reopenShownPort() {
  const int number = portNumberOf(ComSelect->currentText());
  if (number < 1 || number > kPortCount) return false;
  MSComm1.setPortNumber(number);
  return MSComm1.open();
}

void Form1::FormLoad() {
  OffLineStatus();
  ScanComPort();
  selectPortEntry(0);
}
