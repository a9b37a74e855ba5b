#pragma once
// The processor's end of the serial line: a pseudo-terminal whose slave side the panel
// opens through a symbolic link.
//
// The master stays open for the whole run. The slave descriptor that openpty returns
// is kept open too, so the master never sees a hang-up when the panel closes its
// side (a master whose slave is closed reads EIO at once, which would spin); the
// panel can come and go as often as it likes.
#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace vproc {

class PtyLine : public QObject {
  Q_OBJECT
 public:
  explicit PtyLine(QObject* parent = nullptr);
  ~PtyLine() override;

  // Creates the pty (raw, 115200 baud) and the link to its slave, replacing an old
  // link at that path. False with the reason in *error. May be called again after
  // close(), for a line that comes back.
  bool open(const QString& linkPath, QString* error);
  // Removes the link and closes both sides: to the panel the line has vanished, as a
  // pulled USB adapter does.
  void close();
  // Removes the link if it still points to this line's slave.
  void removeLink();

  QString slavePath() const { return slavePath_; }
  // Writes to the panel. What the line cannot take at once waits and goes out as the
  // panel reads, up to kMaxWaiting bytes; beyond that it is dropped.
  void write(const QByteArray& bytes);
  static constexpr qsizetype kMaxWaiting = 32 * 1024 * 1024;
  // Throws away what was sent and not yet read by the panel.
  void discardUnread();
  // The panel stopped answering (it may have crashed): drop what it left unread, and
  // clear the exclusive-use flag its open put on the line, which would otherwise stay
  // while this side holds the slave open and lock the next panel out.
  void releasePanel();

 signals:
  void received(const QByteArray& bytes);

 private:
  void readMaster();
  void writeWaiting();

  int master_ = -1;
  int slave_ = -1;
  QString slavePath_;
  QString linkPath_;
  QSocketNotifier* notifier_ = nullptr;
  QSocketNotifier* writable_ = nullptr;
  QByteArray waiting_;  // written, not yet taken by the line
};

}  // namespace vproc
