// printf-style formatting of message texts. The texts come from message
// tables, which may come from a language resource, so the format is data:
// it is parsed here and never handed to the C formatter as it stands. Each
// conversion (%d, %i, %u, %x, %X, %s with flags "-+ #0", width and
// precision, and %%) takes the next argument; a conversion whose argument is
// missing or of the other kind (text for %d, a number for %s) stays in the
// result as written, so a wrong table or a wrong call shows, but never
// crashes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

class FormatArg {
public:
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T number) : isNumber_(true), number_(static_cast<std::int64_t>(number))
    {
    }
    FormatArg(const char* text) : text_(text ? text : "") {}
    FormatArg(std::string text) : text_(std::move(text)) {}
    FormatArg(std::string_view text) : text_(text) {}

    bool IsNumber() const noexcept { return isNumber_; }
    std::int64_t Number() const noexcept { return number_; }
    const std::string& Text() const noexcept { return text_; }

private:
    bool isNumber_ = false;
    std::int64_t number_ = 0;
    std::string text_;
};

std::string FormatMessageText(std::string_view format, std::initializer_list<FormatArg> args);
std::string FormatMessageText(std::string_view format, const FormatArg* args, std::size_t count);
