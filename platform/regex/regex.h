#pragma once
// Perl-style regular expressions over byte strings.
//
// Semantics (the same for every program of the suite):
//  - the subject is bytes; bytes above 0x7F match only themselves (no UTF-8
//    decoding), "." matches any one byte except "\n";
//  - "\w", "\d", "\s" and case folding know ASCII only;
//  - "." does not match "\n" unless the expression asks with "(?s)";
//  - "^" and "$" anchor at the subject's start and end ("$" also just before a
//    final "\n", as in Perl) unless the expression asks for "(?m)".
// An expression is compiled once and may then be used from several threads at
// once. Every match runs under a match limit and a depth limit; a match that
// hits one counts as no match, and the first such hit of an expression is
// reported through the limit handler.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regex {

// Thrown by the constructor for an expression that does not compile.
class RegexError : public std::runtime_error {
  public:
    RegexError(const std::string& message, size_t offset, std::string reason)
        : std::runtime_error(message), offset_(offset), reason_(std::move(reason)) {}
    // The byte offset in the pattern where compiling stopped.
    size_t offset() const { return offset_; }
    // The compiler's text for the error, without the pattern or offset.
    const std::string& reason() const { return reason_; }

  private:
    size_t offset_;
    std::string reason_;
};

struct Limits {
    uint32_t match = 1'000'000;  // calls of the internal match function
    uint32_t depth = 10'000;     // backtracking depth
};

// One successful match: the spans of the whole match (group 0) and of each
// capturing group, as byte offsets into the subject that was searched.
class Match {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // Number of groups including group 0.
    size_t size() const { return spans_.size(); }
    // False for a group that did not take part in the match (or is beyond size()).
    bool matched(size_t group) const;
    size_t position(size_t group = 0) const;  // npos when not matched
    size_t length(size_t group = 0) const;    // 0 when not matched
    size_t end(size_t group = 0) const { return position(group) + length(group); }
    // The group's text, taken from the subject passed here (the one searched).
    std::string_view group(std::string_view subject, size_t group = 0) const;
    std::string str(std::string_view subject, size_t group = 0) const {
        return std::string(this->group(subject, group));
    }

  private:
    friend class Regex;
    std::vector<std::pair<size_t, size_t>> spans_;  // (position, length) or (npos, 0)
};

class Regex {
  public:
    // Compiles `pattern`; throws RegexError (with the position and reason) when it is invalid.
    explicit Regex(std::string_view pattern, Limits limits = {});
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match at or after byte `offset`; nothing when there is none,
    // when `offset` lies beyond the subject, or when a limit was hit.
    std::optional<Match> search(std::string_view subject, size_t offset = 0) const;
    bool contains(std::string_view subject) const { return search(subject).has_value(); }
    // Every non-overlapping match from the start, in order (an empty match
    // moves the search on by one byte).
    std::vector<Match> searchAll(std::string_view subject) const;

    const std::string& pattern() const;
    size_t groupCount() const;  // capturing groups, without group 0
    // True once any match of this expression hit a limit.
    bool limitHit() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Receives the one report per expression whose match hit a limit. The default
// handler writes the report to standard error. Pass an empty function to
// restore the default. Safe to call from any thread.
using LimitHandler = std::function<void(const std::string& message)>;
void setLimitHandler(LimitHandler handler);

}  // namespace platform::regex
