// printf-style formatting into a std::string, for the system's own message
// texts ("Resource %s not found"). The format strings are always literals of
// the program, never data, so the compiler checks every argument.
#pragma once

#include <string>

#if defined(__clang__)
#define ZP_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#elif defined(__GNUC__)
// gnu_printf: MinGW's C++ runtime formats as the C standard says, not as
// the Microsoft printf that plain "printf" would check against.
#define ZP_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define ZP_PRINTF_FORMAT(fmt, first)
#endif

std::string Format(const char* format, ...) ZP_PRINTF_FORMAT(1, 2);
