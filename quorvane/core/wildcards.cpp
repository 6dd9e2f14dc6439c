#include "quorvane/core/wildcards.h"

#include <vector>

#include "platform/regex/regex.h"
#include "platform/text/ascii.h"

namespace quorvane {

const char* const kPlainAddressExpression =
    "^[_a-zA-Z\\d\\-\\.!\\#\\$%&''\\*\\+/"
    "=\\?\\^`\\{\\|\\}~]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+"
    "$";

namespace {

const platform::regex::Regex& anchoredAddress() {
    static const platform::regex::Regex re(kPlainAddressExpression);
    return re;
}

// The two classes of kPlainAddressExpression: the local part and the domain labels.
bool isLocalPartChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-.!#$%&'*+/=?^`{|}~").find(c) != std::string_view::npos;
}

bool isDomainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The end of the longest domain "label(.label)+" that starts at `at`, or npos
// when none does. `visits` counts the characters looked at.
size_t domainEnd(std::string_view text, size_t at, uint64_t& visits) {
    const auto label = [&](size_t from) {
        size_t i = from;
        while (i < text.size() && (++visits, isDomainChar(text[i]))) ++i;
        return i;
    };
    size_t end = label(at);
    if (end == at) return std::string_view::npos;
    bool dotted = false;
    while (end + 1 < text.size() && (++visits, text[end] == '.') && isDomainChar(text[end + 1])) {
        end = label(end + 1);
        dotted = true;
    }
    return dotted ? end : std::string_view::npos;
}

bool isExpressionChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '+' || c == '-' || c == '.' || c == '?' || c == '@' || c == '_';
}

bool isWildcard(char c) {
    return c == '*' || c == '+' || c == '?';
}

}  // namespace

// The rule, for the suffixes address[a..] and pattern[p..]:
//  - compare character by character over the shorter length ("?" matches any);
//  - no difference: true when the lengths are equal, or the pattern is exactly
//    one longer and ends with "*";
//  - at the first difference: false unless the pattern has "*" there; then
//    true when the pattern after the "*" matches the address from that position
//    or from any later one (the empty remainder included).
// Matching equal characters just moves both suffixes on, so M(a, p) depends
// on M(a+1, p+1), or on the OR of M(k, p+1) over k >= a. Filled from the ends
// with two rows, that is O(n*m) time and O(m) space.
bool MatchesEmailWildcard(std::string_view address, std::string_view patternIn, uint64_t* steps) {
    std::string pattern;
    pattern.reserve(patternIn.size() * 2);
    for (char c : patternIn) {
        if (c == '+') {
            pattern += "?*";
        } else {
            pattern += c;
        }
    }
    const size_t n = address.size(), m = pattern.size();
    const bool endsWithStar = m > 0 && pattern[m - 1] == '*';

    // M and S (the OR of M over a' >= a) for row a+1 (next) and row a (cur).
    std::vector<char> nextM(m + 1), nextS(m + 1, 0), curM(m + 1), curS(m + 1);
    uint64_t filled = 0;
    for (size_t a = n + 1; a-- > 0;) {
        for (size_t p = m + 1; p-- > 0;) {
            ++filled;
            bool r;
            const size_t remA = n - a, remP = m - p;
            if (remA == 0 || remP == 0) {
                r = remA == remP || (remP == remA + 1 && endsWithStar);
            } else if (pattern[p] == '?' || pattern[p] == address[a]) {
                r = nextM[p + 1];
            } else if (pattern[p] != '*') {
                r = false;
            } else {
                // the rest after the "*", tried from position a onwards:
                // M(a, p+1) or S(a+1, p+1)
                r = curM[p + 1] || nextS[p + 1];
            }
            curM[p] = r;
            curS[p] = r || nextS[p];
        }
        std::swap(curM, nextM);
        std::swap(curS, nextS);
    }
    if (steps) *steps += filled;
    return nextM[0];
}

