#pragma once
#include <thread>

namespace platform {
// Reads the desktop's font configuration (fontconfig's files: some 5 ms of CPU) on a
// thread of its own, while the program connects to the display, instead of when the
// window measures its first text. The configuration is the process's one, which Qt's
// font database then finds read; fontconfig may be called from any thread.
class FontConfigPreload {
 public:
  FontConfigPreload();
  // Waits until the configuration is read (before the first font is used, so that it
  // is not read twice).
  ~FontConfigPreload() { wait(); }
  void wait();

  FontConfigPreload(const FontConfigPreload&) = delete;
  FontConfigPreload& operator=(const FontConfigPreload&) = delete;

 private:
  std::thread thread_;
};
}  // namespace platform
