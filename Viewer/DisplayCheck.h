#pragma once

#include <optional>
#include <string>

// Why the X display cannot be opened ("cannot open display ':7'"), asked before the toolkit starts,
// which would abort the process instead. Nothing when it opens, or when the toolkit is told to use
// another platform (QT_QPA_PLATFORM), whose failure the toolkit reports itself.
std::optional<std::string> displayProblem();
