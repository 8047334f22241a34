// Asking for a password at the terminal, without echo.
#pragma once

#include <string>

namespace unpack_tool {

struct TypedPassword {
    bool terminal = false;  // false: there is no terminal to ask at
    bool ended = false;     // the input ended (Ctrl-D) before Enter
    std::string text;       // what was typed before Enter, as the terminal sent it
};

// Prints the prompt on the controlling terminal and reads one line with
// echo off; echo comes back afterwards, also when an interrupt ends the
// tool while it waits.
TypedPassword ask_password(const std::string& prompt);

}  // namespace unpack_tool
