// zq-vproc: a stand-in for the ZQ-5100 (or ZQ-4) audio processor on a pseudo-terminal.
// It prints the path of the line for the panel, then emulates the processor until
// SIGINT or SIGTERM (or "quit" on standard input). See vproc/README.md.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/port_address.h"
#include "vproc/console.h"
#include "vproc/faults.h"
#include "vproc/private_folder.h"
#include "vproc/processor.h"
#include "vproc/pty_line.h"
#include "vproc/state_file.h"
#include "vproc/tcp_line.h"

namespace {

// At file scope because a signal handler gets no context. Element 1 is written by onSignal(),
// element 0 is watched by the event loop in main(); both are -1 until socketpair() fills them.
int signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, so it leaves the quitting to Qt: write() is
// one, and the byte's arrival is all that counts, not its value.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

QString defaultLinkPath() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QString dir = !runtime.isEmpty() ? QFile::decodeName(runtime) + QStringLiteral("/zq-vproc")
                                         : QStringLiteral("/tmp/zq-vproc-%1").arg(::getuid());
  return dir + QStringLiteral("/ttyZQ");
}

// Flushed at once, because stdout to a pipe or file is otherwise buffered and a script waiting for
// the line's path would not see it.
void printLine(FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

bool standardInputOpen() { return ::fcntl(STDIN_FILENO, F_GETFD) != -1; }

}  // namespace

