// The password prompt on the controlling terminal (/dev/tty), so that it
// works whatever standard input is.
#include "unpack/terminal_password.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "host/files.h"
#include "unpack/interrupts.h"

namespace unpack_tool {
namespace {

constexpr std::size_t longest_line = 1024;

}  // namespace

TypedPassword ask_password(const std::string& prompt) {
    TypedPassword typed;
    host::UniqueFd opened = host::open_terminal();
    if (!opened) return typed;
    const int terminal = opened.get();
    termios saved;
    if (::tcgetattr(terminal, &saved) != 0) return typed;
    typed.terminal = true;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ICANON | ECHONL;  // line editing stays; Enter still moves to the next line
    restore_on_interrupt(terminal, saved);
    ::tcsetattr(terminal, TCSAFLUSH, &quiet);
    if (::write(terminal, prompt.data(), prompt.size()) < 0) {
        // The prompt is a courtesy; reading the line is what matters.
    }

    typed.ended = true;
    char c;
    while (typed.text.size() < longest_line) {
        ssize_t got = ::read(terminal, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (c == '\n') {
            typed.ended = false;
            break;
        }
        typed.text.push_back(c);
    }
    if (!typed.text.empty() && typed.text.back() == '\r') typed.text.pop_back();

    if (typed.ended && ::write(terminal, "\n", 1) < 0) {
        // As above: only the terminal's looks suffer.
    }
    ::tcsetattr(terminal, TCSAFLUSH, &saved);
    forget_terminal();
    return typed;
}

}  // namespace unpack_tool
