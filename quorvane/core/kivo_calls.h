#pragma once
// The Kivo service's three calls as SOAP commands, and the reading of the
// content check's answer. The HTTP exchange itself belongs to the transport.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/kivo_workers.h"
#include "quorvane/core/mini_soap.h"

namespace quorvane {

// The gateway namespace bound to "kivo" in every request: a setting whose
// default is this placeholder.
inline constexpr const char* kDefaultKivoGatewayNamespace = "http://kivo.example.org/gateway";
// The settings that name the gateway namespace and the outside signature
// library's absolute path (read at start-up; neither is in the options).
inline constexpr const char* kKivoGatewayNamespacePref = "Kivo gateway namespace";
inline constexpr const char* kKivoSignatureLibraryPref = "Kivo signature library";

// Content#contentCheck: the versions, then one record per message with its
// position and its signatures. An integer signature beyond 32 bits is sent
// as its low 32 bits read as a signed number.
std::unique_ptr<TSOAPCommand> BuildContentCheckCommand(const std::vector<TKivoSignatureList>& lists,
                                                       int32_t signatureVersion);
// Upload#uploadContent with the anonymized text. Throws EAnonymizeLimit.
std::unique_ptr<TSOAPCommand> BuildUploadContentCommand(const std::vector<std::string>& lines);
// Time#getTime.
std::unique_ptr<TSOAPCommand> BuildGetTimeCommand();
// The SOAPAction header's value: "Service#method" in double quotes.
std::string SoapActionOf(const TSOAPCommand& command);

// Fills `categories` (one list per message, matched by position) from the
// answer; kKivoSuccess, or kKivoInvalidResponse for an answer without the
// expected shape (what was filled before the fault stays). An answer that
// was cut short (`cut`) must hold an item for every message.
int ReadContentCheckAnswer(const TSOAPResponse& response, size_t messages,
                           std::vector<std::vector<int32_t>>& categories, bool cut = false);

// The readable part of an XML answer cut off after its first bytes: up to
// its last whole tag, without the array item (a child of an element with an
// arrayType attribute) that was not received whole, and with the elements
// still open closed. The text as it stands when it cannot be read that far.
std::string ReadableCutAnswer(std::string_view cut);

}  // namespace quorvane
