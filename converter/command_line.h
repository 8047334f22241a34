// The converter's own argument grammar on a host: which of the program's
// words are names (sources, output path) and which are options, which
// option words a DOS command line cannot carry, and when the host's shell
// has already expanded a mask into several sources. Host-free: what the
// host has at a path comes in through `PathKindOf` (on POSIX the DOS
// layer's `dos::host_path_kind`), so the rules are tested without a disk.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_names_posix.h"

namespace converter {

using PathKindOf = std::function<dos::HostPathKind(const std::string& path)>;

// True for a word that is a host path rather than options: it does not
// start with "-", unless it is an existing regular file with a picture's
// name (-dash.gif, as the host's shell expands *.gif), and when it starts
// with "/" it names an existing file or folder (a link too) or holds
// another "/" after its first character.
bool is_name_word(std::string_view word, const PathKindOf& kind_of);

// Why an option word cannot reach the DOS command line as the one word it
// is: a blank would split it (a password ends there), a control character
// ends the line or the password, a character a DOS keyboard cannot type
// has no code. Empty when it can.
std::optional<std::string> option_refusal(const std::string& word);

// How a command line the host hands over ends when it is refused before any
// run: an option word refused as above, or a line that stays longer than
// DOS carries (`dos::command_line_too_long`).
inline constexpr int refusal_exit_code = 1;
inline constexpr int too_long_exit_code = 255;

// The program's arguments when the host's shell has expanded a mask: the
// option words, then several existing files where DOS takes one source,
// then an existing folder as the output path or nothing. Empty for any
// other command line (one source, or a source and an output path; two
// files of which one is not a picture by its name).
struct ExpandedMask {
    std::vector<std::string> options;
    std::vector<std::string> files;
    std::vector<std::string> outputs;
};
std::optional<ExpandedMask> expanded_mask(std::span<const std::string> words, const PathKindOf& kind_of);

}  // namespace converter
