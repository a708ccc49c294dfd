// The archive component's own exceptions. An EZipPilot carries a message
// number besides its text, and whether a dialog may show it; the component
// catches them at the edge of each operation and reports them as errors
// (Zpcore.h), so they never reach the component's caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/SystemError.h" // the system's words, with which a message may end
#include "core/base/Exception.h"
#include "core/messages/message_format.h"

class EZipPilot : public Exception {
public:
    // A text of its own: message 11049 ("Unknown Error") stands for it.
    explicit EZipPilot(const std::string& text);
    EZipPilot(const std::string& text, bool display);
    EZipPilot(std::int32_t id, bool display);
    // The message text of id formatted with the argument(s).
    EZipPilot(std::int32_t id, std::int32_t value);
    EZipPilot(std::int32_t id, const std::string& text);
    EZipPilot(std::int32_t id, const std::string& text1, const std::string& text2);
    EZipPilot(std::int32_t id, const std::vector<FormatArg>& args);
    // Message id formatted with text, followed by "  <%X : %s>" with the
    // system error and the system's text for it when systemError is above 0.
    EZipPilot(std::int32_t id, const std::string& text, std::int32_t systemError);

    // A literal would otherwise pick the bool overloads (a pointer converts
    // to bool before it converts to std::string).
    explicit EZipPilot(const char* text) : EZipPilot(std::string(text)) {}
    EZipPilot(const char* text, bool display) : EZipPilot(std::string(text), display) {}
    EZipPilot(std::int32_t id, const char* text) : EZipPilot(id, std::string(text)) {}

    std::int32_t Id() const noexcept { return id_; }
    bool Display() const noexcept { return display_; }

    // Used when the component adds detail to an error on its way out.
    void SetMessage(const std::string& text) { Exception::operator=(Exception(text)); }

private:
    std::int32_t id_;
    bool display_;
};

// The user (or a handler) cancelled: reported, never shown in a dialog.
class EZipAbort : public EZipPilot {
public:
    EZipAbort();
};
