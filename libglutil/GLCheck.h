#pragma once

#include <string>

// Empties the GL error queue and returns one line per queued error,
// "glError in file <file> @ line <line>: <GLU description> (0x<code>)\n"; empty when none was queued.
std::string checkGLError(const char* file, int line);

// Throws std::runtime_error with the text of checkGLError when it is not empty.
void throwOnGLError(const char* file, int line);

// Checks the GL error queue at the call site and throws what it finds.
#define THROW_ON_GL_ERROR() throwOnGLError(__FILE__, __LINE__)

// The GL version of the current context as two digits: 21 for "2.1...", 45 for "4.5...".
// The version string is read on the first call and the number kept for the life of the process.
int glVersionNumber();

// The number glVersionNumber derives from a GL_VERSION string: the characters at positions 0 and 2
// converted with std::stoi (so "10.0" gives 1). Throws std::invalid_argument or std::out_of_range.
int glVersionNumberFromString(const std::string& version);
