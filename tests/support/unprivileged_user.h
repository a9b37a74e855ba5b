#pragma once
// For the length of a scope, the test runs as a user whom file permissions stop. Root
// passes every permission check, so as root the test takes the identity of the
// unprivileged user "nobody" and keeps root as its saved user id to come back to;
// anyone else is stopped by permissions already and stays who they are.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cerrno>

class UnprivilegedUser {
 public:
  UnprivilegedUser() {
    if (::geteuid() != 0) {
      ok_ = true;
      return;
    }
    const passwd* pw = ::getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    // The group first: once the user id has changed, the group may no longer.
    if (::setresgid(gid, gid, 0) != 0) {
      why_ = qt_error_string(errno);
      return;
    }
    if (::setresuid(uid, uid, 0) != 0) {
      why_ = qt_error_string(errno);
      ::setresgid(0, 0, 0);
      return;
    }
    switched_ = ok_ = true;
  }
  ~UnprivilegedUser() {
    if (switched_ && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0))
      qFatal("cannot return to the user the test started as");
  }
  UnprivilegedUser(const UnprivilegedUser&) = delete;
  UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

  bool ok() const { return ok_; }
  // Why the identity could not be changed.
  const QString& why() const { return why_; }

 private:
  bool ok_ = false;
  bool switched_ = false;
  QString why_;
};
