#pragma once
// Decoders of mail header fields: the RFC 822 date-time parser, the
// Received-header parser (the "from" and "by" hosts and the date), the
// decoder of MIME encoded words, and the positional parser of dates that the
// RFC 822 parser cannot read.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ports {
class Clock;
}  // namespace platform::ports

namespace quorvane {

// A date and time as days since 30 December 1899 (fraction = time of day).
// 0 means "no date".
using TDateTime = double;

// The date and time of a calendar moment; 0 for an impossible date (the
// time may run past midnight: it is added as seconds).
TDateTime EncodeDateTimeValue(int year, int month, int day, int hour, int minute, int second);
// Calendar parts of a TDateTime (rounded to the second).
void DecodeDateTimeValue(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                         int& second);

// The clock whose local offset "now" converts parsed dates to local time;
// nullptr restores the system clock. Tests fix it, so that summer time does
// not move their results.
void SetLocalBiasClock(const platform::ports::Clock* clock);

// One token of the date parser.
struct TDateTimeToken {
    enum Kinds : uint8_t {
        tkNone = 0,
        tkNumber = 1,
        tkDayName = 2,
        tkMonthName = 3,
        tkComma = 4,
        tkColon = 5,
        tkPlus = 6,
        tkMinus = 7,
        tkZoneName = 8
    };
    uint8_t Kind = tkNone;
    std::string Text;  // lower case
    int Value = 0;     // the number; the month 1..12; the zone offset as signed hhmm
    int Digits = 0;    // digits of a number token
};

// Takes the next token from `rest` (which it shortens by what it read, and by
// the blanks and comments before it). An unrecognised token is not removed.
TDateTimeToken NextDateTimeToken(std::string_view& rest);

// A "date" header or the date of a Received header; 0 when it cannot be read.
// With toLocal the result is moved from UTC to local time by the offset in
// effect now.
TDateTime ParseRFC822DateTime(std::string_view text, bool toLocal);

// The fallback for dates that ParseRFC822DateTime cannot read: the layouts
// "Tue Jan  1 10:00:00 2002 +0000" and "Tue, 1 Jan 2002 10:00:00 +0000" by
// character position, the zone ignored and nothing converted. 0 when the text
// does not fit; an unreadable part also logs "non RFC compliant date".
TDateTime ParsePositionalDate(std::string_view value);

// One host of a Received header.
class TMsgReceivedFieldHost {
  public:
    void Assign(const TMsgReceivedFieldHost& source);
    // Reads a host text: the first dotted IPv4 address (each part 0..255) and
    // the first host name in what remains.
    void Parse(std::string_view text);

    std::string Text;
    std::string IP;
    std::string HostName;
    std::array<uint8_t, 4> Octets{};
};

class TMsgReceivedField {
  public:
    TMsgReceivedField() = default;
    // Parses a Received header value.
    explicit TMsgReceivedField(std::string_view text);
    void Assign(const TMsgReceivedField& source);

    TMsgReceivedFieldHost FromHost;
    TMsgReceivedFieldHost ByHost;
    TDateTime Date = 0;
};

class TMsgReceivedFieldList {
  public:
    int AddFromText(std::string_view text);
    void Assign(const TMsgReceivedFieldList& source);
    TMsgReceivedField& GetItem(int index);
    const TMsgReceivedField& GetItem(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

  private:
    std::vector<std::unique_ptr<TMsgReceivedField>> items_;
};

// Replaces every MIME encoded word ("=?charset?Q?text?=", "=?charset?B?text?=")
// by its decoded bytes (the charset is not applied), control characters
// removed; a decoding that forms a new word with what surrounds it is decoded
// in turn. One pass over the text in which only each decoding is read again:
// `visits`, when given, is increased by the number of characters looked at.
std::string DecodeEncodedWords(std::string_view text, uint64_t* visits = nullptr);

}  // namespace quorvane
