/*
 * Lists the address of each entry in the header's table, so that a code held as text can be looked
 * up and the table walked from end to end. An entry missing from the list still works by name but
 * is neither found nor listed.
 */
#include "session/error_codes.h"

namespace zq::session {
namespace {

using namespace errors;
// Inline constexpr entries are one object program-wide, so these pointers equal addresses taken in
// other source files.
constexpr const ErrorCode* kAll[] = {
    &kNotFound,     &kUnknownDevice,  &kUnknownSetting,  &kUnknownPreset,     &kMethodNotAllowed,
    &kUnauthorized, &kBadToken,       &kForbidden,       &kHostForbidden,     &kOriginForbidden,
    &kInvalidBody,  &kInvalidValue,   &kValueOutOfRange, &kAboveLimit,        &kNotOnModel,
    &kNotSendable,  &kInvalidPreset,  &kInvalidName,     &kDeviceOffline,     &kMuteUnknown,
    &kReplaced,     &kDeviceBusy,     &kHubBusy,         &kNotAcknowledged,   &kUpgradeRequired,
    &kBadRequest,   &kLengthRequired, &kHeadersTooLarge, &kBodyTooLarge,      &kCannotSave,
    &kUsage,        &kUnknownCommand, &kUnknownOption,   &kUnknownModel,      &kNotAPort,
    &kBadAddress,   &kValueRefused,   &kNoSuchMode,      &kProcessorRefused,  &kNotAFile,
    &kCannotRead,   &kCannotWrite,    &kNoUsablePort,    &kPortMissing,       &kPortNoDevice,
    &kPortInUse,    &kPortDenied,     &kPortError,       &kTokenFileReadable, &kLinkLost,
    &kOtherModel,   &kPortVanished,   &kReportEndless,   &kReportLacks,       &kHubError,
    &kInterrupted,  &kHeldAtTop,      &kHeldAtBottom,    &kHeldAtLimit,
};

}  // namespace

const ErrorCode* errorCode(QStringView code) {
  // Exact and case-sensitive: "Usage" or an empty code matches nothing and falls through to
  // nullptr.
  for (const ErrorCode* e : kAll)
    if (code == QLatin1String(e->code)) return e;
  return nullptr;
}

std::span<const ErrorCode* const> errorCodes() { return kAll; }

}  // namespace zq::session
