// Feeds arbitrary bytes to the message-top parser and the header decoders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorvane/core/account_info.h"
#include "quorvane/core/header_decode.h"
#include "quorvane/core/pop_msg.h"
#include "quorvane/core/wildcards.h"

namespace {

class FuzzAccount : public quorvane::TMailSessionAccountInfo {
  public:
    std::unique_ptr<quorvane::TAccountInfo> Create() const override {
        return std::make_unique<FuzzAccount>();
    }
    const quorvane::TMailSessionClass* GetSessionClass() const override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= input.size()) {
        size_t eol = input.find('\n', pos);
        if (eol == std::string_view::npos) eol = input.size();
        std::string line(input.substr(pos, eol - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = eol + 1;
    }

    FuzzAccount account;
    account.AccountKey = "fuzz";
    quorvane::TPOPMsg msg;
    msg.MsgNum = 1;
    msg.SetAccount(account);
    msg.Parse(lines);
    auto copy = msg.Clone();
    (void)copy->GetReplyAddress();
    (void)msg.FromUser.GetDisplayText();

    quorvane::TMsgReceivedField received(input);
    (void)quorvane::DecodeEncodedWords(input);
    (void)quorvane::ExtractAddressList(input);
    // The address scan looks at each character a bounded number of times.
    std::vector<std::string> tokens;
    uint64_t visits = 0;
    quorvane::ScanAddressTokens(input, tokens, &visits);
    FUZZ_CHECK(visits <= 4 * input.size(), "address scan not linear");
    (void)quorvane::ValidateEmailExpression(input);
    // An address and a pattern split at the first code 0; the matcher's work
    // is the product of their lengths, so each is cut to 4 KB.
    const size_t split = input.find('\0');
    if (split != std::string_view::npos) {
        (void)quorvane::MatchesEmailWildcard(input.substr(0, split).substr(0, 4096),
                                             input.substr(split + 1).substr(0, 4096));
    }
    return 0;
}
