// The command shell stand-in: what the layer runs for COMSPEC on a host.
//
// The batch run hands the shell one kind of line only,
//     /C FOR %N IN (set) DO MOXLAR options %N output
// and this runs exactly that: every item of the set with "*" or "?" in its
// last component is matched against its folder the way DOS matches (letter
// case ignored), and the converter runs once per match, in order, with the
// rest of the line as its words. No host shell ever sees the line, so no
// file name can run a command. The pure pieces (parsing, matching, words)
// are here; the host side (listing folders, starting the converter) comes in
// through `Host`, see command_shell_posix.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace dos::command_shell {

// The name the layer gives for COMSPEC. The Z: drive names nothing on the
// host, so no file can stand in for the stand-in.
inline constexpr std::string_view program_name = "Z:\\COMMAND.COM";
// The one command the stand-in runs.
inline constexpr std::string_view converter_command = "MOXLAR";

bool is_command_shell(std::string_view program);

// A parsed "/C FOR %V IN (set) DO command arguments" line.
struct ForLine {
    char variable = 0;                   // the letter behind "%"
    std::vector<std::string> set;        // the items between the brackets
    std::string command;                 // the word behind DO
    std::vector<std::string> arguments;  // the words behind it, %V not replaced
};

// The tail's text up to its first NUL or CR.
std::string_view tail_line(const CommandTail& tail);

// Empty for any line of another form (keywords compare ignoring case).
std::optional<ForLine> parse_for_line(std::string_view line);

// A set item split into its folder part (up to and including the last "\",
// "/" or ":", as typed) and the last component, where wildcards count.
struct MaskParts {
    std::string folder;
    std::string mask;
};
MaskParts split_mask(std::string_view item);

// DOS matching of one name against a mask, letter case ignored. Name and
// mask each split at their last "." into name part and extension; in each
// part "?" stands for one character or none at the part's end, "*" for the
// rest of the part. A mask without "." matches names without extension
// only ("*.*" matches all).
bool matches_mask(std::string_view name, std::string_view mask);

// The entries that match, in byte order. Names starting with "." are hidden
// files to DOS and never match.
std::vector<std::string> matching_names(std::vector<std::string> entries, std::string_view mask);

// The words of one run: the arguments with every "%V" replaced by `item`.
std::vector<std::string> command_words(const ForLine& line, std::string_view item);

// What running a FOR line needs from the host.
struct Host {
    // The regular files in the folder a set item names ("" = the current
    // folder); empty when the folder does not exist.
    std::function<std::optional<std::vector<std::string>>(std::string_view folder)> list_files;
    // Runs the converter with these words (its argument words, in order);
    // its exit code.
    std::function<uint8_t(const std::vector<std::string>& words)> run_converter;
    // Shell messages ("Syntax error", ...), one line each.
    std::function<void(std::string_view line)> print;
    // Optional. The word a run gets for a file the mask matched (`name` as
    // `list_files` gave it, in the set item's folder): on a host its own
    // path, so that the run reads that file literally and never takes a
    // "*" or "?" in its name for a mask again. Unset: folder + name.
    std::function<std::string(std::string_view folder, std::string_view name)> matched_file;
    // Optional. What a run gets for any other word of the line (options,
    // output path, an item without wildcards). Unset: the word itself.
    std::function<std::string(std::string_view word)> host_word;
};

// Runs the FOR line of the tail: for every item in order, every matching
// file in order (an item without wildcards as it stands), the converter
// once; never more runs than the set matched. The result is the shell's
// exit code: the highest exit code of the runs; 1 for a line it does not
// run ("Syntax error", "Bad command or file name") and for a set that
// matched nothing ("File not found"), when nothing runs.
uint8_t run_for_line(const CommandTail& tail, const Host& host);

}  // namespace dos::command_shell