std::string ValidateEmailExpression(std::string_view e) {
    bool badChar = false;
    unsigned char bad = 0;
    bool wildcard = false, secondAt = false;
    bool hasAt = false, leftOfAt = false, rightOfAt = false, dotRightOfAt = false;
    bool counting = true;
    size_t minLength = 0;
    bool starOrPlus = false;
    for (size_t i = 0; i < e.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(e[i]);
        if (!isExpressionChar(c)) {
            badChar = true;
            bad = c;
            break;
        }
        if (c == '*' || c == '+') {
            counting = false;
            starOrPlus = true;
        }
        if (counting) ++minLength;
        if (isWildcard(static_cast<char>(c))) wildcard = true;
        if (c == '@') {
            if (hasAt) {
                secondAt = true;
                break;
            }
            hasAt = true;
            leftOfAt = i > 0;
        } else if (hasAt) {
            rightOfAt = true;
            if (c == '.' || isWildcard(static_cast<char>(c))) dotRightOfAt = true;
        }
    }
    if (hasAt) {
        if (!leftOfAt) return "Must have characters left of the @";
        if (!rightOfAt) return "Must have characters right of the @";
        if (!dotRightOfAt) return "Must have a . right of the @";
    }
    if (secondAt) return "Only one @ is allowed";
    if (badChar) {
        return std::string("Character \"") + static_cast<char>(bad) + "\" (" +
               std::to_string(static_cast<unsigned>(bad)) + ") not allowed in email expression";
    }
    if (!starOrPlus && minLength <= 5) return "Expression cannot expand to minimum email length";
    if (e.find("..") != std::string_view::npos) return "A . may not immediately follow a .";
    if (e.find("@.") != std::string_view::npos) return "A . may not immediately follow a @";
    if (e.find(".@") != std::string_view::npos) return "A @ may not immediately follow a .";
    if (!e.empty() && (e.front() == '.' || e.front() == '@'))
        return "Expression must not start with a @ or .";
    if (!e.empty() && (e.back() == '.' || e.back() == '@'))
        return "Expression must not end with a @ or .";
    if (!wildcard && !IsValidEmailAddress(e))
        return "Expression is not a valid email address and contains no wildcards";
    return "";
}

bool IsValidEmailExpression(std::string_view expression) {
    return ValidateEmailExpression(expression).empty();
}

bool IsValidEmailAddress(std::string_view text) {
    // "$" would also accept a final line feed; the whole text must match.
    auto m = anchoredAddress().search(text);
    return m && m->end() == text.size();
}

bool HasWildcard(std::string_view text) {
    return text.find_first_of("*+?") != std::string_view::npos;
}

// The unanchored plain-address expression, searched again after each token,
// in one pass: a local part is a whole run of its characters (the run cannot
// end inside, as "@" is not one of them), so a run either ends in "@" and a
// domain, giving one token that starts at the run's start (or where the search
// resumed), or gives none from any of its positions and is passed whole. Each
// character is looked at a bounded number of times.
void ScanAddressTokens(std::string_view text, std::vector<std::string>& out, uint64_t* visits) {
    uint64_t seen = 0;
    size_t i = 0;
    while (i < text.size()) {
        ++seen;
        if (!isLocalPartChar(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && (++seen, isLocalPartChar(text[i]))) ++i;
        if (i == text.size() || text[i] != '@') continue;
        const size_t end = domainEnd(text, i + 1, seen);
        if (end == std::string_view::npos) continue;
        out.push_back(platform::text::LowerAscii(text.substr(start, end - start)));
        i = end;
        while (i < text.size() && (++seen, text[i] == ' ' || text[i] == ',')) ++i;
    }
    if (visits) *visits += seen;
}

std::string ExtractAddressList(std::string_view text) {
    std::vector<std::string> found;
    ScanAddressTokens(text, found);
    std::string out;
    for (size_t i = 0; i < found.size(); ++i) {
        if (i) out += ", ";
        out += found[i];
    }
    return out;
}

std::string FirstListItem(std::string_view text) {
    size_t comma = text.find(',');
    return platform::text::LowerAscii(
        platform::text::TrimBlanks(comma == std::string_view::npos ? text : text.substr(0, comma)));
}

void SplitEmailAddress(std::string_view address, std::string& localPart, std::string& domain) {
    size_t at = address.find('@');
    if (at == std::string_view::npos) return;
    localPart = std::string(address.substr(0, at));
    domain = std::string(address.substr(at + 1));
}

}  // namespace quorvane
