#pragma once
// For the length of a scope, the test runs as a user whom file permissions stop. Root
// passes every permission check, so as root the test takes the identity of the
// unprivileged user "nobody" and keeps root as its saved user id to come back to;
// anyone else is stopped by permissions already and stays who they are. Root's
// supplementary groups are dropped for the scope too, so that no group of root's lets
// the user in.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <cerrno>

class UnprivilegedUser {
 public:
  // `become` false keeps the test's own identity (for tables that run a case both ways).
  explicit UnprivilegedUser(bool become = true) {
    if (!become || ::geteuid() != 0) {
      ok_ = true;
      return;
    }
    const passwd* pw = ::getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    // The groups first: once the user id has changed, they may no longer.
    groups_.resize(qMax(0, ::getgroups(0, nullptr)));
    groups_.resize(qMax(0, ::getgroups(int(groups_.size()), groups_.data())));
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, 0) != 0) {
      why_ = qt_error_string(errno);
      restoreGroups();
      return;
    }
    if (::setresuid(uid, uid, 0) != 0) {
      why_ = qt_error_string(errno);
      restoreGroups();
      return;
    }
    switched_ = ok_ = true;
  }
  ~UnprivilegedUser() {
    if (switched_ && (::setresuid(0, 0, 0) != 0 || !restoreGroups()))
      qFatal("cannot return to the user the test started as");
  }
  UnprivilegedUser(const UnprivilegedUser&) = delete;
  UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

  bool ok() const { return ok_; }
  // Why the identity could not be changed.
  const QString& why() const { return why_; }

 private:
  bool restoreGroups() {
    return ::setresgid(0, 0, 0) == 0 &&
           ::setgroups(static_cast<size_t>(groups_.size()), groups_.data()) == 0;
  }

  QVector<gid_t> groups_;
  bool ok_ = false;
  bool switched_ = false;
  QString why_;
};
