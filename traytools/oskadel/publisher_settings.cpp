/*
 * Moves the settings model to and from the settings store. Related texts are trimmed, joined by
 * TABs and scrambled into one value; the options are stored as plain 0 or 1. Loading undoes this
 * and applies the defaults and limits, so the engine reads values in range. The order of the
 * joined elements is the only link between saving and loading, so both sides must change together.
 */
#include "traytools/oskadel/publisher_settings.h"

#include <vector>

#include "platform/text/ascii.h"
#include "traytools/common/numbers.h"
#include "traytools/common/settings.h"
#include "traytools/common/text.h"

namespace traytools::oskadel {
namespace {

// The number of elements Save writes under "FTP". A stored value with fewer counts as no settings
// at all.
constexpr size_t PublisherBoxes = 7;
// Together with the prefix this must give IdentifierLength, or IdentifierValid would refuse each
// new identifier and every load would make another.
constexpr int IdentifierRandomLetters = 22;

std::vector<std::string> splitAtTabs(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        // A text without a TAB gives one part, so the result is never empty; "a\tb\t" gives "a",
        // "b" and "".
        parts.push_back(text.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

// Each element trimmed and followed by one TAB, scrambled.
std::string joinScrambled(std::initializer_list<std::string> elements) {
    // The closing TAB adds an empty part on reading: seven elements come back as eight, which is
    // why the readers test for "at least".
    std::string clear;
    for (const auto& e : elements) clear += platform::text::TrimSpaces(e) + "\t";
    return ScrambleText(clear, true);
}

std::vector<std::string> readScrambled(const char* key) {
    return splitAtTabs(ScrambleText(GetAppSetting(key, ""), false));
}

void loadPublisher(PublisherSettings& p) {
    const auto boxes = readScrambled("FTP");
    std::string intervalBox = "1";
    // All or nothing: a value that is too short fills no box, and the interval stays at "1".
    if (boxes.size() >= PublisherBoxes) {
        p.server = boxes[0];
        p.remoteFolder = boxes[1];
        p.user = boxes[2];
        p.password = boxes[3];
        p.templateFile = boxes[4];
        p.remoteName = boxes[5];
        intervalBox = boxes[6];
    } else {
        p.server = p.remoteFolder = p.user = p.password = p.templateFile = p.remoteName = "";
    }
    p.inviteByMail = LeadingInt(GetAppSetting("Invite", "0")) != 0;
    // Only the lowest bit counts: 3 is read as 1, and 2 as 0.
    p.accessType = LeadingInt(GetAppSetting("AccessType", "0")) & 1;
    p.updateType = LeadingInt(GetAppSetting("UpdateType", "0")) & 1;
    p.passive = LeadingInt(GetAppSetting("Passiv", "0")) != 0;
    p.intervalMinutes = IntervalFromText(intervalBox);
    p.echoUrl = GetAppSetting("EchoUrl", DefaultEchoUrl);
}

void loadInvitation(InvitationData& data) {
    const auto fields = readScrambled("InviteData");
    // With fewer than four parts all four fields are emptied, so no mixture of old and new data
    // remains.
    for (size_t i = 0; i < data.fields.size(); ++i)
        data.fields[i] = fields.size() >= data.fields.size() ? fields[i] : "";
}

}  // namespace

int32_t LeadingInt(const std::string& text) {
    return ToInt32(LeadingNumber(text)).value_or(0);
}

int32_t IntervalFromText(const std::string& text) {
    return LimitOrDefault(LeadingInt(text), MinIntervalMinutes, MaxIntervalMinutes, 1);
}

std::string MakeIdentifier(platform::ports::RandomSource& random) {
    return IdentifierPrefix + RandomLetters(IdentifierRandomLetters, random);
}

bool IdentifierValid(const std::string& identifier) {
    // Only length and prefix are tested, not the letters between.
    return identifier.size() == IdentifierLength && identifier.rfind(IdentifierPrefix, 0) == 0;
}

void LoadSaveSettings(int mode, OskadelModel& model, platform::ports::RandomSource& random) {
    PublisherSettings& p = model.publisher;
    switch (mode) {
        case Load:
            loadPublisher(p);
            loadInvitation(model.invitation);
            model.identifier = ScrambleText(GetAppSetting("Speed", ""), false);
            // The new identifier is in the model only; it reaches the store with the next Save.
            if (!IdentifierValid(model.identifier)) model.identifier = MakeIdentifier(random);
            return;
        case Save:
            // The order must match the indices in loadPublisher.
            SaveAppSetting(
                "FTP", joinScrambled({p.server, p.remoteFolder, p.user, p.password, p.templateFile,
                                      p.remoteName, std::to_string(p.intervalMinutes)}));
            SaveAppSetting("Speed", ScrambleText(model.identifier, true));
            SaveAppSetting("Invite", p.inviteByMail ? 1LL : 0LL);
            SaveAppSetting("AccessType", p.accessType == 1 ? 1LL : 0LL);
            SaveAppSetting("UpdateType", p.updateType == 1 ? 1LL : 0LL);
            SaveAppSetting("Passiv", p.passive ? 1LL : 0LL);
            return;
        case SaveInvitationOnly: {
            const auto& f = model.invitation.fields;
            // A TAB inside a field would split it on loading and shift those behind it.
            SaveAppSetting("InviteData", joinScrambled({f[0], f[1], f[2], f[3]}));
            return;
        }
        default:
            return;
    }
}

}  // namespace traytools::oskadel
