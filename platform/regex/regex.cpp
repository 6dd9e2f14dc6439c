#include "platform/regex/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::regex {

namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

LimitHandler& handlerSlot() {
    static LimitHandler h;
    return h;
}

void report(const std::string& message) {
    LimitHandler h;
    {
        std::lock_guard lock(handlerMutex());
        h = handlerSlot();
    }
    if (h) {
        h(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0) return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

}  // namespace

void setLimitHandler(LimitHandler handler) {
    std::lock_guard lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

// ---------------------------------------------------------------------------

bool Match::matched(size_t group) const {
    return group < spans_.size() && spans_[group].first != npos;
}

size_t Match::position(size_t group) const {
    return matched(group) ? spans_[group].first : npos;
}

size_t Match::length(size_t group) const {
    return matched(group) ? spans_[group].second : 0;
}

std::string_view Match::group(std::string_view subject, size_t group) const {
    if (!matched(group)) return {};
    return subject.substr(spans_[group].first, spans_[group].second);
}

// ---------------------------------------------------------------------------

struct Regex::Impl {
    std::string pattern;
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    size_t groups = 0;
    mutable std::atomic<bool> limitHit{false};

    ~Impl() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

Regex::Regex(std::string_view pattern, Limits limits) : impl_(std::make_unique<Impl>()) {
    impl_->pattern = std::string(pattern);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // No UTF, no UCP: bytes stay bytes and the classes stay ASCII.
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                                &error, &errorOffset, nullptr);
    if (!impl_->code) {
        const std::string reason = errorText(error);
        throw RegexError("invalid regular expression \"" + impl_->pattern + "\" at offset " +
                             std::to_string(errorOffset) + ": " + reason,
                         errorOffset, reason);
    }
    uint32_t captures = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    impl_->groups = captures;
    // Machine code where the platform has it: the same matches, several
    // times faster. Without it the interpreter runs.
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
    impl_->context = pcre2_match_context_create(nullptr);
    if (!impl_->context) throw std::bad_alloc();
    pcre2_set_match_limit(impl_->context, limits.match);
    pcre2_set_depth_limit(impl_->context, limits.depth);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

const std::string& Regex::pattern() const {
    return impl_->pattern;
}
size_t Regex::groupCount() const {
    return impl_->groups;
}
bool Regex::limitHit() const {
    return impl_->limitHit.load();
}

namespace {

// Match data of the calling thread, kept between searches: concurrent
// searches share nothing mutable, and a search allocates nothing.
pcre2_match_data* threadMatchData(size_t groups) {
    struct Holder {
        pcre2_match_data* data = nullptr;
        uint32_t pairs = 0;
        ~Holder() { pcre2_match_data_free(data); }
    };
    thread_local Holder holder;
    const uint32_t wanted = static_cast<uint32_t>(std::max<size_t>(groups + 1, 16));
    if (holder.pairs < wanted) {
        pcre2_match_data_free(holder.data);
        holder.data = pcre2_match_data_create(wanted, nullptr);
        holder.pairs = holder.data ? wanted : 0;
    }
    if (!holder.data) throw std::bad_alloc();
    return holder.data;
}

}  // namespace

std::optional<Match> Regex::search(std::string_view subject, size_t offset) const {
    if (offset > subject.size()) return std::nullopt;
    pcre2_match_data* data = threadMatchData(impl_->groups);
    const auto text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(impl_->code, text, subject.size(), offset, 0, data, impl_->context);
    // The machine code's own stack is small: such a subject goes to the
    // interpreter, which answers under the depth limit.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(impl_->code, text, subject.size(), offset, PCRE2_NO_JIT, data,
                         impl_->context);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
        // A limit (or any other failure of the matcher) counts as no match.
        if (!impl_->limitHit.exchange(true)) {
            report("regular expression \"" + impl_->pattern + "\" gave up on a subject of " +
                   std::to_string(subject.size()) + " bytes: " + errorText(rc));
        }
        return std::nullopt;
    }
    Match m;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    m.spans_.resize(impl_->groups + 1, {Match::npos, 0});
    // rc is the highest matched group + 1; groups beyond it did not take part.
    for (size_t i = 0; i < static_cast<size_t>(rc) && i <= impl_->groups; ++i) {
        if (ov[2 * i] == PCRE2_UNSET) continue;
        // "\K" can leave a match ending before it starts: count it as empty.
        const size_t start = ov[2 * i], stop = ov[2 * i + 1];
        m.spans_[i] = {start, stop > start ? stop - start : 0};
    }
    return m;
}

std::vector<Match> Regex::searchAll(std::string_view subject) const {
    std::vector<Match> out;
    size_t offset = 0;
    while (offset <= subject.size()) {
        auto m = search(subject, offset);
        if (!m) break;
        size_t next = m->end();
        if (m->length() == 0) ++next;
        out.push_back(std::move(*m));
        offset = next;
    }
    return out;
}

}  // namespace platform::regex
