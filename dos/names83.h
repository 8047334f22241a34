// DOS file names, host-free: the 8.3 rules (which characters a name takes,
// device names), letter case as DOS folds it, and what the short form of a
// long host name is made of ("86E8ZB~1.GIF" for "my pic.gif"; the rule as a
// whole is written down once, in dos/README.md). The POSIX name mapping
// (host_names_posix.h), the command shell stand-in and the web page use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

inline constexpr std::size_t base_length = 8;
inline constexpr std::size_t extension_length = 3;
// A short form's base: six base-36 digits of a hash of the long name, "~"
// and a number ("86E8ZB~1"), as the later DOS versions marked the names
// they made. Six digits of 36 (31 bits) leave room for "~1" in eight.
inline constexpr std::size_t short_stem_length = 6;
inline constexpr uint64_t short_stem_base = 36;

// A letter a-z in upper case, any other byte as it is: DOS folds names
// this way (code page 437 letters above 127 stay as they are).
char fold(char c);
bool same_ignoring_case(std::string_view a, std::string_view b);

// A character DOS takes in a name: letters, digits, 128-255 and "!#$%&'()-@^_`{}~".
bool name_character(uint8_t c);

// "*" or "?" somewhere in the text.
bool has_wildcard(std::string_view text);

// CON, NUL, AUX, PRN, CLOCK$, COM1-COM9, LPT1-LPT9 in any letter case: a
// name DOS opens as a device whatever its extension.
bool is_device_name(std::string_view base);

// The code-page-437 form of a host component, when it has one that maps
// back to exactly the same host bytes.
std::optional<std::string> exact_cp437(std::string_view host);

// An 8.3 name DOS can carry as it is (or "." and ".."): code page 437, at
// most eight characters, a dot and three, each one DOS takes, no device.
bool carriable_component(std::string_view host);

// A folder path ("a/b/", "/tmp/") whose every component DOS can carry.
bool carriable_folder(std::string_view folder);

// The stems a long name can take: its own, and the one it takes instead
// when another long name of its folder has the same own stem (its twin).
enum class StemKind : uint8_t { own, twin };

// The hash behind a stem: 64-bit FNV-1a of the host bytes (for the twin
// stem of "~" and the host bytes), mixed by MurmurHash3's finalizer so that
// names that differ in their last characters differ in every digit. The
// same long name always gives the same digits, on every run and every host.
uint64_t name_hash(std::string_view host, StemKind kind);

// What the short form of a long component is made of: every short form of
// a name is `stem~N.extension`.
struct ShortParts {
    std::string stem;       // six base-36 digits of name_hash, "86E8ZB"
    std::string extension;  // up to three characters DOS takes, may be empty
};
ShortParts short_parts(std::string_view component, StemKind kind = StemKind::own);

// A short form's n-th name: "STEM~N.EXT", or "STEM~N" without an extension;
// the stem cut so that the base keeps eight characters ("86E8Z~10").
std::string numbered_short_name(const ShortParts& parts, unsigned number);

// The short form a long component takes first, when its folder lets it:
// the name before its last dot as it is and the extension cut to three
// characters, upper case, in code page 437 ("photo.jpeg" is "PHOTO.JPE",
// so its outputs are PHOTO.COM and PHOTO.MLT as for "photo.jpg"). None
// when that cut name is still none DOS carries (a long or device base,
// characters DOS does not take in the first three of the extension).
std::optional<std::string> cut_extension_form(std::string_view component);

// The DOS name of a file alone in its folder, in host spelling (UTF-8):
// the name itself when DOS carries it, else its cut-extension form, else
// its first short form "STEM~1.EXT". The web page names a picture so.
std::string lone_dos_name(std::string_view component);

}  // namespace dos
