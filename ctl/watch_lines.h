#pragma once
// What a watch prints, on a port and through zq-hub alike: each change as a line
// ("MusicVolume 30", "Mute ON") or a JSON object naming its source, and the link lost
// or back as a JSON line (the text form says so on standard error).
#include <QString>

#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

class WatchLines {
 public:
  WatchLines(const Options& o, Console& console) : o_(o), console_(console) {}
  void setting(const QString& source, int parameter, int value);
  void mute(const QString& source, bool muted);
  void link(bool up, const Failure* why);

 private:
  const Options& o_;
  Console& console_;
};

}  // namespace ctl
