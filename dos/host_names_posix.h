// Host names and DOS names on a POSIX host.
//
// The converter's stages see DOS names: upper case, "\" separators, 8.3
// components in code page 437, on a command line of at most 126 characters.
// `HostNames` turns the program's arguments into such a command tail and
// remembers how to map its names back:
// - a name typed is found in its typed spelling first (so "rose.gif" never
//   reads "ROSE.GIF"), other spellings only when that one does not exist;
// - a component a DOS line cannot carry (blanks, control characters,
//   characters outside code page 437, longer than 8.3, a device name such
//   as "con.gif") gets a short form: "PHOTO.JPE" for "photo.jpeg" when only
//   the extension is too long and no file of the folder has that name,
//   otherwise such as "86E8ZB~1.GIF": six digits of a hash of the long
//   name, a number; the same on every run, never the base of another long
//   name's form in its folder, never one an earlier name had (the rule:
//   dos/README.md);
// - a folder that cannot be carried, or that makes the line too long, gets a
//   drive letter ("D:") of its own;
// - UTF-8 letters that code page 437 has go into the tail as their code page
//   437 bytes, so names and passwords are the ones a DOS keyboard types.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dos/dos.h"

namespace dos {

// The longest command tail DOS carries (the area holds 127 bytes with CR).
inline constexpr std::size_t max_command_tail_length = 126;

// Where a DOS name leads on the host. A last component that matches
// nothing is kept as given (`exists` false); a missing folder on the way,
// or a drive prefix nobody handed out, is `path_not_found`.
struct HostName {
    Error error = Error::none;
    std::string path;
    bool exists = false;
};

// What the host has at a path: nothing, a regular file, a folder, or
// anything else (a device, a FIFO, a link that leads nowhere). Links are
// followed. The converter's argument grammar asks this (converter/command_line.h).
enum class HostPathKind { none, regular_file, folder, other };
HostPathKind host_path_kind(const std::string& path);

class HostNames {
public:
    // The command tail for these words, or empty with `refusal` set when
    // they cannot make one (an option holds a character DOS cannot type;
    // the line stays too long even with short forms). `is_name` tells the
    // names (host paths) from the options: the converter's grammar.
    using IsName = std::function<bool(std::string_view word)>;
    std::optional<std::string> carry_words(std::span<const std::string> words, const IsName& is_name);
    const std::string& refusal() const { return refusal_; }

    // The host path of a DOS name as the stages build it.
    HostName resolve(std::string_view dos_name) const;

private:
    // A folder by its identity, so that any spelling of its path finds it.
    using FolderId = std::pair<dev_t, ino_t>;
    using ComponentKey = std::tuple<dev_t, ino_t, std::string>;  // upper-case DOS component

    std::optional<std::string> carry_option(const std::string& word);
    std::string carry_name(const std::string& word, bool force_drive);
    std::string drive_for(const std::string& host_folder);
    std::string short_form(const std::string& host_folder, const std::string& component);
    std::optional<std::string> match_component(const std::string& folder, std::string_view dos_component) const;

    std::map<ComponentKey, std::string> typed_;        // typed spelling of a component
    std::map<ComponentKey, std::string> aliases_;      // short form -> host component
    std::map<ComponentKey, std::string> typed_stems_;  // typed name without extension
    std::map<char, std::string> drives_;               // letter -> absolute host folder
    std::string refusal_;
};

// Resolution without typed names (tests, and a layer made from a plain
// tail): components matched exact spelling first, then ignoring case.
HostName resolve_dos_name(std::string_view dos_name);

}  // namespace dos
