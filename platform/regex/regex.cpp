#include "platform/regex/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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
        throw RegexError("invalid regular expression \"" + impl_->pattern + "\" at offset " +
                         std::to_string(errorOffset) + ": " + errorText(error));
    }
    uint32_t captures = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    impl_->groups = captures;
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

std::optional<Match> Regex::search(std::string_view subject, size_t offset) const {
    if (offset > subject.size()) return std::nullopt;
    // Match data is per call, so concurrent searches share nothing mutable.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(impl_->code, nullptr), &pcre2_match_data_free);
    if (!data) throw std::bad_alloc();
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         offset, 0, data.get(), impl_->context);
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
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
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
