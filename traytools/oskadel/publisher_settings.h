#pragma once
// Oskadel's settings model: what the main window edits and the engine
// reads when it needs a value, and its load and save in the per-user
// settings store ("Pellago Software", section "Oskadel").
#include <array>
#include <cstdint>
#include <string>

#include "platform/ports/ports.h"
#include "traytools/oskadel/endpoints.h"

namespace traytools::oskadel {

inline constexpr int32_t MinIntervalMinutes = 1;
inline constexpr int32_t MaxIntervalMinutes = 9999;

// The publisher's settings (boxes 0 to 6, the options and check boxes).
struct PublisherSettings {
    std::string server;           // box 0
    std::string remoteFolder;     // box 1, may be empty
    std::string user;             // box 2
    std::string password;         // box 3
    std::string templateFile;     // box 4, the "Wrapper-Datei"
    std::string remoteName;       // box 5
    int32_t intervalMinutes = 1;  // box 6, 1 to 9999
    int accessType = 0;           // 0 dial-up (local interfaces), 1 LAN or DSL (echo service)
    int updateType = 0;           // 0 once after dialling in, 1 on the timer
    bool passive = false;
    bool inviteByMail = false;
    bool publisherOn = false;  // not stored
    // Where the address is asked for ("EchoUrl"; read, never written).
    std::string echoUrl = DefaultEchoUrl;
    std::string invitationUrl = InvitationEndpoint;
};

// The four boxes of the invitation dialog.
struct InvitationData {
    enum Field { Sender = 0, Password = 1, Recipients = 2, Message = 3 };
    std::array<std::string, 4> fields;
};

struct OskadelModel {
    PublisherSettings publisher;
    InvitationData invitation;
    std::string identifier;  // the installation identifier ("Speed")
};

// mode 1 loads everything (a malformed identifier is made anew), 0 saves
// the publisher's settings and the identifier, -1 saves the invitation
// data only. Saving throws std::runtime_error when the store refuses.
enum LoadSaveMode { SaveInvitationOnly = -1, Save = 0, Load = 1 };
void LoadSaveSettings(
    int mode, OskadelModel& model,
    platform::ports::RandomSource& random = platform::ports::SystemRandom::instance());

// A prefix and 22 random capitals.
std::string MakeIdentifier(platform::ports::RandomSource& random);
bool IdentifierValid(const std::string& identifier);

// The leading number of a setting as a 32-bit integer; 0 when there is
// none or it does not fit.
int32_t LeadingInt(const std::string& text);
// The leading number limited to 1..9999; 1 outside.
int32_t IntervalFromText(const std::string& text);

}  // namespace traytools::oskadel
