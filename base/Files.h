// Small questions about files by their ANSI path, asked the same way
// wherever the setup, the component or the loader need them.
#pragma once

#include <string>

// A plain file (not a folder) stands under path; a link counts as what it
// leads to, as the system's attribute query answers.
bool FileExists(const std::string& path);
