// Host names as they may reach a terminal. A file name on the host may hold
// any byte but "/" and NUL, and a control character in it would act on the
// terminal that shows the message (retitle it, clear it, move the cursor).
// Every program of ours passes host names, and lines that hold them,
// through `printable` before printing them.
#pragma once

#include <string>
#include <string_view>

namespace host {

// `text` with each control character (C0, DEL, and C1 written as UTF-8)
// and each byte that is not part of a well-formed UTF-8 character written
// as \xNN (two upper-case hex digits); everything else unchanged, so
// "café.gif" stays as it is and ESC becomes "\x1B".
std::string printable(std::string_view text);

}  // namespace host
