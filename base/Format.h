// printf-style formatting into a std::string, for the system's own message
// texts ("Resource %s not found"). The format strings are always literals of
// the program, never data, so the compiler checks every argument.
#pragma once

#include <string>

#if defined(__GNUC__)
#define ZP_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define ZP_PRINTF_FORMAT(fmt, first)
#endif

std::string Format(const char* format, ...) ZP_PRINTF_FORMAT(1, 2);
