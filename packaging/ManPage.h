#pragma once

#include "CommandLineHelp.h"

#include <string>
#include <string_view>

// The manual page (roff, man macros, section 1) written from the same tables as --help; `date` is the
// page's date as it shows in the footer ("2026-12-15").
std::string manPage(const CommandLineUsage& usage, std::string_view version, std::string_view date);
