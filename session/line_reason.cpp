/*
 * Turns the reason a line is not online into what front ends show: a stable code for programs and
 * a Chinese or English sentence for people. One table holds both, keyed by Reason, and the two
 * lookups share it. Apart from that, the outcome of a port's last open is mapped to a reason, with
 * a detail where the sentence has a place for one. Nothing here keeps state, so the calls need no
 * order.
 */
#include "session/line_reason.h"

#include <QStringList>

namespace zq::session {
namespace {

struct ReasonText {
  Reason reason;
  const char* code;
  // %1 the device, %2 the detail, %3 the model set up, %4 the other model, %5 since
  const char* chinese;
  const char* english;
  // Used instead when there is no detail to tell.
  const char* chineseBare;
  const char* englishBare;
};

// One line per reason; the codes never change once published.
constexpr ReasonText kReasons[] = {
    {Reason::Connecting, "connecting", "正在连接 %1。", "Connecting to %1.", nullptr, nullptr},
    {Reason::NoSuchDevice, "no_such_device", "没有设备 %1：请检查连线和配置中的地址。",
     "There is no device %1: check the cable and the address in the configuration.", nullptr,
     nullptr},
    {Reason::NotATerminal, "not_a_terminal", "%1 不是串口设备（不是终端）：请检查配置中的地址。",
     "%1 is not a serial device (not a terminal): check the address in the configuration.", nullptr,
     nullptr},
    {Reason::PermissionDenied, "permission_denied", "无权打开 %1：请把运行它的用户加入 %2 组。",
     "No permission to open %1: add the user it runs as to the group %2.",
     "无权打开 %1：请检查设备的权限。",
     "No permission to open %1: check the device's permissions."},
    {Reason::HeldByAnotherProgram, "held_by_another_program", "%1 被另一个程序占用：%2。",
     "%1 is held by another program: %2.", "%1 被另一个程序占用。",
     "%1 is held by another program."},
    {Reason::Refused, "refused", "%1 拒绝了连接：设备服务器是否在运行并监听该端口？",
     "%1 refused the connection: is the device server running, on that port?", nullptr, nullptr},
    {Reason::Unreachable, "unreachable", "无法到达 %1：%2。", "%1 cannot be reached: %2.",
     "无法到达 %1。", "%1 cannot be reached."},
    {Reason::NoAnswer, "no_answer", "%1 上的处理器没有应答连接：是否已开机、线缆是否接好？",
     "The processor on %1 does not answer the connect: is it switched on, is the cable in?",
     nullptr, nullptr},
    {Reason::AnotherModel, "another_model",
     "%1 上的处理器确认了 %3 的连接却没有报告设置：它是另一型号（%4？）；请检查配置中的型号。",
     "The processor on %1 acknowledged the connect of a %3 and sent no report: it is another "
     "model (a %4?); check the model in the configuration.",
     nullptr, nullptr},
    {Reason::ReportNeverEnds, "report_never_ends",
     "%1 上的处理器的报告没有结束：线路上可能有干扰。",
     "The report of the processor on %1 never ends: the line may be noisy.", nullptr, nullptr},
    {Reason::Lost, "lost", "与 %1 的线路自 %5 起中断：处理器不再应答，或线路已断开。",
     "The line to %1 was lost at %5: the processor fell silent or the line hung up.", nullptr,
     nullptr},
};

// A reason without a row, such as Reason::None, gives nullptr, and both callers turn that into an
// empty string. A new Reason therefore stays silent until it gets a row.
const ReasonText* textOf(Reason reason) {
  for (const ReasonText& t : kReasons)
    if (t.reason == reason) return &t;
  return nullptr;
}

QString modelTitle(wire::Model model) { return wire::modelName(model).toUpper(); }

// Fills %1..%9 by number in one pass (QString::arg numbers its markers by rank, and
// would read a "%2" in a device path as a marker of its own).
QString fill(const QString& text, const QStringList& values) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The bound check keeps a '%' at the very end from reading past the text; -1 stands for no
    // digit.
    const qsizetype n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
    // Only one digit is read, so "%12" is value 1 followed by a "2". "%0" and numbers beyond the
    // list stay in the text as they are.
    if (text[i] == QLatin1Char('%') && n >= 1 && n <= values.size()) {
      // The value goes straight to the output and is not scanned again: a device "/dev/a%2" in
      // "Connecting to %1." gives "Connecting to /dev/a%2."
      out += values[n - 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Fills only code, device and detail; model, since and the retry keep their defaults, and
// Session::lineReason() supplies them from its own state.
LineReason portReason(const platform::SerialPort& port) {
  using platform::OpenFailure;
  LineReason r;
  r.device = port.deviceName(port.portNumber());
  switch (port.lastOpenFailure()) {
    case OpenFailure::DoesNotExist:
      r.code = Reason::NoSuchDevice;
      break;
    case OpenFailure::NotATerminal:
      r.code = Reason::NotATerminal;
      break;
    case OpenFailure::PermissionDenied:
      r.code = Reason::PermissionDenied;
      r.detail = port.lastFailureDetail();
      break;
    case OpenFailure::InUse:
      r.code = Reason::HeldByAnotherProgram;
      r.detail = port.lastFailureDetail();
      break;
    case OpenFailure::Refused:
      r.code = Reason::Refused;
      break;
    case OpenFailure::Unreachable:
      r.code = Reason::Unreachable;
      // The detail here is the port's error text, not its failure detail as in the cases above.
      r.detail = port.lastErrorText();
      break;
    case OpenFailure::None:
    // The code stays Reason::None, which Session::reasonOf() takes as its cue to choose between
    // Lost and Unreachable itself.
    case OpenFailure::Other:
      break;
  }
  return r;
}

QString reasonCode(Reason reason) {
  const ReasonText* t = textOf(reason);
  return t ? QString::fromLatin1(t->code) : QString();
}

QString reasonMessage(const LineReason& r, bool chinese) {
  const ReasonText* t = textOf(r.code);
  if (!t) return {};
  // The English bare form decides for both languages, so a row needs both bare forms or neither.
  // Without them the full sentence is used even when the detail is empty.
  const bool bare = r.detail.isEmpty() && t->englishBare;
  const char* text =
      bare ? (chinese ? t->chineseBare : t->englishBare) : (chinese ? t->chinese : t->english);
  const wire::Model other =
      r.model == wire::Model::Stereo ? wire::Model::FiveChannel : wire::Model::Stereo;
  const QString since = r.since.isValid()
                            ? r.since.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                            : QString();
  // The order of this list is the numbering of the markers in the table: %1 is the first entry, %5
  // the last.
  QString message = fill(QString::fromUtf8(text),
                         {r.device, r.detail, modelTitle(r.model), modelTitle(other), since});
  // Zero still counts as a planned try; only a negative number leaves the sentence out.
  if (r.retryInSeconds >= 0)
    message += chinese ? QStringLiteral(" %1 秒后重试。").arg(r.retryInSeconds)
                       : QStringLiteral(" Next try in %1 s.").arg(r.retryInSeconds);
  return message;
}

}  // namespace zq::session