// Exits with 2 for arguments or a state file it cannot use, with 1 for a failure in setting up,
// else with the event loop's status. The arguments are checked before a folder is made or a line
// opened, so a mistyped option leaves nothing behind.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zq-vproc"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZQ_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("A virtual ZQ-5100 (or ZQ-4) audio processor on a pseudo-terminal, for\n"
                     "zq-panel. Prints the path of the line, then answers the panel on it.\n"
                     "Commands on standard input act as the processor's own front panel\n"
                     "(type help).\n\n") +
      vproc::faultSyntax());
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption linkOption(
      QStringLiteral("link"),
      QStringLiteral("Path of the link to the line (default %1).").arg(defaultLinkPath()),
      QStringLiteral("path"), defaultLinkPath());
  const QCommandLineOption quietOption(
      QStringLiteral("quiet"),
      QStringLiteral("Print nothing but errors (and the answers to typed commands): no path "
                     "of the line, no log of the traffic."));
  const QCommandLineOption modelOption(
      QStringLiteral("model"),
      QStringLiteral("The model to answer as: zq-5100 (stereo, the default) or zq-4 "
                     "(five-channel)."),
      QStringLiteral("model"), QStringLiteral("zq-5100"));
  const QCommandLineOption stateOption(
      QStringLiteral("state"),
      QStringLiteral("Keep the power-on values and effect modes in this file."),
      QStringLiteral("file"));
  const QCommandLineOption faultOption(
      QStringLiteral("fault"),
      QStringLiteral("Commit a fault from the start (see Faults above); may be given more "
                     "than once."),
      QStringLiteral("fault"));
  const QCommandLineOption listenOption(
      QStringLiteral("listen"),
      QStringLiteral("Be a processor on the network instead of a pseudo-terminal: listen at "
                     "tcp://ADDRESS:PORT (an IP address; port 0 picks a free one, printed in "
                     "place of the path), one client at a time, as a serial device server."),
      QStringLiteral("address"));
  parser.addOptions({linkOption, modelOption, quietOption, stateOption, faultOption, listenOption});
  parser.process(app);

  const std::optional<wire::Model> model = wire::modelFromName(parser.value(modelOption));
  if (!model) {
    printLine(stderr, QStringLiteral("zq-vproc: no model \"%1\" (zq-5100 or zq-4)")
                          .arg(parser.value(modelOption)));
    return 2;
  }

  std::vector<vproc::Fault> faults;
  for (const QString& word : parser.values(faultOption)) {
    QString error;
    const std::optional<vproc::Fault> fault = vproc::parseFault(word, &error);
    if (!fault) {
      printLine(stderr, QStringLiteral("zq-vproc: ") + error);
      return 2;
    }
    faults.push_back(*fault);
  }

  std::optional<platform::PortAddress> listenAt;
  if (parser.isSet(listenOption)) {
    QString why;
    listenAt = platform::PortAddress::parse(parser.value(listenOption), &why, true);
    if (listenAt && listenAt->kind != platform::PortAddress::Kind::Tcp)
      why = QStringLiteral("it listens at tcp://ADDRESS:PORT only");
    if (!why.isEmpty()) {
      printLine(stderr,
                QStringLiteral("zq-vproc: --listen %1: %2").arg(parser.value(listenOption), why));
      return 2;
    }
  }

  const QString linkPath = QFileInfo(parser.value(linkOption)).absoluteFilePath();
  const QString statePath = parser.value(stateOption);
  const bool quiet = parser.isSet(quietOption);

  vproc::StoredValues stored;
  if (!statePath.isEmpty()) {
    QString error;
    const auto loaded = vproc::loadStoredValues(statePath, &error);
    if (!loaded) {
      // Refuse rather than overwrite a file the user may still want.
      printLine(stderr, QStringLiteral("zq-vproc: ") + error);
      return 2;
    }
    stored = *loaded;
  }

  // A folder the user named is the user's business; the default one holds the link
  // where others could reach it (in /tmp), so it must be the user's own and private.
  const QString linkDir = QFileInfo(linkPath).absolutePath();
  // A named link gets its whole folder made. For the default only the parent is made, /tmp for
  // /tmp/zq-vproc-1000, and the last folder is left to ensurePrivateFolder(), which gets the user
  // id.
  const QString makeDir = parser.isSet(linkOption) ? linkDir : QFileInfo(linkDir).absolutePath();
  if (!listenAt && !QDir().mkpath(makeDir)) {
    printLine(stderr, QStringLiteral("zq-vproc: cannot make the folder %1").arg(makeDir));
    return 1;
  }
  if (!listenAt && !parser.isSet(linkOption)) {
    QString error;
    if (!vproc::ensurePrivateFolder(linkDir, ::getuid(), &error)) {
      printLine(stderr, QStringLiteral("zq-vproc: ") + error);
      return 1;
    }
  }

  // The line: a pseudo-terminal behind its link, or a port on the network.
  vproc::PtyLine pty;
  vproc::TcpLine tcp;
  const auto openLine = [&](QString* error) {
    return listenAt ? tcp.open(listenAt->host, listenAt->port, error) : pty.open(linkPath, error);
  };
  QString error;
  if (!openLine(&error)) {
    printLine(stderr, QStringLiteral("zq-vproc: ") + error);
    return 1;
  }

  vproc::Processor processor(stored.powerOn, stored.modes, *model);
  QElapsedTimer clock;
  clock.start();
  // Counted from the start by QElapsedTimer in whole microseconds, so a change of the wall clock
  // does not disturb gaps and delays.
  const auto now = [&] { return vproc::Time(clock.nsecsElapsed() / 1000); };
  const auto flush = [&] {
    const QByteArray out = processor.takeOutput();
    if (out.isEmpty()) return;
    if (listenAt)
      tcp.write(out);
    else
      pty.write(out);
  };
  // Lets the processor's time pass and sends what it has. Output held back for a short
  // while (the next piece of a split frame) is waited for here, so that a gap of half
  // a millisecond stays one; longer waits are left to the poll timer.
  const auto pump = [&] {
    processor.poll(now());
    flush();
    while (const std::optional<vproc::Time> due = processor.nextOutputAt()) {
      // A piece due in 0.5 ms is slept for and the loop goes round; one due in 1 s breaks out. The
      // sleep blocks the event loop, so the 20 ms limit also bounds how long one wait holds up
      // input and signals. wait is zero or less when the time has already come, and then no sleep
      // is needed.
      const auto wait = *due - now();
      if (wait > std::chrono::milliseconds(20)) break;
      if (wait.count() > 0) std::this_thread::sleep_for(wait);
      processor.poll(now());
      flush();
    }
  };
  // The log goes to stderr, leaving stdout to the path and the answers. With --quiet onLog stays
  // unset.
  if (!quiet)
    processor.onLog = [](const QString& text) {
      printLine(stderr, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text);
    };
  processor.onPanelGone = [&] {
    if (!listenAt) pty.releasePanel();
  };
  processor.onVanish = [&] {
    if (listenAt)
      tcp.close();
    else
      pty.close();
  };
  // Without a line there is nothing left to emulate. app.exit() rather than the C library's exit()
  // lets main() finish its work after the loop.
  processor.onReturn = [&] {
    QString openError;
    if (openLine(&openError)) return;
    printLine(stderr, QStringLiteral("zq-vproc: the line cannot come back: ") + openError);
    app.exit(1);
  };
  // Tells whether the values are kept. With no state file there is nothing to write, and that
  // counts as success. The inner `now` holds the values to save and hides the clock lambda of that
  // name.
  processor.onStoredValuesChanged = [&] {
    if (statePath.isEmpty()) return true;
    QString saveError;
    const vproc::StoredValues now{processor.powerOnValues(), processor.effectModes()};
    if (vproc::saveStoredValues(statePath, now, &saveError)) return true;
    printLine(stderr, QStringLiteral("zq-vproc: ") + saveError);
    return false;
  };

  const auto received = [&](const QByteArray& bytes) {
    processor.receive(bytes, now());
    pump();
  };
  QObject::connect(&pty, &vproc::PtyLine::received, received);
  QObject::connect(&tcp, &vproc::TcpLine::received, received);
  QTimer pollTimer;
  QObject::connect(&pollTimer, &QTimer::timeout, pump);
  // Drives the processor while no bytes arrive, and so serves the waits over 20 ms that pump()
  // leaves, to within about 5 ms.
  pollTimer.start(5);
  // Added once the callbacks are in place, which a vanish needs, and before the first pump(), so
  // that a fault from the command line governs the very first output.
  for (const vproc::Fault& fault : faults) processor.addFault(fault, now());
  pump();

  // SIGINT and SIGTERM end the event loop, so that the link is removed on the way out.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    printLine(stderr, QStringLiteral("zq-vproc: cannot set up signal handling"));
    return 1;
  }
  // The byte from onSignal() wakes this notifier, which quits from inside the event loop, where Qt
  // calls are allowed.
  QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  struct sigaction action {};
  // Installed after socketpair() has succeeded, so onSignal() does not meet the -1 descriptors.
  // SA_RESTART is not set, so a signal can break off a read(), the reason for the EINTR check
  // below.
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);

  // Standard input: front-panel commands. At its end (or without it) the processor
  // simply runs on; it may well be started in the background.
  QByteArray typed;
  std::unique_ptr<QSocketNotifier> inputNotifier;
  if (standardInputOpen()) {
    inputNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(inputNotifier.get(), &QSocketNotifier::activated, [&] {
      char buffer[1024];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      // 0 is the end of input and a negative count an error. A descriptor at its end stays
      // readable, so the notifier must be turned off or it would fire without pause; EINTR is no
      // end, and the next activation reads again.
      if (n <= 0) {
        if (n < 0 && errno == EINTR) return;
        inputNotifier->setEnabled(false);
        return;
      }
      typed.append(buffer, n);
      qsizetype end;
      // One read may bring part of a line or several lines. The loop runs the complete ones and
      // leaves the rest in typed for the next read: "set 3 1", then "0" and a newline, run as "set
      // 3 10".
      while ((end = typed.indexOf('\n')) >= 0) {
        const QString command = QString::fromLocal8Bit(typed.left(end));
        typed.remove(0, end + 1);
        const vproc::ConsoleResult result = vproc::runConsoleCommand(processor, command, now());
        pump();
        if (!result.text.isEmpty()) printLine(stdout, result.text);
        if (result.quit) app.quit();
      }
    });
  }

  // Printed only now that the line is open and its input connected, so a script can take this
  // output as the sign that it may connect.
  if (!quiet) printLine(stdout, listenAt ? tcp.address() : linkPath);
  const int status = app.exec();
  if (!listenAt) pty.removeLink();
  return status;
}
