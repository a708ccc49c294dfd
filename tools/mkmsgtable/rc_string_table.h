// Reads the string tables of a resource script, the subset our message
// tables use: comments, "#pragma code_page(65001)" (the file is read as
// UTF-8 either way), one LANGUAGE statement, and STRINGTABLE blocks of
// "number, "text"" lines with the escapes \n \r \t \\ \" and "".
// A line comment after an entry that starts with a name of the form
// kMsgSomething names the message for the code (mkmsgtable --ids).
// Anything else is an error naming the line, so that a table this reader
// misunderstands never reaches the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/messages/res_image.h"

struct RcStringTable {
    std::uint16_t language = 0;
    MessageTexts messages;
    // Message number to the name the code uses for it.
    std::map<std::uint32_t, std::string> names;
};

// Throws std::runtime_error "<file>:<line>: <what>" on anything unexpected.
RcStringTable ParseRcStringTable(const std::string& text, const std::string& fileName);
