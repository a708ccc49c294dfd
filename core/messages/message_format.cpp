/*
 * Formats message texts. Each '%' is parsed into a Conversion, and a fresh conversion is rebuilt
 * from the parsed fields alone before one argument at a time goes to snprintf. Arguments are taken
 * in order, and a conversion that gets an argument uses it up even when the two do not suit each
 * other, so later conversions still line up with their arguments. Text that does not parse is
 * copied and never formatted.
 */
#include "core/messages/message_format.h"

#include <cstdio>
#include <vector>

namespace {

// Wider fields than this are taken for damage, not layout.
constexpr unsigned kMaxField = 1024;

// Fields parsed from one conversion; kind and length are set even when the kind is unknown.
struct Conversion {
    std::string flags;
    unsigned width = 0;
    bool hasPrecision = false;
    unsigned precision = 0;
    char kind = 0;
    std::size_t length = 0; // of the whole conversion text, '%' included
};

// Parses the conversion starting at format[0] == '%'. False when it is not
// one this formatter knows.
bool ParseConversion(std::string_view format, Conversion& c)
{
    std::size_t i = 1;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
        c.flags += format[i++];
    auto number = [&](unsigned& value) {
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(format[i++] - '0');
            // Also keeps the value from overflowing. "%5000d" fails, so only its '%' is copied,
            // and "5000d" then follows as plain text.
            if (value > kMaxField)
                return false;
        }
        return true;
    };
    if (!number(c.width))
        return false;
    if (i < format.size() && format[i] == '.') {
        ++i;
        c.hasPrecision = true;
        if (!number(c.precision))
            return false;
    }
    if (i >= format.size())
        return false;
    c.kind = format[i++];
    c.length = i;
    return std::string_view("diuxXs").find(c.kind) != std::string_view::npos;
}

// The conversion as the C formatter gets it: only flags that have a defined
// meaning for its kind are kept.
std::string Spec(const Conversion& c, const char* lengthModifier)
{
    // Example: "%+#5x" has its '+' dropped and becomes "%#5llx", and "%05s" loses its '0'.
    const std::string_view allowed = c.kind == 's' ? "-" : (c.kind == 'd' || c.kind == 'i') ? "-+ 0" : "-#0";
    std::string spec = "%";
    for (char f : c.flags) {
        if (allowed.find(f) != std::string_view::npos)
            spec += f;
    }
    if (c.width != 0)
        spec += std::to_string(c.width);
    if (c.hasPrecision)
        spec += "." + std::to_string(c.precision);
    spec += lengthModifier;
    spec += c.kind;
    return spec;
}

template <class Value>
void AppendFormatted(std::string& out, const std::string& spec, Value value)
{
    // The first call only measures the output. A result of 0 (empty output) or a negative one
    // (error) appends nothing.
    const int needed = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (needed <= 0)
        return;
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    std::snprintf(buffer.data(), buffer.size(), spec.c_str(), value);
    out.append(buffer.data(), static_cast<std::size_t>(needed));
}

// Formats one argument; false when it does not suit the conversion.
bool AppendConversion(std::string& out, const Conversion& c, const FormatArg& arg)
{
    if (c.kind == 's') {
        if (arg.IsNumber())
            return false;
        AppendFormatted(out, Spec(c, ""), arg.Text().c_str());
        return true;
    }
    if (!arg.IsNumber())
        return false;
    if (c.kind == 'd' || c.kind == 'i') {
        // Every number is held as 64-bit, so it is passed as long long with an "ll" modifier.
        AppendFormatted(out, Spec(c, "ll"), static_cast<long long>(arg.Number()));
    } else {
        // A negative 32-bit number reads as its 32-bit pattern, as the
        // numbers the component passes are 32-bit.
        const std::int64_t n = arg.Number();
        // Example: -1 gives 0xFFFFFFFF, so %x prints "ffffffff" and not sixteen f's. Values below
        // INT32_MIN keep their 64-bit pattern.
        const unsigned long long bits =
            (n < 0 && n >= INT32_MIN) ? static_cast<std::uint32_t>(n) : static_cast<unsigned long long>(n);
        AppendFormatted(out, Spec(c, "ll"), bits);
    }
    return true;
}

} // namespace

std::string FormatMessageText(std::string_view format, const FormatArg* args, std::size_t count)
{
    std::string out;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        const std::string_view rest = format.substr(percent);
        // "%%" needs no argument and yields one '%'.
        if (rest.size() >= 2 && rest[1] == '%') {
            out += '%';
            i = percent + 2;
            continue;
        }
        Conversion c;
        if (!ParseConversion(rest, c)) {
            // An unknown conversion takes no argument; only '%' is copied, and the text after it
            // is scanned again as ordinary text. A trailing lone '%' also ends up here.
            out += '%';
            i = percent + 1;
            continue;
        }
        // Example: "%s %d" with the numbers 5 and 7. %s takes 5, which does not suit and is kept
        // as "%s"; %d takes 7. The result is "%s 7".
        const bool done = next < count && AppendConversion(out, c, args[next]);
        if (next < count)
            ++next;
        if (!done)
            out.append(rest.substr(0, c.length));
        i = percent + c.length;
    }
    return out;
}

std::string FormatMessageText(std::string_view format, std::initializer_list<FormatArg> args)
{
    return FormatMessageText(format, args.begin(), args.size());
}
