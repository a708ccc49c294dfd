// The archive component's messages. Every text the component shows or puts
// into an exception is addressed by a message number and comes from a
// language table, when one is selected, else from the built-in English
// table, else it is "Resource missing for <number>". Texts are 8-bit, in
// the system's ANSI code page, like every string of the component.
//
// One message state per process (the built-in table, decoded on first use,
// and the selected language table); the functions are safe to call from any
// thread and never throw.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages/message_format.h"
#include "core/messages/string_table.h"

// The text of a message number; never empty.
std::string ZipLoadStr(int id);

// ZipLoadStr(id) used as a format for the arguments (see message_format.h:
// %s takes text, %d and its relatives numbers; a conversion without a
// fitting argument stays as written).
std::string ZipFmtLoadStr(int id, std::initializer_list<FormatArg> args);
std::string ZipFmtLoadStr(int id, const std::vector<FormatArg>& args);

// A message of a table image converted to the ANSI code page; empty when
// the table lacks it or is damaged.
std::string FindInTable(const TableImage& table, int id);

// Selects the language table for `lang`: a name ("VN", "  vn"), a language
// number (1066), a primary language (42) or "*" for the user's default
// locale, looked up in the language resource (RCDATA 11610 of this module,
// or of the main program when this module is a library without one).
// Returns the selected table's name; empty when the built-in table serves,
// which includes "US", 1033, no resource, no match and a damaged record.
std::string SetZipLanguage(std::string_view lang);

// index 0: the selected language (name and number), "US: default" and 1033
// when none. index > 0: the index-th record of the language resource, "><"
// when there is none. info 0 gives the name; info -1 the number as "0x" and
// four hexadecimal digits; other values are locale information kinds
// (LOCALE_S...) asked of the system for that language.
std::string GetZipLanguage(int index, int info);
