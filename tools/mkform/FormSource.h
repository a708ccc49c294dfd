// The readable source of a form description:
//
//   # comment
//   form uUpd: TuUpd {
//       Caption = "Setup ..."          text, UTF-8, escapes \" \\ \n \t
//       ClientWidth = 467              integer
//       Color = 15595768               colour as a number (0x00bbggrr) ...
//       Font.Color = Blue              ... or by name (Blue, SystemWindow, ...)
//       Position = ScreenCenter        identifier
//       BorderIcons = []               set of identifiers
//       OnCreate = FormCreate          event handler of the form
//       Panel2: TPanel {               a control and its properties
//           Image2: TImage {
//               Picture = file("logo.png")   the bytes of a file
//           }
//       }
//       component ZipPilot1: TZipPilot { ... }   a non-visual component
//   }
//
// Properties are checked against the toolkit's table (core/form/FormDescription.h)
// so a misspelt name or a wrong value fails the build, not the program.
#pragma once

#include <string>
#include <vector>

#include "core/form/FormDescription.h"

// Reads a source text; files named by file("...") are looked for in the
// search folders in order. Throws EFormError with "name:line:column: ...".
form::Object ParseFormSource(const std::string& text, const std::string& sourceName,
                             const std::vector<std::string>& searchDirs);
