/*
 * Ties each machine-readable code to its two statuses and its two texts, as constants fixed at
 * compile time. Code that knows its failure takes the entry from errors by name; code that holds
 * just the text of a code calls errorCode(), which returns a pointer to that same entry or null. A
 * new entry must also be added to the array in session/error_codes.cpp, since both functions see
 * only what is listed there.
 */
#pragma once
// Every failure's code, in one table for every front end: the stable code that programs
// read (the API's error, zq-ctl's JSON form, MQTT), the HTTP status the API answers it
// with, the exit status zq-ctl ends with, and the message in Chinese and English
// (%1, %2 ... filled in by whoever tells it). A code is spelt one way everywhere, in
// lower case with underscores, and never changes once published.
#include <QStringView>
#include <span>

#include "platform/bilingual_text.h"

namespace zq::session {

// zq-ctl's exit statuses.
enum ExitStatus : int {
  // The held_ notes at the end of the table carry this too, so a script that tests for 0 counts a
  // value held at a bound as success.
  kExitDone = 0,
  // Every 422 entry ends with this status.
  kExitRefused = 1,   // an invalid file or value, or the processor refused
  kExitUsage = 2,     // the command line is wrong
  // Every 401 and 403 entry ends with this status, as do the 404 entries other than
  // unknown_setting.
  kExitPort = 3,      // the port is missing, in use or not permitted; the hub refuses
  // The 409 and 5xx entries end with this too, so it can also mean that a hub did answer but the
  // request was not carried out.
  kExitNoAnswer = 4,  // the processor did not answer, or the link was lost
  // 128 + 2, the status a shell reports for a program ended by SIGINT.
  kExitInterrupted = 130,
};

// The entries fill this by position: code, HTTP status, exit status, then the Chinese and the
// English text. A field added or moved here shifts the meaning of every entry below.
struct ErrorCode {
  // Plain ASCII, as errorCode() compares it as Latin-1.
  const char* code;
  int httpStatus;  // 0: never the API's answer
  int exitStatus;
  platform::BilingualText message;
};

// The entry of `code`; nothing for a code of no one's.
const ErrorCode* errorCode(QStringView code);
// The span covers a constant array that lasts as long as the program. Its pointers are never null
// and follow the order of the declarations below.
std::span<const ErrorCode* const> errorCodes();

namespace errors {
// The API's, which zq-ctl gives through a hub too.
inline constexpr ErrorCode kNotFound{
    "not_found", 404, kExitPort, {"没有这个地址。", "There is no such path."}};
inline constexpr ErrorCode kUnknownDevice{
    "unknown_device", 404, kExitPort, {"没有这个设备：%1。", "There is no device \"%1\"."}};
// A 404 like its neighbours, yet it ends zq-ctl with 2 and not 3: the command line named something
// that does not exist.
inline constexpr ErrorCode kUnknownSetting{
    "unknown_setting", 404, kExitUsage, {"没有这个设置：%1。", "There is no setting \"%1\"."}};
inline constexpr ErrorCode kUnknownPreset{
    "unknown_preset", 404, kExitPort, {"没有这个预设：%1。", "There is no preset \"%1\"."}};
inline constexpr ErrorCode kMethodNotAllowed{
    "method_not_allowed",
    405,
    kExitNoAnswer,
    {"此地址不支持该方法。", "This path does not take that method."}};
// Shares 401 with bad_token: this one asks for a token, the other turns down the one given. Only
// the code tells a program which it was.
inline constexpr ErrorCode kUnauthorized{
    "unauthorized",
    401,
    kExitPort,
    {"需要令牌（Authorization: Bearer …）。", "A token is needed (Authorization: Bearer …)."}};
inline constexpr ErrorCode kBadToken{
    "bad_token", 401, kExitPort, {"令牌无效。", "The token is not valid."}};
inline constexpr ErrorCode kForbidden{
    "forbidden", 403, kExitPort, {"此令牌不允许这样做。", "This token does not allow that."}};
inline constexpr ErrorCode kHostForbidden{
    "host_forbidden",
    403,
    kExitPort,
    {"不接受发往 %1 的请求（请用 IP 地址或已配置的名称）。",
     "Requests to %1 are not accepted (use an IP address or a configured name)."}};
inline constexpr ErrorCode kOriginForbidden{
    "origin_forbidden",
    403,
    kExitPort,
    {"不允许来自 %1 的网页访问。", "Web pages from %1 are not allowed in."}};
inline constexpr ErrorCode kInvalidBody{
    "invalid_body", 400, kExitRefused, {"请求内容无效：%1", "The request's body is not valid: %1"}};
// Here %2 is the refused value itself, while in value_out_of_range below it is the values that
// would be accepted.
inline constexpr ErrorCode kInvalidValue{
    "invalid_value", 422, kExitRefused, {"%1 的值无效：%2", "Not a value of %1: %2"}};
inline constexpr ErrorCode kValueOutOfRange{
    "value_out_of_range",
    422,
    kExitRefused,
    {"%1 的值超出范围，可用的值：%2。", "The value is out of range for %1; it takes %2."}};
inline constexpr ErrorCode kAboveLimit{
    "above_limit",
    422,
    kExitRefused,
    {"%1 不能高于其上限 %2。", "%1 cannot be above its limit, %2."}};
// %1 is what is missing and %2 the model, though both texts name the model first. The numbers, not
// the places in the sentence, decide which argument goes where.
inline constexpr ErrorCode kNotOnModel{
    "not_on_model", 422, kExitRefused, {"%2 型号没有 %1。", "The %2 has no %1."}};
inline constexpr ErrorCode kNotSendable{
    "not_sendable",
    422,
    kExitRefused,
    {"面板不能为该设置发送此值。", "The panel cannot send that value for the setting."}};
inline constexpr ErrorCode kInvalidPreset{
    "invalid_preset", 422, kExitRefused, {"预设文件无效：%1", "The preset file is not valid: %1"}};
inline constexpr ErrorCode kInvalidName{
    "invalid_name",
    422,
    kExitRefused,
    {"名称无效：%1（字母、数字、-、_，最多 64 个）",
     "Not a valid name: %1 (letters, digits, '-', '_', at most 64)"}};
inline constexpr ErrorCode kDeviceOffline{
    "device_offline", 409, kExitNoAnswer, {"设备已脱机。", "The device is offline."}};
inline constexpr ErrorCode kMuteUnknown{
    "mute_unknown",
    409,
    kExitNoAnswer,
    {"设备尚未报告静音状态。", "The device has not yet told whether it is muted."}};
// %2 is the value that went out instead. If 10 is asked for and 12 follows before anything is
// sent, the caller who asked for 10 gets this with 12 as %2.
inline constexpr ErrorCode kReplaced{
    "replaced",
    409,
    kExitNoAnswer,
    {"%1 的这次更改在发送之前已被之后的更改取代（发送的是 %2）。",
     "A later change of %1 took this one's place before it was sent (%2 was sent)."}};
inline constexpr ErrorCode kDeviceBusy{
    "device_busy",
    503,
    kExitNoAnswer,
    {"设备正在接收或报告全部设置，请稍后再试。",
     "The device is busy with a download or a report; try again shortly."}};
inline constexpr ErrorCode kHubBusy{"hub_busy",
                                    503,
                                    kExitNoAnswer,
                                    {"集线器正忙于其他连接，请稍后再试。",
                                     "The hub is busy with other connections; try again shortly."}};
inline constexpr ErrorCode kNotAcknowledged{
    "not_acknowledged",
    504,
    kExitNoAnswer,
    {"设备没有确认该命令。", "The device did not acknowledge the command."}};
inline constexpr ErrorCode kUpgradeRequired{
    "upgrade_required",
    426,
    kExitNoAnswer,
    {"此地址只接受 WebSocket 连接。", "Only a WebSocket upgrade is served here."}};
// The connection's own refusals, before a request is read whole (in English: the
// caller's language is not known yet).
inline constexpr ErrorCode kBadRequest{
    "bad_request", 400, kExitNoAnswer, {"请求无法读取：%1", "The request cannot be read: %1"}};
inline constexpr ErrorCode kLengthRequired{
    "length_required",
    411,
    kExitNoAnswer,
    {"请求内容须附 Content-Length。", "Send the body with a Content-Length."}};
// %1 is the limit in bytes, not the size that was received.
inline constexpr ErrorCode kHeadersTooLarge{
    "headers_too_large",
    431,
    kExitNoAnswer,
    {"请求头超过 %1 字节。", "The request's headers exceed %1 bytes."}};
inline constexpr ErrorCode kBodyTooLarge{
    "body_too_large", 413, kExitNoAnswer, {"请求内容过大。", "The request's body is too large."}};
inline constexpr ErrorCode kCannotSave{
    "cannot_save", 500, kExitNoAnswer, {"无法保存：%1", "Cannot save: %1"}};
// zq-ctl's own (its messages are the command line's); the last three are notes.
inline constexpr ErrorCode kUsage{
    "usage", 0, kExitUsage, {"命令行有误", "the command line is wrong"}};
inline constexpr ErrorCode kUnknownCommand{"unknown_command",
                                           0,
                                           kExitUsage,
                                           {"未知命令 %1（zq-ctl help 列出全部命令）",
                                            "unknown command %1 (zq-ctl help lists the commands)"}};
inline constexpr ErrorCode kUnknownOption{"unknown_option",
                                          0,
                                          kExitUsage,
                                          {"未知选项 %1（zq-ctl --help 列出全部选项）",
                                           "unknown option %1 (zq-ctl --help lists the options)"}};
// The model names are part of both texts, so a further model has to be added in each language
// here.
inline constexpr ErrorCode kUnknownModel{
    "unknown_model",
    0,
    kExitUsage,
    {"未知型号 %1：型号为 zq-4 和 zq-5100", "unknown model %1: the models are zq-4 and zq-5100"}};
// The range 1 .. 16 is written into the text here and again in no_usable_port; a change of the
// port range has to reach both.
inline constexpr ErrorCode kNotAPort{"not_a_port",
                                     0,
                                     kExitUsage,
                                     {"%1 既不是端口号 1 .. 16，也不是设备路径",
                                      "%1 is neither a port number 1 .. 16 nor a device path"}};
// Holds no words of its own, so the reason passed as %2 must already be in the reader's language.
inline constexpr ErrorCode kBadAddress{"bad_address", 0, kExitUsage, {"%1：%2", "%1: %2"}};
// %1 stands twice and one argument fills both places: gain, 99 and 0 .. 50 give "gain=99 is
// refused: gain takes 0 .. 50".
inline constexpr ErrorCode kValueRefused{
    "value_refused",
    0,
    kExitRefused,
    {"%1=%2 被拒绝：%1 的取值为 %3", "%1=%2 is refused: %1 takes %3"}};
inline constexpr ErrorCode kNoSuchMode{
    "no_such_mode",
    0,
    kExitRefused,
    {"效果模式 %1 不存在：模式为 1 到 5", "effect mode %1 does not exist: the modes are 1 to 5"}};
inline constexpr ErrorCode kProcessorRefused{
    "processor_refused", 0, kExitRefused, {"处理器拒绝了 %1", "the processor refused %1"}};
inline constexpr ErrorCode kNotAFile{
    "not_a_file", 0, kExitRefused, {"%1：不是普通文件", "%1: not a regular file"}};
inline constexpr ErrorCode kCannotRead{
    "cannot_read", 0, kExitRefused, {"%1：无法读取：%2", "%1: cannot be read: %2"}};
// Takes the file and then the reason, whereas cannot_save has room for the reason alone; the two
// need different arguments.
inline constexpr ErrorCode kCannotWrite{
    "cannot_write", 0, kExitRefused, {"无法写入 %1：%2", "%1 cannot be written: %2"}};
inline constexpr ErrorCode kNoUsablePort{
    "no_usable_port",
    0,
    kExitPort,
    {"COM 1 .. COM 16 中没有可用的串口（zq-ctl ports 说明原因）",
     "no usable serial port among COM 1 .. COM 16 (zq-ctl ports says why)"}};
// This entry and the next four, up to port_error, describe a port without naming it, so whoever
// shows one must say which port is meant.
inline constexpr ErrorCode kPortMissing{
    "port_missing", 0, kExitPort, {"没有此设备", "no such device"}};
inline constexpr ErrorCode kPortNoDevice{
    "port_no_device",
    0,
    kExitPort,
    {"无设备（ZQ_PANEL_PORTS 未指定）", "no device (ZQ_PANEL_PORTS leaves it free)"}};
inline constexpr ErrorCode kPortInUse{
    "port_in_use", 0, kExitPort, {"正被其他程序使用", "in use by another program"}};
// $USER is left as it stands for the user's shell to expand; this message has no %1 to fill in.
inline constexpr ErrorCode kPortDenied{
    "port_denied",
    0,
    kExitPort,
    {"权限不足：请加入 dialout 组（sudo adduser $USER dialout）后重新登录",
     "permission denied: join the group dialout (sudo adduser $USER dialout) and log in again"}};
inline constexpr ErrorCode kPortError{
    "port_error", 0, kExitPort, {"无法打开：%1", "cannot be opened: %1"}};
inline constexpr ErrorCode kTokenFileReadable{
    "token_file_readable",
    0,
    kExitPort,
    {"令牌文件 %1 所有用户都能读取：请先 chmod o-r",
     "the token file %1 can be read by every user: chmod o-r it first"}};
inline constexpr ErrorCode kLinkLost{
    "link_lost",
    0,
    kExitNoAnswer,
    {"与 %1 上处理器的连接已断开", "the link to the processor on %1 was lost"}};
// %1 is the port and %2 the model to try next, not the one just tried.
inline constexpr ErrorCode kOtherModel{
    "other_model",
    0,
    kExitNoAnswer,
    {"%1 上的处理器确认了连接，却没有发来设置报告：也许它是另一型号（请加 --model %2）",
     "the processor on %1 acknowledged the connect but sent no report: perhaps it is the other "
     "model (give --model %2)"}};
// Ends with 4 where port_missing ends with 3, which lets a script tell a port that went away from
// one that was not there.
inline constexpr ErrorCode kPortVanished{
    "port_vanished", 0, kExitNoAnswer, {"端口 %1 已消失", "the port %1 vanished"}};
inline constexpr ErrorCode kReportEndless{
    "report_endless",
    0,
    kExitNoAnswer,
    {"%1 上处理器的报告没有结束", "the processor's report on %1 does not end"}};
inline constexpr ErrorCode kReportLacks{
    "report_lacks", 0, kExitNoAnswer, {"处理器的报告缺少 %1", "the processor's report lacks %1"}};
inline constexpr ErrorCode kHubError{
    "hub_error", 0, kExitNoAnswer, {"zq-hub 的错误：%1", "an error of zq-hub: %1"}};
// The text says that the processor has been told, so this entry fits only once that message has
// gone out.
inline constexpr ErrorCode kInterrupted{
    "interrupted",
    0,
    kExitInterrupted,
    {"已中断；已通知处理器 zq-ctl 脱机",
     "interrupted; the processor was told that zq-ctl goes offline"}};
inline constexpr ErrorCode kHeldAtTop{
    "held_at_top",
    0,
    kExitDone,
    {"%1：保持在 %2，即其范围的上限", "%1: held at %2, the top of its range"}};
inline constexpr ErrorCode kHeldAtBottom{
    "held_at_bottom",
    0,
    kExitDone,
    {"%1：保持在 %2，即其范围的下限", "%1: held at %2, the bottom of its range"}};
// %2 is both the value held and the value of the limiting setting %3: volume, 80 and limit give
// "volume: held at 80 by limit=80". The Chinese text uses %3 before %2, so the arguments must go
// by number.
inline constexpr ErrorCode kHeldAtLimit{
    "held_at_limit", 0, kExitDone, {"%1：因 %3=%2 保持在 %2", "%1: held at %2 by %3=%2"}};
}  // namespace errors

}  // namespace zq::session
