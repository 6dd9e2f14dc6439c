/*
 * Turns mail header text into dates, Received hosts and decoded words. Dates are TDateTime
 * numbers, counted in days from 1899-12-30 with the time as fraction, and 0 doubles as "no date".
 * One date parser pulls tokens from a shrinking view and gives up at the first that does not fit;
 * the other reads fixed columns. A Received field is split by shared regular expressions into two
 * hosts and a date, which goes through the token parser and becomes local time. Encoded words are
 * replaced in a forward pass, their bytes left in the word's own charset.
 */
#include "quorvane/core/header_decode.h"

#include <atomic>
#include <climits>
#include <cmath>

#include "platform/ports/ports.h"
#include "platform/regex/regex.h"
#include "platform/text/ascii.h"
#include "quorvane/core/base64.h"
#include "quorvane/core/log.h"

namespace quorvane {

namespace {

// Not owned: a clock set here must outlive its use. Null selects the system clock.
std::atomic<const platform::ports::Clock*> biasClock{nullptr};

const platform::ports::Clock& localClock() {
    const platform::ports::Clock* c = biasClock.load();
    return c ? *c : platform::ports::SystemClock::instance();
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// Days since 1 March of year 0 style civil calendar (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, so the leap day is the last day
    // of a year and needs no special case.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years always has 146097 days, and 719468 moves day 0 to 1970-01-01. For that
    // date y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    // The inverse of daysFromCivil, with the same year that starts in March.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365. Day 1460 is the leap day that
    // ends year 3: (1460 - 1) / 365 is 3, while 1460 / 365 would already give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 is March, 9 December, 10 January. For January and February
    // the next line gives back the year that daysFromCivil took off.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Day 0 of TDateTime on the 1970 scale, which is -25569.
const int64_t kDelphiEpoch = daysFromCivil(1899, 12, 30);

bool validDate(int y, int m, int d) {
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int limit = dim[m - 1] + (m == 2 && leap ? 1 : 0);
    return d <= limit;
}

TDateTime encodeDate(int y, int m, int d) {
    // 0 is also the right value of 1899-12-30, so callers that get 0 ask validDate again to tell
    // the two apart.
    if (!validDate(y, m, d)) return 0;
    return static_cast<TDateTime>(
        daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kDelphiEpoch);
}

const char* const kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
const char* const kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

void SetLocalBiasClock(const platform::ports::Clock* clock) {
    biasClock.store(clock);
}

TDateTime EncodeDateTimeValue(int year, int month, int day, int hour, int minute, int second) {
    TDateTime d = encodeDate(year, month, day);
    if (d == 0 && !validDate(year, month, day)) return 0;
    // The time is added forwards for negative dates as well: 1899-12-29 18:00 is -1 + 0.75 =
    // -0.25. DecodeDateTimeValue counts the same way.
    return d + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

void DecodeDateTimeValue(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                         int& second) {
    // Rounded to whole seconds first, so that a fraction slightly too small does not lose a
    // second.
    int64_t total = std::llround(value * 86400.0);
    // Rounds the day down so that secs stays in 0..86399. For -0.25 total is -21600, days is -1
    // and secs is 64800, which is 18:00 on 1899-12-29.
    int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    int64_t secs = total - days * 86400;
    civilFromDays(days + kDelphiEpoch, year, month, day);
    hour = static_cast<int>(secs / 3600);
    minute = static_cast<int>(secs / 60 % 60);
    second = static_cast<int>(secs % 60);
}

// --- the date tokenizer ---------------------------------------------------------

TDateTimeToken NextDateTimeToken(std::string_view& rest) {
    // Blanks, controls and (non-nesting) comments.
    for (;;) {
        while (!rest.empty() && static_cast<unsigned char>(rest[0]) < '!') rest.remove_prefix(1);
        // A comment that is never closed swallows the rest of the text.
        if (!rest.empty() && rest[0] == '(') {
            size_t close = rest.find(')');
            rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
            continue;
        }
        break;
    }
    TDateTimeToken t;
    if (rest.empty()) return t;
    // Fills t, stores the taken characters in lower case and moves the caller's view past them.
    auto take = [&](uint8_t kind, size_t n, int value) {
        t.Kind = kind;
        t.Value = value;
        t.Text.clear();
        for (size_t i = 0; i < n; ++i) t.Text += platform::text::AsciiLower(rest[i]);
        rest.remove_prefix(n);
        return t;
    };
    const char c = platform::text::AsciiLower(rest[0]);
    switch (c) {
        case '+':
            return take(TDateTimeToken::tkPlus, 1, 0);
        case '-':
            return take(TDateTimeToken::tkMinus, 1, 0);
        case ',':
            return take(TDateTimeToken::tkComma, 1, 0);
        case ':':
            return take(TDateTimeToken::tkColon, 1, 0);
        default:
            break;
    }
    if (isDecimalDigit(c)) {
        size_t n = 0;
        int value = 0;
        while (n < rest.size() && isDecimalDigit(rest[n])) {
            int digit = rest[n] - '0';
            // Stops at INT_MAX instead of overflowing on a long run of digits. The digit count is
            // kept apart, since the parser checks lengths and needs leading zeros to count: "02"
            // is a two-digit year.
            value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
            ++n;
        }
        take(TDateTimeToken::tkNumber, n, value);
        t.Digits = static_cast<int>(n);
        return t;
    }
    // Nothing is taken from rest here, so a further call would meet the same character again; a
    // caller that loops has to stop on such a token.
    if (c < 'a' || c > 'z') return t;  // nothing recognised
    std::string w3;
    // Names are recognised by three letters and just those are taken, so "January" leaves "uary"
    // for the next call.
    for (size_t i = 0; i < 3 && i < rest.size(); ++i) w3 += platform::text::AsciiLower(rest[i]);
    if (w3.size() == 3) {
        for (const char* d : kDayNames) {
            if (w3 == d) return take(TDateTimeToken::tkDayName, 3, 0);
        }
        for (int m = 0; m < 12; ++m) {
            if (w3 == kMonthNames[m]) return take(TDateTimeToken::tkMonthName, 3, m + 1);
        }
        if (w3 == "gmt") return take(TDateTimeToken::tkZoneName, 3, 0);
    }
    // Also matches "utc", of which two letters are taken.
    if (w3.size() >= 2 && w3[0] == 'u' && w3[1] == 't') {
        return take(TDateTimeToken::tkZoneName, 2, 0);
    }
    // The North American zones as signed hhmm, where daylight time is one hour ahead: "est" gives
    // -500, "edt" -500 + 100 = -400. Other first letters keep base 0 and fall through to the
    // one-letter case.
    if (w3.size() == 3 && (w3[1] == 's' || w3[1] == 'd') && w3[2] == 't') {
        int base = 0;
        switch (w3[0]) {
            case 'c':
                base = -600;
                break;
            case 'e':
                base = -500;
                break;
            case 'm':
                base = -700;
                break;
            case 'p':
                base = -800;
                break;
            default:
                break;
        }
        if (base != 0) return take(TDateTimeToken::tkZoneName, 3, base + (w3[1] == 'd' ? 100 : 0));
    }
    // Any other letter stands for a zone with offset 0, such as "Z".
    if (c != 'j') return take(TDateTimeToken::tkZoneName, 1, 0);
    // A word beginning with "j" that is no month: not recognised. (The
    // locale's short day and month names are the English ones above.)
    return t;
}

// --- the RFC 822 parser ---------------------------------------------------------

TDateTime ParseRFC822DateTime(std::string_view text, bool toLocal) {
    std::string_view rest = text;
    auto next = [&] { return NextDateTimeToken(rest); };
    // Reads from a copy of the view, so the token stays there for the next call.
    auto peek = [&] {
        std::string_view copy = rest;
        return NextDateTimeToken(copy);
    };
    using K = TDateTimeToken;

    TDateTimeToken t = next();
    // The day name is optional but needs its comma. It is not compared with the date.
    if (t.Kind == K::tkDayName) {
        if (next().Kind != K::tkComma) return 0;
        t = next();
    }
    if (t.Kind != K::tkNumber || t.Digits > 2) return 0;
    const int day = t.Value;
    t = next();
    if (t.Kind != K::tkMonthName) return 0;
    const int month = t.Value;
    t = next();
    if (t.Kind != K::tkNumber || t.Digits < 2 || t.Digits > 4) return 0;
    int year = t.Value;
    // Short years are widened by their length: "102" becomes 2002, "02" becomes 2002 and "99"
    // becomes 1999. Four digits are taken as they stand.
    if (t.Digits == 3) {
        year += 1900;
    } else if (t.Digits == 2) {
        year += year < 50 ? 2000 : 1900;
    }

    t = next();
    if (t.Kind != K::tkNumber || t.Digits > 2) return 0;
    const int hour = t.Value;
    if (next().Kind != K::tkColon) return 0;
    t = next();
    if (t.Kind != K::tkNumber || t.Digits > 2) return 0;
    const int minute = t.Value;
    int second = 0;
    // Seconds are optional, so the colon is only looked at before it is taken; without one the
    // token must remain for the zone.
    if (peek().Kind == K::tkColon) {
        next();
        t = next();
        if (t.Kind != K::tkNumber || t.Digits > 2) return 0;
        second = t.Value;
    }

    // A zone that is absent or unreadable leaves 0, so the time is taken as UTC instead of
    // refusing the date. Text after the zone is not read.
    int zone = 0;  // signed hhmm
    t = next();
    if (t.Kind == K::tkPlus || t.Kind == K::tkMinus) {
        TDateTimeToken n = next();
        if (n.Kind == K::tkNumber && (n.Digits == 3 || n.Digits == 4)) {
            zone = t.Kind == K::tkMinus ? -n.Value : n.Value;
        }
    } else if (t.Kind == K::tkZoneName) {
        zone = t.Value;
    }
    const int absZone = zone < 0 ? -zone : zone;
    // Hours and minutes are split from the decimal hhmm: -530 gives -(5 * 3600 + 30 * 60) = -19800
    // seconds. The offset is subtracted below to reach UTC, so 10:00 -0530 becomes 15:30.
    const int offsetSeconds = (zone < 0 ? -1 : 1) * (absZone / 100 * 3600 + absZone % 100 * 60);

    TDateTime date = encodeDate(year, month, day);
    if (date == 0 && !validDate(year, month, day)) return 0;
    TDateTime result = date + (hour * 3600.0 + minute * 60.0 + second - offsetSeconds) / 86400.0;
    // A result of 0 must stay 0, because callers read it as "no date".
    if (toLocal && result != 0) {
        const platform::ports::Clock& clock = localClock();
        // The offset is the one in force now, not the one at the parsed date.
        result += clock.utcOffsetMinutes(clock.now()) / 1440.0;
    }
    return result;
}

// --- the positional fallback ------------------------------------------------------

namespace {

// Characters first..last, counted from 1.
std::string_view chars(std::string_view s, size_t first, size_t last) {
    // A start outside the text gives an empty view, which readNumber and readMonth refuse, so
    // short input ends as an unreadable date.
    if (first < 1 || first > s.size()) return {};
    return s.substr(first - 1, last - first + 1);
}

bool readNumber(std::string_view s, int& value) {
    // There is no overflow check, so the text must be short; the calls here pass at most four
    // characters.
    if (s.empty()) return false;
    value = 0;
    for (char c : s) {
        if (!isDecimalDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool readMonth(std::string_view s, int& month) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        // Case-sensitive, unlike the month names of the tokenizer.
        if (s == names[i]) {
            month = i + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

TDateTime ParsePositionalDate(std::string_view value) {
    std::string v(platform::text::TrimBlanks(value));
    size_t paren = v.find('(');
    if (paren != std::string::npos)
        v = platform::text::TrimBlanks(std::string_view(v).substr(0, paren));
    if (v.size() >= 4) {
        std::string tail = v.substr(v.size() - 4);
        for (char& c : tail) c = platform::text::AsciiLower(c);
        // Puts the zone into the width the length test expects: "Tue, 1 Jan 2002 10:00:00 GMT" has
        // 28 characters and becomes 28 - 4 + 6 = 30. A two-digit day makes 31.
        if (tail == " gmt") v = v.substr(0, v.size() - 4) + " +0000";
    }
    if (v.size() != 30 && v.size() != 31) return 0;

    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    bool ok;
    // The sixth character tells the two layouts apart: it is the "a" of "Jan" in the first and the
    // first digit of the day in the second.
    if (!isDecimalDigit(v[5])) {
        // "Tue Jan  1 10:00:00 2002 +0000"
        ok = readMonth(chars(v, 5, 7), month) &&
             readNumber(platform::text::TrimBlanks(chars(v, 8, 11)), day) &&
             readNumber(chars(v, 12, 13), hour) && readNumber(chars(v, 15, 16), minute) &&
             readNumber(chars(v, 18, 19), second) && readNumber(chars(v, 21, 24), year);
    } else {
        // "Tue, 1 Jan 2002 10:00:00 +0000"
        std::string_view dayText = v[6] != ' ' ? chars(v, 6, 7) : chars(v, 6, 6);
        // Skips the weekday, the day and one blank, so the columns after it are the same for
        // one-digit and two-digit days.
        std::string_view rest = std::string_view(v).substr(5 + dayText.size() + 1);
        ok = readNumber(dayText, day) && readMonth(chars(rest, 1, 3), month) &&
             readNumber(chars(rest, 5, 8), year) && readNumber(chars(rest, 10, 11), hour) &&
             readNumber(chars(rest, 13, 14), minute) && readNumber(chars(rest, 16, 17), second);
    }
    if (!ok) {
        ProgramLog.Add("[    Error    ] non RFC compliant date: \"" + std::string(value) + "\"");
        return 0;
    }
    // Values out of range give 0 without a log line. The zone text served only for the length, so
    // the result is the clock time as written.
    if (!validDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return 0;
    return EncodeDateTimeValue(year, month, day, hour, minute, second);
}

// --- Received headers ---------------------------------------------------------------

namespace {

struct ReceivedExpressions {
    platform::regex::Regex ip{
        "($|[^\\.0-9])(([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3}))[^\\.0-9]"};
    platform::regex::Regex hostName{
        "(([_a-zA-Z\\d\\-]+\\.)+[_a-zA-Z\\d\\-]{2,})($|[^\\._a-zA-Z\\d\\-])"};
    platform::regex::Regex from{"(?i)(:|\\s+|^)from\\s+(.*?)\\s+(by\\s+|;|$)"};
    platform::regex::Regex by{"(?i)\\s+by\\s+(.*?)\\s+(with\\s+|;|$)"};
    platform::regex::Regex date{"(?m);(.*?)$"};
};

// Compiled once, shared by every thread (each match keeps its own state).
const ReceivedExpressions& received() {
    static const ReceivedExpressions r;
    return r;
}

}  // namespace

void TMsgReceivedFieldHost::Assign(const TMsgReceivedFieldHost& source) {
    Text = source.Text;
    IP = source.IP;
    HostName = source.HostName;
    Octets = source.Octets;
}

void TMsgReceivedFieldHost::Parse(std::string_view text) {
    Text = std::string(text);
    IP.clear();
    HostName.clear();
    Octets = {};
    std::string remaining = Text;
    const auto& re = received();
    if (auto m = re.ip.search(Text)) {
        int parts[4];
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            std::string_view g = m->group(Text, 3 + i);
            // The expression lets through one to three digits only, so this cannot fail; just the
            // limit of 255 is left to test.
            readNumber(g, parts[i]);
            if (parts[i] > 255) valid = false;
        }
        if (valid) {
            IP = m->str(Text, 2);
            for (int i = 0; i < 4; ++i) Octets[i] = static_cast<uint8_t>(parts[i]);
            remaining.erase(m->position(2), m->length(2));
        }
    }
    if (auto m = re.hostName.search(remaining)) HostName = m->str(remaining, 1);
}

TMsgReceivedField::TMsgReceivedField(std::string_view text) {
    std::string value(platform::text::TrimBlanks(text));
    if (value.empty()) return;
    const auto& re = received();
    // The three searches are independent, so a part that is not found keeps its default and does
    // not affect the others.
    if (auto m = re.from.search(value)) FromHost.Parse(m->group(value, 2));
    if (auto m = re.by.search(value)) ByHost.Parse(m->group(value, 1));
    if (auto m = re.date.search(value))
        Date = ParseRFC822DateTime(platform::text::TrimBlanks(m->group(value, 1)), true);
}

void TMsgReceivedField::Assign(const TMsgReceivedField& source) {
    FromHost.Assign(source.FromHost);
    ByHost.Assign(source.ByHost);
    Date = source.Date;
}

int TMsgReceivedFieldList::AddFromText(std::string_view text) {
    // An item is added even when nothing in the text could be read, so the indexes follow the
    // calls.
    items_.push_back(std::make_unique<TMsgReceivedField>(text));
    return Count() - 1;
}

void TMsgReceivedFieldList::Assign(const TMsgReceivedFieldList& source) {
    if (&source == this) return;
    items_.clear();
    for (const auto& f : source.items_) {
        auto copy = std::make_unique<TMsgReceivedField>();
        copy->Assign(*f);
        items_.push_back(std::move(copy));
    }
}

TMsgReceivedField& TMsgReceivedFieldList::GetItem(int index) {
    // A negative index turns into a huge unsigned one, so at() throws for it as well.
    return *items_.at(index);
}

const TMsgReceivedField& TMsgReceivedFieldList::GetItem(int index) const {
    return *items_.at(index);
}

// --- encoded words ------------------------------------------------------------------

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decodeQ(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            // An escape cut off at the end stops the decoding; what was decoded before it is kept.
            if (text.size() - i < 3) break;  // fewer than two characters after it
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            // An escape with a character that is no hex digit is dropped whole: "a=ZZb" gives
            // "ab".
            if (hi >= 0 && lo >= 0) out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// False when the text is no acceptable Base64.
bool decodeB(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) {
        // Surplus characters are tolerated only when they are all "=": "QUJD=" is cut to "QUJD",
        // while "QUI" has no whole group and is refused.
        size_t whole = text.size() / 4 * 4;
        if (whole == 0) return false;
        if (text.substr(whole).find_first_not_of('=') != std::string_view::npos) return false;
        text = text.substr(0, whole);
    }
    try {
        out = Base64Decode(text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The end of the encoded word that starts at `s` (at "=?"), with its letter
// at `letter` and its encoded text from `textStart` to `textEnd`; npos when
// none starts there, with `lineEnd` where the look stopped (a line feed or
// the end). Both groups of the expression are lazy and none takes a line
// feed, so the word is made by the first "?x?" after the "=?" and the first
// "?=" after that, on the same line; when they are missing, every later start
// on the line misses them as well.
struct EncodedWord {
    size_t letter = 0;
    size_t textStart = 0;
    size_t textEnd = 0;
    size_t end = 0;
};

bool encodedWordAt(std::string_view t, size_t s, EncodedWord& w, size_t& lineEnd, uint64_t& seen) {
    const size_t n = t.size();
    // In "=?utf-8?Q?a?=" with s = 0 the first loop stops at i = 7, so letter is 8 and textStart
    // 10; the second stops at j = 11, so textEnd is 11 and end is 13.
    size_t i = s + 2;
    for (;; ++i) {
        ++seen;
        if (i >= n || t[i] == '\n') {
            lineEnd = i;
            return false;
        }
        if (t[i] == '?' && i + 2 < n && t[i + 1] != '\n' && t[i + 2] == '?') break;
    }
    // Starts behind the "?" that follows the letter. Otherwise, in "=?utf-8?Q?=41?=", that "?" and
    // the "=" of "=41" would be taken for the end of the word.
    for (size_t j = i + 3;; ++j) {
        ++seen;
        if (j >= n || t[j] == '\n') {
            lineEnd = j;
            return false;
        }
        if (t[j] == '?' && j + 1 < n && t[j + 1] == '=') {
            w.letter = i + 1;
            w.textStart = i + 3;
            w.textEnd = j;
            w.end = j + 2;
            return true;
        }
    }
}

}  // namespace

std::string DecodeEncodedWords(std::string_view input, uint64_t* visits) {
    // The rule replaces the leftmost word and searches again from the start.
    // Any "=?" earlier on the word's line would itself have started a word
    // (the expression is that loose), so the text before a word is final,
    // but for an "=" just before it that makes a new word with the text
    // that follows (the decoding, or what comes after an empty one) when it
    // begins with "?". The decoding is shorter than its word: it is
    // written over the word's end and read from there, so each character is
    // looked at a few times, and each decoding once more.
    std::string text(input);
    std::string out;
    out.reserve(text.size());
    uint64_t seen = 0;
    size_t pos = 0;
    // At each turn out holds the finished text and pos is where unread text begins.
    while (pos < text.size()) {
        const size_t s = text.find("=?", pos);
        if (s == std::string::npos) {
            seen += text.size() - pos;
            break;
        }
        seen += s - pos;
        EncodedWord w;
        size_t lineEnd = 0;
        if (!encodedWordAt(text, s, w, lineEnd, seen)) {
            // No word can start on the rest of this line, so it is copied as it is. lineEnd lies
            // beyond s, so the loop always moves forward.
            out.append(text, pos, lineEnd - pos);
            pos = lineEnd;
            continue;
        }
        out.append(text, pos, s - pos);
        const std::string charset = text.substr(s + 2, w.letter - 1 - (s + 2));
        const char letter = text[w.letter];
        // A view into text, so it must not be used after the replace below.
        const std::string_view encoded =
            std::string_view(text).substr(w.textStart, w.textEnd - w.textStart);
        std::string decoded;
        if (letter == 'q' || letter == 'Q') {
            decoded = decodeQ(encoded);
        } else if (letter == 'b' || letter == 'B') {
            if (!decodeB(encoded, decoded)) {
                decoded = encoded;
                ProgramLog.Add("[Compatibility] could decode base64 text; Charset: " + charset +
                               "  text: " + std::string(encoded));
            }
        } else {
            decoded = encoded;
            ProgramLog.Add("[Compatibility] Unkown word encoding; Charset: " + charset +
                           "  encoding: " + std::string(1, letter));
        }
        decoded = StripControlChars(decoded);
        // What follows the word's place now: its decoding, or when that is
        // empty the text after it.
        const char next = !decoded.empty() ? decoded[0] : w.end < text.size() ? text[w.end] : '\0';
        // The "=" moves back from the finished output into the text to be read, so that the next
        // turn finds the new "=?".
        if (next == '?' && !out.empty() && out.back() == '=') {
            out.pop_back();
            decoded.insert(0, 1, '=');
        }
        seen += decoded.size();
        // The decoding, even with the added "=", must be shorter than the word, so pos stays
        // beyond s; the word has at least seven characters around its encoded text. The
        // replacement keeps the length, so nothing after w.end shifts. For "=?x?Q?a_b?=" end is
        // 11, and "a b" is written at 8 to 10.
        pos = w.end - decoded.size();
        text.replace(pos, decoded.size(), decoded);
    }
    out.append(text, pos, std::string::npos);
    // Added to the caller's counter, not stored over it, so one counter can sum several calls.
    if (visits) *visits += seen;
    return out;
}

}  // namespace quorvane
