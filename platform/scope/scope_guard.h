#pragma once
// Pairs a begin call with its end call: the end runs when the scope is left,
// by return or by exception.
#include <exception>
#include <utility>

namespace platform::scope {

// Runs `end` once when the guard goes out of scope. On a normal exit a
// failure of `end` propagates to the caller; while an exception is already
// leaving the scope, a failure of `end` is dropped so that the first
// failure is the one reported (two at once would end the program).
//
//     list.BeginUpdate();
//     ScopeGuard endUpdate([&] { list.EndUpdate(); });
template <typename End>
class [[nodiscard]] ScopeGuard {
  public:
    explicit ScopeGuard(End end) : end_(std::move(end)), exceptions_(std::uncaught_exceptions()) {}
    ~ScopeGuard() noexcept(false) {
        if (std::uncaught_exceptions() > exceptions_) {
            try {
                end_();
            } catch (...) {
            }
        } else {
            end_();
        }
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

  private:
    End end_;
    int exceptions_;
};

}  // namespace platform::scope
