#pragma once

#include "CommandLineHelp.h"

#include <string>
#include <string_view>

// The manual page (roff, man macros, section 1) written from the same table as --help.
std::string manPage(const CommandLineUsage& usage, std::string_view version);
