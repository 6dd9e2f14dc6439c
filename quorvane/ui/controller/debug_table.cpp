/*
 * Turns the judged messages into rows of five texts for a diagnostic table. DebugTableRows walks
 * the list and hands each message to DebugRowTexts, which fills the two flag cells from the label
 * tables through appendFlagLabel. Since an unset flag still takes up its label's width, a given
 * flag stands at the same place in every row.
 */
#include "quorvane/ui/controller/debug_table.h"

#include <cstdint>
#include <utility>

#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/heuristics.h"

namespace quorvane {

const std::array<const char*, kDebugColumnCount> kDebugColumnCaptions = {
    "Subject", "Email Flags", "Heuristic Flags", "probabilities", "Number"};
const std::array<int, kDebugColumnCount> kDebugColumnWidths = {155, 204, 488, 92, 37};

namespace {

// The label when set, else as many blanks.
void appendFlagLabel(std::string& text, bool set, const char* label) {
    // The blanks are counted from the label itself, so "JS " unset adds three blanks and a label
    // can be changed without touching a width elsewhere.
    const std::string l(label);
    text += set ? l : std::string(l.size(), ' ');
}

// The heuristic bits in the table's order; 0x4000 is never set by the rule
// tests but keeps its place.
const std::pair<uint32_t, const char*> kHeuristicLabels[] = {
    {hfJavaScript, "JS "},
    {hfVBScript, "VB "},
    {hfHtml, "HTML "},
    {hfRemoteImage, "Img "},
    {hfSubjectTrailingNumber, "ID "},
    {hfRemoveInstructions, "Leg "},
    {hfNoValidRecipient, "To: "},
    {hfManyRecipients, "CC: "},
    {hfForwarded, "FWD "},
    {0x4000, "Spam "},
    {hfVirusHoax, "Chain "},
    {hfKnownVirus, "Virus "},
    {hfDNSBlacklisted, "RBL "},
    {hfExecutableAttachment, "Exe "},
    {hfKnownSpam, "Kivo "},
    {hfEntitySubject, "&# "},
    {hfMailingList, "List "},
};

const std::pair<TMessageAction, const char*> kActionLabels[] = {
    {maDelete, "Del "},
    {maBounce, "Bounce "},
    {maBlacklist, "BList "},
    {maFriendsList, "WList "},
};

}  // namespace

std::array<std::string, kDebugColumnCount> DebugRowTexts(THeuristicEmail& message) {
    std::array<std::string, kDebugColumnCount> row;
    row[0] = message.Subject;

    // The answer is a set of bits, one per action, tested through ActionBit; the two labels added
    // after the loop come from StateFlags but share this cell.
    const uint8_t actions = message.UpdateSuggestedActions();
    for (const auto& [action, label] : kActionLabels)
        appendFlagLabel(row[1], (actions & ActionBit(action)) != 0, label);
    appendFlagLabel(row[1], (message.StateFlags & msOnServer) != 0, "Conf ");
    appendFlagLabel(row[1], (message.StateFlags & msComplete) != 0, "Loaded ");

    const uint32_t flags = message.GetHeuristicFlags();
    for (const auto& [bit, label] : kHeuristicLabels) appendFlagLabel(row[2], (flags & bit) != 0, label);

    // Probabilities of 80, 0 and 5 give "80%S 0%C 5%V"; the numbers are not padded, so unlike the
    // flag cells this one does not line up between rows.
    row[3] = std::to_string(message.SpamProbability()) + "%S " +
             std::to_string(message.ChainLetterProbability()) + "%C " +
             std::to_string(message.VirusProbability()) + "%V";
    row[4] = std::to_string(message.MsgNum);
    return row;
}

std::vector<std::array<std::string, kDebugColumnCount>> DebugTableRows(
    const THeuristicEmailList& messages) {
    std::vector<std::array<std::string, kDebugColumnCount>> rows;
    for (int i = 0; i < messages.Count(); ++i) {
        auto message = messages.GetEmail(i);
        // An index that yields no message is passed over, so there can be fewer rows than Count()
        // and a row's index need not be the message's index in the list.
        if (message) rows.push_back(DebugRowTexts(*message));
    }
    return rows;
}

}  // namespace quorvane
