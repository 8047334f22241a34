// Host names made safe for a terminal: what is escaped and what is kept.
#include "host/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One check: a label for failure output, the name handed to printable, and the exact text it must
// return.
struct Case {
    const char* what;
    std::string name;
    std::string shown;
};

// Bytes below 0x20, DEL and C1 controls, even when written as valid UTF-8, become uppercase \xHH
// escapes; so does each byte of malformed UTF-8 (lone, cut short, overlong, surrogate, past
// U+10FFFF), while well-formed characters from U+00A0 up pass through.
TEST(Printable, EscapesWhatActsOnATerminalAndKeepsTheRest) {
    // The NUL case gives its length, 7, because a plain literal would stop at the NUL.
    const Case cases[] = {
        {"plain", "pic.gif", "pic.gif"},
        {"blanks, quotes, backslash", "my pic's \"x\"\\y.gif", "my pic's \"x\"\\y.gif"},
        {"title and clear", "x\x1B]0;pwned\a\x1B[2J.png", "x\\x1B]0;pwned\\x07\\x1B[2J.png"},
        {"line ends, tab, NUL", std::string("a\r\nb\t\0c", 7), "a\\x0D\\x0Ab\\x09\\x00c"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"letters beyond ASCII", "caf\xC3\xA9 \xE5\x9B\xBE.png \xF0\x9F\x93\xB7",
         "caf\xC3\xA9 \xE5\x9B\xBE.png \xF0\x9F\x93\xB7"},
        {"no-break space, first after C1", "a\xC2\xA0", "a\xC2\xA0"},
        {"C1 CSI as UTF-8",
         "a\xC2\x9B"
         "2J",
         "a\\xC2\\x9B2J"},
        {"C1 CSI as a lone byte",
         "a\x9B"
         "2J",
         "a\\x9B2J"},
        {"Latin-1 name", "caf\xE9.gif", "caf\\xE9.gif"},
        {"cut short at the end", "a\xE5\x9B", "a\\xE5\\x9B"},
        {"overlong slash", "a\xC0\xAF", "a\\xC0\\xAF"},
        {"surrogate", "a\xED\xA0\x80", "a\\xED\\xA0\\x80"},
        {"past U+10FFFF", "a\xF4\x90\x80\x80", "a\\xF4\\x90\\x80\\x80"},
        {"empty", "", ""},
    };
    // EXPECT keeps going after a mismatch, so one run reports every failing case by its label.
    for (const Case& c : cases) EXPECT_EQ(host::printable(c.name), c.shown) << c.what;
}

}  // namespace
