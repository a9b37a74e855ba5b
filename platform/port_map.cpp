/*
 * Keeps the address of each COM number in a list, at the index one below the number.
 * fromEnvironment chooses between the standard list and fromList, which cuts at commas or, when
 * there are none, walks the text with entryEnd. Labels live in a second list that may be shorter
 * or longer than the first, so the two are looked up separately.
 */
#include "platform/port_map.h"

#include <QtGlobal>

#include "platform/port_address.h"

namespace platform {
namespace {

// A scheme absent from this table would be cut at its own ':', because a '/' follows it.
const QLatin1String kSchemes[] = {QLatin1String("tcp://"), QLatin1String("rfc2217://"),
                                  QLatin1String("hub://"), QLatin1String("hubs://"),
                                  QLatin1String("hub+unix:")};

qsizetype schemeLength(const QString& text, qsizetype at) {
  for (const QLatin1String scheme : kSchemes)
    if (QStringView(text).mid(at).startsWith(scheme, Qt::CaseInsensitive)) return scheme.size();
  return 0;
}

// Where the entry that starts at `from` ends in a ':'-separated list: at the ':' that
// is followed by what begins an entry ('/', a scheme, ':' of an empty entry, or the
// end). Inside a network address the scheme's ':' and a bracketed IPv6 host are
// skipped.
qsizetype entryEnd(const QString& list, qsizetype from) {
  qsizetype i = from;
  if (const qsizetype scheme = schemeLength(list, from)) {
    i += scheme;
    if (i < list.size() && list.at(i) == QLatin1Char('[')) {
      const qsizetype close = list.indexOf(QLatin1Char(']'), i);
      if (close >= 0) i = close;
    }
  }
  for (; i < list.size(); ++i) {
    if (list.at(i) != QLatin1Char(':')) continue;
    const qsizetype next = i + 1;
    // The end of the list is tested first, so that at(next) stays in range.
    if (next == list.size() || list.at(next) == QLatin1Char('/') ||
        list.at(next) == QLatin1Char(':') || schemeLength(list, next) > 0)
      return i;
  }
  return list.size();
}

}  // namespace

PortMap PortMap::standard() {
  PortMap map;
  for (int i = 0; i < 4; ++i) map.paths_ << QStringLiteral("/dev/ttyUSB%1").arg(i);
  for (int i = 0; i < 4; ++i) map.paths_ << QStringLiteral("/dev/ttyACM%1").arg(i);
  for (int i = 0; i < 8; ++i) map.paths_ << QStringLiteral("/dev/ttyS%1").arg(i);
  return map;
}

PortMap PortMap::fromList(const QString& list) {
  QStringList entries;
  // One comma decides for the whole list; colons then stay inside their entries.
  if (list.contains(QLatin1Char(','))) {
    entries = list.split(QLatin1Char(','));
  } else {
    qsizetype from = 0;
    for (;;) {
      const qsizetype end = entryEnd(list, from);
      entries << list.mid(from, end - from);
      // After a trailing ':' from equals the list's size, so one more, empty entry is added before
      // the loop ends.
      if (end >= list.size()) break;
      from = end + 1;
    }
  }
  PortMap map;
  for (const QString& entry : entries) {
    if (map.paths_.size() == kPorts) break;
    map.paths_ << entry.trimmed();  // an empty entry keeps its number free
  }
  return map;
}

PortMap PortMap::single(const QString& address) {
  PortMap map;
  map.paths_ << address.trimmed();
  return map;
}

PortMap PortMap::fromEnvironment() {
  const QString list = qEnvironmentVariable("ZQ_PANEL_PORTS");
  // A blank value counts as unset; fromList would make it a single empty entry.
  if (list.trimmed().isEmpty()) return standard();
  return fromList(list);
}

QString PortMap::label(int number) const {
  // value() gives an empty string outside the list, so any number may be asked; an empty label
  // falls back to the hub's device id.
  if (!labels_.value(number - 1).isEmpty()) return labels_.value(number - 1);
  const auto address = PortAddress::parse(devicePath(number));
  return address && address->isHub() ? address->device : QString();
}

void PortMap::setLabel(int number, const QString& label) {
  if (number < 1 || number > kPorts) return;
  while (labels_.size() < number) labels_ << QString();
  labels_[number - 1] = label;
}

QString PortMap::devicePath(int number) const {
  if (number < 1 || number > paths_.size()) return {};
  return paths_.at(number - 1);
}

}  // namespace platform
