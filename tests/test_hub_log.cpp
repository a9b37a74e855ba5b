// What the hub tells its operator: each line's changes once (not at every reconnect),
// refused clients held back when they repeat, and the journal's priority prefixes only
// when standard error is the journal.
#include <sys/stat.h>

#include <QtTest>

#include "hub/line_log.h"
#include "hub/log.h"
#include "support/fake_processor.h"

using hub::Priority;
using zq::session::Reason;

namespace {

struct Logged {
  QStringList lines;
  hub::LineLog::Sink sink() {
    return [this](Priority p, const QString& text) {
      lines << QStringLiteral("<%1>%2").arg(static_cast<int>(p)).arg(text);
    };
  }
};

void goTo(FakeProcessor& p, hub::LineState state, Reason why = Reason::None) {
  p.state = state;
  p.why.code = why;
  p.why.device = QStringLiteral("/dev/ttyUSB0");
  p.why.since = QDateTime(QDate(2027, 1, 4), QTime(21, 0), Qt::UTC);
  emit p.lineStateChanged();
}

}  // namespace

class TestHubLog : public QObject {
  Q_OBJECT

 private slots:
  // A room that fails before the log begins, comes online, is lost, keeps failing the
  // same way through reconnects, fails otherwise and comes back.
  void lineChangesTold() {
    FakeProcessor p;
    p.state = hub::LineState::Offline;
    p.why.code = Reason::NoSuchDevice;
    p.why.device = QStringLiteral("/dev/ttyUSB0");
    hub::DeviceConfig config;
    config.id = QStringLiteral("room1");
    config.address = QStringLiteral("/dev/ttyUSB0");
    Logged log;
    hub::LineLog lines({{config, &p}}, log.sink());
    goTo(p, hub::LineState::Connecting, Reason::Connecting);
    goTo(p, hub::LineState::Connected);
    goTo(p, hub::LineState::Offline, Reason::Lost);
    goTo(p, hub::LineState::Connecting, Reason::Lost);
    goTo(p, hub::LineState::Offline, Reason::Lost);
    p.why.code = Reason::Refused;
    emit p.reasonChanged();
    goTo(p, hub::LineState::Connected);
    goTo(p, hub::LineState::Connected);
    const QStringList expected{
        "<4>room1: offline (no_such_device): There is no device /dev/ttyUSB0: check the cable "
        "and the address in the configuration.",
        "<5>room1: online on /dev/ttyUSB0",
        "<4>room1: offline (lost): The line to /dev/ttyUSB0 was lost at 2027-01-04 21:00:00 UTC: "
        "the processor fell silent or the line hung up.",
        "<4>room1: offline (refused): /dev/ttyUSB0 refused the connection: is the device server "
        "running, on that port?",
        "<5>room1: back online on /dev/ttyUSB0 (offline since 2027-01-04T21:00:00Z)",
    };
    QCOMPARE(log.lines, expected);
  }

  // The same client refused for the same reason is told once a minute, with how often
  // it was held back; another address or another reason is told at once.
  void refusalsHeldBack() {
    Logged log;
    hub::RefusalLog refusals(log.sink(), 60'000);
    for (int i = 0; i < 5; ++i) refusals.refused("10.0.0.7", "no token", i * 1000);
    refusals.refused("10.0.0.8", "no token", 5000);
    refusals.refused("10.0.0.7", "a token that is not valid", 5000);
    refusals.refused("10.0.0.7", "no token", 61'000);
    refusals.refused("10.0.0.7", "no token", 62'000);
    const QStringList expected{
        "<5>refused 10.0.0.7: no token",
        "<5>refused 10.0.0.8: no token",
        "<5>refused 10.0.0.7: a token that is not valid",
        "<5>refused 10.0.0.7: no token (and 4 more times since the last such line)",
    };
    QCOMPARE(log.lines, expected);
  }

  // A flood of addresses keeps the table bounded and still holds the newcomers back.
  void refusalsFromManyAddressesStayBounded() {
    Logged log;
    hub::RefusalLog refusals(log.sink(), 60'000);
    const int many = hub::RateLimit::kMaxKeys + 500;
    for (int i = 0; i < many; ++i)
      refusals.refused(QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256), "no token", 10);
    QCOMPARE(log.lines.size(), hub::RateLimit::kMaxKeys + 1);
  }

  // The journal's prefixes only where JOURNAL_STREAM names standard error itself.
  void journalOnlyWhenStandardErrorIsIt() {
    struct stat s {};
    QCOMPARE(::fstat(2, &s), 0);
    const QByteArray mine = QByteArray::number(static_cast<qulonglong>(s.st_dev)) + ':' +
                            QByteArray::number(static_cast<qulonglong>(s.st_ino));
    const QByteArray before = qgetenv("JOURNAL_STREAM");
    qputenv("JOURNAL_STREAM", mine);
    QVERIFY(hub::stderrIsJournal());
    qputenv("JOURNAL_STREAM", QByteArray::number(static_cast<qulonglong>(s.st_dev)) + ":1");
    QVERIFY(!hub::stderrIsJournal());  // a parent's journal, not this stream
    qunsetenv("JOURNAL_STREAM");
    QVERIFY(!hub::stderrIsJournal());
    if (!before.isEmpty()) qputenv("JOURNAL_STREAM", before);
    QCOMPARE(hub::logLine(Priority::Warning, "room1: offline", true),
             QStringLiteral("<4>room1: offline"));
    QCOMPARE(hub::logLine(Priority::Warning, "room1: offline", false),
             QStringLiteral("zq-hub: room1: offline"));
  }
};

QTEST_GUILESS_MAIN(TestHubLog)
#include "test_hub_log.moc"
