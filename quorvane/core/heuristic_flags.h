#pragma once
// The judged message's flag words and action numbers, read by the judging,
// the controller and the windows.
#include <cstdint>

namespace quorvane {

// HeuristicFlags: what the rule tests, the lists, the DNS blacklist zones and
// the content-check service concluded about a message.
enum : uint32_t {
    hfJavaScript = 0x1,
    hfVBScript = 0x2,
    hfHtml = 0x4,
    hfRemoteImage = 0x8,
    hfSubjectTrailingNumber = 0x10,
    hfRemoveInstructions = 0x20,
    hfAdvSubject = 0x40,
    hfEntitySubject = 0x80,
    hfNoSubject = 0x100,
    hfMailingList = 0x200,
    hfHighestPriority = 0x400,
    hfNoValidRecipient = 0x800,
    hfManyRecipients = 0x1000,
    hfForwarded = 0x2000,
    // 0x4000 is never set.
    hfKnownVirus = 0x8000,
    hfVirusHoax = 0x10000,
    hfDNSBlacklisted = 0x20000,
    hfFiltered = 0x40000,
    hfBlacklisted = 0x80000,
    hfFriend = 0x100000,
    hfKnownSpam = 0x200000,
    hfExecutableAttachment = 0x400000,
};

// The bits the rule tests own (cleared and set again at every computation).
inline constexpr uint32_t kRuleFlags = 0x3FFF | hfKnownVirus | hfVirusHoax | hfExecutableAttachment;

// StateFlags: what has happened to the message.
enum : uint16_t {
    msOnServer = 0x1,
    msComplete = 0x2,
    msBounced = 0x4,
    msBounceFailed = 0x8,
    msReported = 0x10,
    msKivoPending = 0x20,
    msCanBounce = 0x40,
    msBothListsReported = 0x80,
    msSeen = 0x100,
    msDeletePending = 0x200,
};

// The actions the program suggests and the user marks; a suggested-action
// bit is 1 shifted left by the action's value.
enum TMessageAction : uint8_t {
    maDelete = 0,
    maBounce = 1,
    maBlacklist = 2,
    maFriendsList = 3,
    maReport = 4,
};
inline constexpr uint8_t ActionBit(TMessageAction a) {
    return static_cast<uint8_t>(1u << a);
}

// The status colours ($00BBGGRR).
inline constexpr uint32_t kColourNone = 0xFF0000;
inline constexpr uint32_t kColourRed = 0x0000FF;
inline constexpr uint32_t kColourDarkGreen = 0x006600;
inline constexpr uint32_t kColourListed = 0x0054FF;
inline constexpr uint32_t kColourChainLetter = 0x0090FF;
inline constexpr uint32_t kColourPossibleSpam = 0x007676;

}  // namespace quorvane
