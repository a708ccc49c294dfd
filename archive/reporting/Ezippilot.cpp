/*
 * Builds the component's exceptions: each numbered constructor turns a message number and its
 * arguments into the exception text through the message tables, and records the number and whether
 * a dialog may show it. Constructors given only text keep that text as it is.
 */
#include "archive/reporting/Ezippilot.h"

#include <windows.h>

#include "core/base/Format.h"
#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"

EZipPilot::EZipPilot(const std::string& text) : Exception(text), id_(kMsgUnknownError), display_(true) {}

// With a display flag, a given text carries id 0 rather than the unknown-error number the
// one-argument form uses.
EZipPilot::EZipPilot(const std::string& text, bool display) : Exception(text), id_(0), display_(display) {}

EZipPilot::EZipPilot(std::int32_t id, bool display) : Exception(ZipLoadStr(id)), id_(id), display_(display) {}

EZipPilot::EZipPilot(std::int32_t id, std::int32_t value)
    : Exception(ZipFmtLoadStr(id, {value})), id_(id), display_(true)
{
}

EZipPilot::EZipPilot(std::int32_t id, const std::string& text)
    : Exception(ZipFmtLoadStr(id, {text})), id_(id), display_(true)
{
}

EZipPilot::EZipPilot(std::int32_t id, const std::string& text1, const std::string& text2)
    : Exception(ZipFmtLoadStr(id, {text1, text2})), id_(id), display_(true)
{
}

EZipPilot::EZipPilot(std::int32_t id, const std::vector<FormatArg>& args)
    : Exception(ZipFmtLoadStr(id, args)), id_(id), display_(true)
{
}

// For example, systemError 32 appends "  <20 : " plus the system's words for it; 0 or a negative
// value appends nothing.
EZipPilot::EZipPilot(std::int32_t id, const std::string& text, std::int32_t systemError)
    : Exception(ZipFmtLoadStr(id, {text}) +
                (systemError > 0 ? Format("  <%X : %s>", static_cast<unsigned>(systemError),
                                          SystemErrorText(static_cast<std::uint32_t>(systemError)).c_str())
                                 : std::string())),
      id_(id), display_(true)
{
}

// Display false keeps ShowExceptionError from opening a dialog, while OnMessage still receives the
// cancel.
EZipAbort::EZipAbort() : EZipPilot(kMsgUserCanceled, false) {}
