/*
 * Translates between a fault's one-word text form and a Fault value, and holds the help text for
 * that form. parseFault splits the word at its commas, finds the kind from the name before the
 * first equals sign, reads the value by the rules of that kind and then applies the options; the
 * first problem ends it with a message. faultWord goes the other way and chooses units for times
 * and sizes. The functions share only constant data, so they can be called in any order.
 */
#include "vproc/faults.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace vproc {

namespace {

using std::chrono::microseconds;

struct Name {
  Fault::Kind kind;
  const char* name;
};
// Read in both directions, by faultName and faultKind. A new Kind needs a row here and a larger
// array size; without its row its name comes back empty and its word is not recognised.
constexpr std::array<Name, 8> kNames{{{Fault::Kind::Silent, "silent"},
                                      {Fault::Kind::Nak, "nak"},
                                      {Fault::Kind::Garbage, "garbage"},
                                      {Fault::Kind::Split, "split"},
                                      {Fault::Kind::Burst, "burst"},
                                      {Fault::Kind::Flood, "flood"},
                                      {Fault::Kind::Vanish, "vanish"},
                                      {Fault::Kind::Late, "late"}}};

// A whole number from 1 to max, with an optional K or M (for sizes).
std::optional<int> parseCount(const QString& text, int max, bool sizeUnits) {
  QString digits = text;
  qint64 unit = 1;
  if (sizeUnits && !digits.isEmpty()) {
    const QChar last = digits.back().toUpper();
    if (last == QLatin1Char('K')) unit = 1024;
    if (last == QLatin1Char('M')) unit = 1024 * 1024;
    // Drop the unit letter so that only the number is left. A lone "K" becomes empty here and is
    // refused by the next test.
    if (unit != 1) digits.chop(1);
  }
  // toLongLong would accept a sign or leading spaces; asking for a digit in front keeps "+5" and
  // "-5" out.
  if (digits.isEmpty() || !digits.front().isDigit()) return std::nullopt;
  bool ok = false;
  const qint64 n = digits.toLongLong(&ok, 10);
  // Dividing the limit, rather than multiplying n, keeps the product from overflowing. With a
  // limit of 16M and the unit M, max / unit is 16, so 16M passes and 17M fails, and the result
  // always fits an int.
  if (!ok || n < 1 || n > max / unit) return std::nullopt;
  return static_cast<int>(n * unit);
}

// A time such as 500us, 0.5ms, 2 or 2s; from 0 (if zeroAllowed) to kMaxTime.
std::optional<microseconds> parseTime(const QString& text, bool zeroAllowed) {
  static const QRegularExpression re(QStringLiteral("^(\\d{1,7})(?:\\.(\\d{1,6}))?(us|ms|s)?$"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QString unitText = m.captured(3);
  // Microseconds in one unit. A missing unit leaves unitText empty and falls through to
  // milliseconds.
  const qint64 unit = unitText == QLatin1String("us")  ? 1
                      : unitText == QLatin1String("s") ? 1000000
                                                       : 1000;
  // At most seven digits times 1000000 stays far inside 64 bits, so the range can wait until the
  // end.
  qint64 us = m.captured(1).toLongLong() * unit;
  QString fraction = m.captured(2);
  if (!fraction.isEmpty()) {
    // Padding to six digits turns the fraction into millionths of the unit: for 0.5ms, "5" becomes
    // 500000, and 500000 * 1000 / 1000000 gives 500 us.
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    const qint64 part = fraction.toLongLong() * unit / 1000000;
    // Multiplying back shows whether the division lost anything. For 0.5us the part is 0, which
    // does not give 500000 again, so the time is refused rather than rounded.
    if (part * 1000000 != fraction.toLongLong() * unit) return std::nullopt;  // below 1 us
    us += part;
  }
  if (us > microseconds(kMaxTime).count() || (us == 0 && !zeroAllowed)) return std::nullopt;
  return microseconds(us);
}

// Takes the largest unit that divides the time evenly, so no fraction is ever written: 2000000 us
// gives 2s, 1500000 us gives 1500ms and 1500 us stays 1500us.
QString timeWord(microseconds t) {
  if (t.count() % 1000000 == 0) return QStringLiteral("%1s").arg(t.count() / 1000000);
  if (t.count() % 1000 == 0) return QStringLiteral("%1ms").arg(t.count() / 1000);
  return QStringLiteral("%1us").arg(t.count());
}

// Uses a unit only when nothing is left over: 2048 gives 2K, but 1536 stays 1536.
QString sizeWord(int n) {
  if (n % (1024 * 1024) == 0) return QStringLiteral("%1M").arg(n / (1024 * 1024));
  if (n % 1024 == 0) return QStringLiteral("%1K").arg(n / 1024);
  return QString::number(n);
}

}  // namespace

QString faultName(Fault::Kind kind) {
  for (const Name& n : kNames)
    if (n.kind == kind) return QLatin1String(n.name);
  return {};
}

// The match is exact, upper and lower case included.
std::optional<Fault::Kind> faultKind(const QString& name) {
  for (const Name& n : kNames)
    if (name == QLatin1String(n.name)) return n.kind;
  return std::nullopt;
}

std::optional<Fault> parseFault(const QString& word, QString* error) {
  // NAME[=VALUE][,KEY=VALUE...]
  QStringList items = word.split(QLatin1Char(','));
  // Splitting always yields at least one item, even for an empty word, so there is a head to take.
  const QString head = items.takeFirst();
  const qsizetype eq = head.indexOf(QLatin1Char('='));
  const QString name = eq < 0 ? head : head.left(eq);
  // Keeps "nak" (no value) apart from "nak=" (an empty value): the first means every frame, the
  // second is refused by parseCount.
  const std::optional<QString> value =
      eq < 0 ? std::nullopt : std::optional<QString>(head.mid(eq + 1));
  const std::optional<Fault::Kind> kind = faultKind(name);
  // Writes to *error without a test, so callers must pass a real string. On success *error is left
  // as it was.
  const auto fail = [&](const QString& why) -> std::optional<Fault> {
    *error = QStringLiteral("fault \"%1\": %2").arg(word, why);
    return std::nullopt;
  };
  if (!kind) return fail(QStringLiteral("no such fault"));

  Fault f;
  f.kind = *kind;
  QString optionKey;  // the one option the fault takes after its value, if any
  switch (f.kind) {
    case Fault::Kind::Silent:
      if (value) return fail(QStringLiteral("silent takes no value"));
      break;
    case Fault::Kind::Nak:
      if (value) {
        const auto n = parseCount(*value, 1000000, false);
        if (!n) return fail(QStringLiteral("nak=N takes a frame number from 1 on"));
        f.count = *n;
      }
      break;
    case Fault::Kind::Garbage: {
      const auto n = value ? parseCount(*value, kMaxGarbageRate, false) : std::nullopt;
      if (!n)
        return fail(
            QStringLiteral("garbage=RATE takes 1 to %1 bytes a second").arg(kMaxGarbageRate));
      f.count = *n;
      break;
    }
    case Fault::Kind::Split: {
      const auto gap = value ? parseTime(*value, false) : std::nullopt;
      if (!gap) return fail(QStringLiteral("split=GAP takes a time such as 500us or 1ms"));
      f.gap = *gap;
      optionKey = QStringLiteral("at");
      break;
    }
    case Fault::Kind::Late: {
      const auto pause = value ? parseTime(*value, false) : std::nullopt;
      if (!pause) return fail(QStringLiteral("late=TIME takes a time such as 700ms or 3s"));
      f.gap = *pause;
      break;
    }
    case Fault::Kind::Burst: {
      const auto n = value ? parseCount(*value, kMaxBurst, false) : std::nullopt;
      if (!n) return fail(QStringLiteral("burst=N takes 1 to %1 frames").arg(kMaxBurst));
      f.count = *n;
      break;
    }
    case Fault::Kind::Flood: {
      const auto n = value ? parseCount(*value, kMaxFlood, true) : std::nullopt;
      if (!n) return fail(QStringLiteral("flood=SIZE takes 1 to 16M bytes"));
      f.count = *n;
      break;
    }
    case Fault::Kind::Vanish: {
      // Set before the value is looked at, because an empty back means the line never returns; a
      // plain "vanish" must still come back after a second.
      f.back = std::chrono::seconds(1);
      optionKey = QStringLiteral("back");
      // Leaves the switch with when still Now and count still 0.
      if (!value || *value == QLatin1String("now")) break;
      // For "report:3" the colon is at 6, so when is "report" and the count is 3. Without a colon
      // n stays empty and the value is refused.
      const qsizetype colon = value->indexOf(QLatin1Char(':'));
      const QString when = value->left(colon);
      const auto n = colon < 0 ? std::nullopt : parseCount(value->mid(colon + 1), 1000000, false);
      if (!n || (when != QLatin1String("report") && when != QLatin1String("frame")))
        return fail(QStringLiteral("vanish= takes now, report:N or frame:N"));
      f.when = when == QLatin1String("report") ? Fault::When::AfterReportFrame
                                               : Fault::When::AfterSettingFrame;
      f.count = *n;
      break;
    }
  }

  // Options are applied in order, so a repeated one overrides the earlier.
  for (const QString& item : items) {
    const qsizetype itemEq = item.indexOf(QLatin1Char('='));
    const QString key = item.left(itemEq);
    const QString option = item.mid(itemEq + 1);
    if (itemEq < 0 || key != optionKey)
      return fail(optionKey.isEmpty()
                      ? QStringLiteral("%1 takes no option").arg(name)
                      : QStringLiteral("%1 takes only the option %2=").arg(name, optionKey));
    if (key == QLatin1String("at")) {
      const auto k = parseCount(option, 3, false);
      // Zero is refused because splitAt 0 already means that every byte goes alone, which is
      // written by leaving the option out.
      if (!k) return fail(QStringLiteral("at=K takes 1, 2 or 3 bytes"));
      f.splitAt = *k;
    } else if (option == QLatin1String("never")) {
      f.back.reset();
    } else {
      // Zero is allowed here, unlike for split and late: the line may open again at once.
      const auto back = parseTime(option, true);
      if (!back) return fail(QStringLiteral("back= takes a time such as 2s, or never"));
      f.back = *back;
    }
  }
  return f;
}

// Leaves out what parseFault would refuse, such as nak=0 or at=0. For vanish both parts are
// spelled out, defaults too: "vanish" comes back as "vanish=now,back=1s".
QString faultWord(const Fault& f) {
  const QString name = faultName(f.kind);
  switch (f.kind) {
    case Fault::Kind::Silent:
      return name;
    case Fault::Kind::Nak:
      return f.count == 0 ? name : QStringLiteral("nak=%1").arg(f.count);
    case Fault::Kind::Garbage:
    case Fault::Kind::Burst:
      return QStringLiteral("%1=%2").arg(name).arg(f.count);
    case Fault::Kind::Flood:
      return QStringLiteral("flood=%1").arg(sizeWord(f.count));
    case Fault::Kind::Late:
      return QStringLiteral("late=%1").arg(timeWord(f.gap));
    case Fault::Kind::Split:
      return QStringLiteral("split=%1").arg(timeWord(f.gap)) +
             (f.splitAt ? QStringLiteral(",at=%1").arg(f.splitAt) : QString());
    case Fault::Kind::Vanish: {
      const QString when = f.when == Fault::When::Now ? QStringLiteral("now")
                           : f.when == Fault::When::AfterReportFrame
                               ? QStringLiteral("report:%1").arg(f.count)
                               : QStringLiteral("frame:%1").arg(f.count);
      return QStringLiteral("vanish=%1,back=%2")
          .arg(when, f.back ? timeWord(*f.back) : QStringLiteral("never"));
    }
  }
  // Each kind has returned above; this is for a value outside the enumeration.
  return name;
}

// The limits appear here as plain text, so a change to kMaxGarbageRate, kMaxBurst, kMaxFlood or
// the range of at= has to be repeated here by hand.
QString faultSyntax() {
  return QStringLiteral(
      "Faults (--fault WORD, or on standard input: fault WORD):\n"
      "  silent                     answer nothing and send nothing until cleared\n"
      "  nak                        refuse every frame from the panel with 0x55\n"
      "  nak=N                      refuse only the Nth frame from now on\n"
      "  garbage=RATE               send RATE noise bytes a second (1..100000)\n"
      "  split=GAP[,at=K]           send each frame in pieces GAP apart: each byte\n"
      "                             alone, or K bytes (1..3) and then the rest\n"
      "  burst=N                    send N report frames at once (1..1000)\n"
      "  flood=SIZE                 send SIZE noise bytes at once (N, NK, NM; up to 16M)\n"
      "  late=TIME                  begin each report a command asks for TIME after\n"
      "                             its acknowledgement (instead of 25 ms)\n"
      "  vanish[=WHEN][,back=TIME]  close the line, open it again TIME later (default\n"
      "                             1s, or never); WHEN: now (default), report:N after\n"
      "                             the Nth report frame, frame:N after the Nth\n"
      "                             setting frame taken\n"
      "  TIME, GAP: a number with us, ms (default) or s, e.g. 500us, 0.5ms, 2s.\n"
      "  Noise bytes are never 0xAA.");
}

}  // namespace vproc
