#pragma once

// Every key and mouse action the viewer has, in one table read by --help, the manual page, the
// in-program help box and the README's table (a test keeps that one equal). Plain C++ without Qt.

#include <string>
#include <string_view>
#include <vector>

struct KeyBinding {
    enum class Input { key, mouse };
    Input input;
    std::vector<std::string_view> keys; // "+", "Ctrl+O", "left drag": each a way to do it
    std::string_view action;            // one sentence
};

const std::vector<KeyBinding>& keyBindings();

// The keys joined for plain text: "q, Escape, Ctrl+Q, Ctrl+W".
std::string joinedKeys(const KeyBinding& binding);

// The README's table of the bindings, in Markdown (keys in code spans).
std::string keyBindingsMarkdown();
