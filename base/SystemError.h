// The system's own words for an error number, as the component's messages,
// the setup's and the private folder's problems end with them.
#pragma once

#include <cstdint>
#include <string>

// The system's text for an error number, without the line end and final
// full stop Windows puts there; empty when the system has none.
std::string SystemErrorText(std::uint32_t error);
