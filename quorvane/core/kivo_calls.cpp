/*
 * Packs message signatures and anonymized text into SOAP commands and unpacks category numbers
 * from the reply. Requests and answers are paired by position alone, so the caller must keep its
 * messages in the order in which their signature lists were passed. For a reply received only in
 * part, ReadableCutAnswer first makes the text well formed; once parsed, it goes to
 * ReadContentCheckAnswer with the cut flag set, which insists on an entry for each message.
 */
#include "quorvane/core/kivo_calls.h"

#include <charconv>

#include "quorvane/core/base64.h"
#include "quorvane/core/mini_xml.h"

namespace quorvane {

namespace {

constexpr int32_t kCategoriesVersion = 0;

// Parses as unsigned 64-bit, then keeps the low half: 4294967295 becomes -1 and 4294967301 becomes
// 5. Text that does not start with a digit, or a number beyond 64 bits, leaves the initial 0.
int32_t low32Signed(const std::string& decimal) {
    uint64_t value = 0;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Gives null for a missing variable, an empty value and a value of another type alike, so callers
// need one test. The pointer is borrowed from the variable.
template <typename T>
T* valueAs(const TSOAPVariable* variable) {
    return variable ? dynamic_cast<T*>(variable->Value.get()) : nullptr;
}

}  // namespace

std::unique_ptr<TSOAPCommand> BuildContentCheckCommand(const std::vector<TKivoSignatureList>& lists,
                                                       int32_t signatureVersion) {
    auto command = std::make_unique<TSOAPCommand>("Content", "contentCheck");
    auto& p = command->Parameters;
    p.Add(TSOAPVariable::CreateInteger("anonymizerVersion", kKivoAnonymizerVersion));
    p.Add(TSOAPVariable::CreateInteger("categoriesVersion", kCategoriesVersion));
    p.Add(TSOAPVariable::CreateInteger("signatureVersion", signatureVersion));
    auto checks = std::make_unique<TSOAPArray>("kivo:ContentCheckRequestEntry");
    // A message without signatures still gets its record; skipping it would shift the positions by
    // which answers are matched.
    for (size_t k = 0; k < lists.size(); ++k) {
        auto record = std::make_unique<TSOAPRecord>();
        record->Fields.Add(TSOAPVariable::CreateInteger("requestEntryID", static_cast<int32_t>(k)));
        for (const auto& s : lists[k]) {
            if (s->Kind == TKivoSignature::kInteger)
                record->Fields.Add(TSOAPVariable::CreateInteger(s->Name, low32Signed(s->Value)));
            else if (s->Kind == TKivoSignature::kBase64)
                record->Fields.Add(TSOAPVariable::CreateString(s->Name, Base64Encode(s->Value)));
            else
                record->Fields.Add(TSOAPVariable::CreateString(s->Name, s->Value));
        }
        checks->Items.Add(std::make_unique<TSOAPVariable>("i", std::move(record)));
    }
    p.Add(std::make_unique<TSOAPVariable>("contentChecks", std::move(checks)));
    return command;
}

std::unique_ptr<TSOAPCommand> BuildUploadContentCommand(const std::vector<std::string>& lines) {
    auto command = std::make_unique<TSOAPCommand>("Upload", "uploadContent");
    command->Parameters.Add(TSOAPVariable::CreateInteger("anonymizerVersion", kKivoAnonymizerVersion));
    // If anonymizing throws, the half-built command is freed and the exception reaches the caller.
    command->Parameters.Add(TSOAPVariable::CreateString("contentBody", AnonymizeMessage(lines)));
    return command;
}

std::unique_ptr<TSOAPCommand> BuildGetTimeCommand() {
    return std::make_unique<TSOAPCommand>("Time", "getTime");
}

std::string SoapActionOf(const TSOAPCommand& command) {
    return "\"" + command.ServiceName + "#" + command.MethodName + "\"";
}

int ReadContentCheckAnswer(const TSOAPResponse& response, size_t messages,
                           std::vector<std::vector<int32_t>>& categories, bool cut) {
    // Starts with an empty list per message, so messages that are not found, or not reached before
    // a fault, read as having no categories.
    categories.assign(messages, {});
    auto* checks = valueAs<TSOAPArray>(response.Command->Parameters.FindByName("contentChecks"));
    if (!checks) return kKivoInvalidResponse;
    // With three messages and two items, a cut answer is refused, while a complete one succeeds
    // and leaves the third list empty. Surplus items are ignored.
    if (cut && checks->Items.Count() < messages) return kKivoInvalidResponse;
    for (size_t k = 0; k < checks->Items.Count() && k < messages; ++k) {
        auto* record = dynamic_cast<TSOAPRecord*>(checks->Items[k].Value.get());
        if (!record) return kKivoInvalidResponse;
        auto* status = valueAs<TSOAPString>(record->Fields.FindByName("status"));
        if (!status) return kKivoInvalidResponse;
        // Any other status is a normal outcome, so the categories field is neither needed nor
        // checked.
        if (status->Value != "Found") continue;
        auto* found = valueAs<TSOAPArray>(record->Fields.FindByName("categories"));
        if (!found) return kKivoInvalidResponse;
        // Collected aside and moved in at the end, so a bad number halfway leaves this message's
        // list empty rather than partly filled.
        std::vector<int32_t> values;
        for (size_t i = 0; i < found->Items.Count(); ++i) {
            auto* n = dynamic_cast<TSOAPInteger*>(found->Items[i].Value.get());
            if (!n) return kKivoInvalidResponse;
            values.push_back(n->Value);
        }
        categories[k] = std::move(values);
    }
    return kKivoSuccess;
}

std::string ReadableCutAnswer(std::string_view cut) {
    // Everything after the last closing bracket may be half a tag or half a value, so it is
    // dropped before reading.
    const size_t lastTag = cut.rfind('>');
    if (lastTag == std::string_view::npos) return std::string(cut);
    const std::string_view whole = cut.substr(0, lastTag + 1);
    struct Open {
        std::string name;
        size_t start;     // where its reading began
        bool item;        // a child of an array
        bool array;       // holds an arrayType attribute
    };
    std::vector<Open> open;
    XmlTokenizer reader(whole);
    XmlTokenizer::Part part;
    for (;;) {
        // Taken before the read, as this is the offset at which the text is later cut if the
        // element turns out to be an incomplete item.
        const size_t start = reader.Offset();
        const auto step = reader.Next(part);
        if (step == XmlTokenizer::Step::End) break;
        if (step == XmlTokenizer::Step::Malformed) return std::string(cut);
        if (part.kind == XmlTokenizer::Kind::StartTag) {
            bool array = false;
            for (const auto& a : part.attributes)
                array |= a.Name == "arrayType" || a.Name.ends_with(":arrayType");
            // Whether this is an item depends on its parent, so the top of the stack is examined
            // before the new element goes on.
            open.push_back({part.name, start, !open.empty() && open.back().array, array});
        } else if (part.kind == XmlTokenizer::Kind::EndTag) {
            if (open.empty()) return std::string(cut);
            open.pop_back();
        }
    }
    // The outermost item still open goes, with everything inside it.
    size_t kept = open.size();
    for (size_t i = 0; i < open.size(); ++i)
        if (open[i].item) {
            kept = i;
            break;
        }
    // Suppose an envelope holds an array with one whole item and a second still open. The stack is
    // envelope, array, item, so kept is 2: the text ends where the second item began, and the
    // array and envelope are then closed. With no open item nothing is cut.
    std::string text(kept < open.size() ? whole.substr(0, open[kept].start) : whole);
    open.resize(kept);
    // Closes from the innermost outward, as nesting requires.
    for (auto it = open.rbegin(); it != open.rend(); ++it) text += "</" + it->name + ">";
    return text;
}

}  // namespace quorvane
