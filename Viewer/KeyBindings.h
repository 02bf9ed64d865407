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
    // When each key is a command of its own (zoom in, zoom out), their short names, one per key ("1 to 7"
    // counting as seven); empty when the keys are ways to give one command.
    std::vector<std::string_view> commands = {};
};

// The key events of a binding's commands, for the context menu: for each command its name and the key
// that gives it ("1 to 7" becomes 1, 2, ...). One command, named by the binding's sentence, when the keys
// are ways to give one command.
struct KeyCommand {
    std::string_view name;
    std::string key;
};
std::vector<KeyCommand> keyCommands(const KeyBinding& binding);

const std::vector<KeyBinding>& keyBindings();

// The keys joined for plain text: "q, Escape, Ctrl+Q, Ctrl+W".
std::string joinedKeys(const KeyBinding& binding);

// The README's table of the bindings, in Markdown (keys in code spans).
std::string keyBindingsMarkdown();
