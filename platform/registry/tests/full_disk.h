#pragma once
// A disk that fills up for a moment: while installed, every SQLite file the
// process opens goes through a layer that fails one chosen write with
// SQLITE_FULL, the way a write fails on a full disk, and lets every other
// write through.
#include <atomic>

namespace full_disk {

class Installed {
  public:
    // The write after `passing` successful writes fails.
    explicit Installed(int passing);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    bool failed() const;
};

}  // namespace full_disk
