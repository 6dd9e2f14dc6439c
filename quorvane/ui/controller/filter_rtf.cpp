/*
 * Turns rich text into a list of runs that each carry a colour, bold and italic. ReadFilterRTF
 * builds an RtfReader for one use, whose Read walks the input once from start to end. Braces push
 * and pop a copy of the group state, backslashes lead through controlWord to apply or hexEscape,
 * and plain bytes gather in raw_. Gathered bytes must be flushed before the state changes, because
 * emit gives text the style on top of the stack at that moment. The colour table has to precede
 * the words that use it, since colours are looked up as they are read.
 */
#include "quorvane/ui/controller/filter_rtf.h"

#include <cctype>
#include <optional>

#include "platform/text/charset.h"
#include "platform/text/cp1252.h"

namespace quorvane {

namespace {

// A group's character style and whether its text is shown.
struct RtfGroupState {
    int32_t Colour = kRunDefaultColour;
    int ColourIndex = 0;
    bool Bold = false;
    bool Italic = false;
    bool Hidden = false;      // a destination whose text is not shown
    bool ColourTable = false;
};

struct RtfColour {
    int Red = 0, Green = 0, Blue = 0;
};

class RtfReader {
  public:
    explicit RtfReader(std::string_view rtf) : in_(rtf) {}

    std::vector<TRichTextRun> Read() {
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            if (c == '{') {
                flushRaw();
                // The new group starts as a copy of the outer one, so it inherits style and
                // hiding, and its changes vanish when it is popped.
                stack_.push_back(state());
                groupStart_ = true;
                continue;
            }
            if (c == '}') {
                flushRaw();
                if (state().ColourTable) endColourEntry(true);
                // The bottom state is never popped, so a surplus closing brace does no harm and
                // state() has an element to return.
                if (stack_.size() > 1) stack_.pop_back();
                groupStart_ = false;
                continue;
            }
            if (c == '\\') {
                controlWord();
                // Cleared after the call, since apply still has to know whether the word stood
                // first in its group.
                groupStart_ = false;
                continue;
            }
            groupStart_ = false;
            // Raw line breaks are only layout of the source; a visible one comes from \par or
            // \line.
            if (c == '\r' || c == '\n') continue;
            if (state().ColourTable) {
                if (c == ';') endColourEntry(false);
                continue;
            }
            if (!state().Hidden) raw_ += c;
        }
        flushRaw();
        return std::move(runs_);
    }

  private:
    RtfGroupState& state() { return stack_.back(); }

    void controlWord() {
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            if (c == '\\' || c == '{' || c == '}') {
                if (!state().Hidden && !state().ColourTable) raw_ += c;
            } else if (c == '\'') {
                hexEscape();
            } else if (c == '*') {
                state().Hidden = true;
            }
            return;  // other control symbols are skipped
        }
        std::string word;
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) word += in_[pos_++];
        bool hasNumber = false;
        bool negative = false;
        long number = 0;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
            hasNumber = true;
            // Digits past the limit are consumed but no longer counted, so the number stays below
            // 10000000 and fits an int.
            if (number < 1000000) number = number * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        if (negative) number = -number;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter
        apply(word, hasNumber, static_cast<int>(number));
    }

    void hexEscape() {
        if (pos_ + 2 > in_.size()) return;
        const std::string hex(in_.substr(pos_, 2));
        // The two characters are consumed before any test, so a bad or hidden escape does not
        // leave them behind as text.
        pos_ += 2;
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return;
        if (state().Hidden || state().ColourTable) return;
        // Bytes already gathered are judged and written first; the escape is Windows-1252 whatever
        // they turn out to be.
        flushRaw();
        const char byte = static_cast<char>(std::stoi(hex, nullptr, 16));
        emit(platform::text::cp1252ToUtf8(std::string_view(&byte, 1)));
    }

    void apply(const std::string& word, bool hasNumber, int number) {
        if (groupStart_ && (word == "fonttbl" || word == "stylesheet" || word == "info")) {
            state().Hidden = true;
            return;
        }
        if (groupStart_ && word == "colortbl") {
            state().ColourTable = true;
            colours_.clear();
            return;
        }
        if (state().ColourTable) {
            if (word == "red") entry_.Red = number;
            if (word == "green") entry_.Green = number;
            if (word == "blue") entry_.Blue = number;
            if (word == "red" || word == "green" || word == "blue") entryHasValues_ = true;
            return;
        }
        if (state().Hidden) return;
        // A style word without a number, or with one other than 0, switches on: \b and \b1 start
        // bold, \b0 ends it.
        const bool on = !hasNumber || number != 0;
        if (word == "cf") {
            flushRaw();
            state().ColourIndex = number;
            state().Colour = colourOf(number);
        } else if (word == "b") {
            flushRaw();
            state().Bold = on;
        } else if (word == "i") {
            flushRaw();
            state().Italic = on;
        } else if (word == "plain") {
            flushRaw();
            state().Bold = state().Italic = false;
            state().Colour = kRunDefaultColour;
        } else if (word == "par" || word == "line") {
            flushRaw();
            emit("\n");
        } else if (word == "tab") {
            flushRaw();
            emit("\t");
        }
    }

    // Entry 0 of the table is the default ("auto") colour when it is empty.
    void endColourEntry(bool atGroupEnd) {
        // A semicolon ends an entry even if it is empty, but the closing brace adds one only if
        // values are waiting. Thus "{\colortbl;\red255;}" gives two entries: an empty one, then
        // red.
        if (atGroupEnd && !entryHasValues_) return;
        colours_.push_back(entryHasValues_ ? std::optional<RtfColour>(entry_) : std::nullopt);
        entry_ = {};
        entryHasValues_ = false;
    }

    int32_t colourOf(int index) const {
        // Indexes outside the table and empty entries fall back to the default colour.
        if (index < 0 || index >= static_cast<int>(colours_.size()) || !colours_[static_cast<size_t>(index)])
            return kRunDefaultColour;
        const RtfColour& c = *colours_[static_cast<size_t>(index)];
        // Red is the lowest byte: 255, 128, 0 gives 0x0080FF. Each part is cut to 8 bits.
        return (c.Red & 0xFF) | ((c.Green & 0xFF) << 8) | ((c.Blue & 0xFF) << 16);
    }

    void flushRaw() {
        if (raw_.empty()) return;
        // The whole stretch is tested at once, so one invalid byte makes all of it Windows-1252.
        // The bytes C3 A9 stay as they are, while a lone E9 is converted; both read é.
        const bool utf8 = platform::text::SanitizeUtf8(raw_) == raw_;
        emit(utf8 ? raw_ : platform::text::cp1252ToUtf8(raw_));
        raw_.clear();
    }

    void emit(const std::string& text) {
        const RtfGroupState& s = state();
        if (!runs_.empty() && runs_.back().Colour == s.Colour && runs_.back().Bold == s.Bold &&
            runs_.back().Italic == s.Italic) {
            runs_.back().Text += text;
            return;
        }
        runs_.push_back({text, s.Colour, s.Bold, s.Italic});
    }

    std::string_view in_;
    size_t pos_ = 0;
    std::vector<RtfGroupState> stack_{RtfGroupState{}};
    bool groupStart_ = false;
    std::string raw_;
    std::vector<std::optional<RtfColour>> colours_;
    RtfColour entry_;
    bool entryHasValues_ = false;
    std::vector<TRichTextRun> runs_;
};

}  // namespace

std::vector<TRichTextRun> ReadFilterRTF(std::string_view rtf) { return RtfReader(rtf).Read(); }

}  // namespace quorvane
