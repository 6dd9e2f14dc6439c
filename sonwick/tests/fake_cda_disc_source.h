/*
 * Keeps discs in a map keyed by upper-cased letter, with one mutex around each access, so one
 * thread can insert a disc while another is asking for it.
 */
#pragma once
// A disc source for tests: discs inserted and ejected by drive letter;
// thread-safe.
#include <cctype>
#include <map>
#include <mutex>

#include "sonwick/sonwick.h"

class FakeCdaDiscSource : public CdaDiscSource {
  public:
    void Insert(char driveLetter, const CdaDisc& disc) {
        std::lock_guard lock(mutex_);
        discs_[upper(driveLetter)] = disc;
    }
    void Eject(char driveLetter) {
        std::lock_guard lock(mutex_);
        discs_.erase(upper(driveLetter));
    }
    // Hands out a copy, so a later Eject or Insert does not change what the caller holds.
    std::optional<CdaDisc> DiscIn(char driveLetter) override {
        std::lock_guard lock(mutex_);
        auto it = discs_.find(upper(driveLetter));
        if (it == discs_.end()) return std::nullopt;
        return it->second;
    }

  private:
    // The cast matters because toupper is undefined for negative values, which a plain char may
    // hold.
    static char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }
    std::mutex mutex_;
    std::map<char, CdaDisc> discs_;
};
