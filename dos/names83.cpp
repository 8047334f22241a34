// DOS file names, host-free (see names83.h).
#include "dos/names83.h"

#include <algorithm>
#include <iterator>

#include "dos/cp437.h"

namespace dos {

namespace {

// Characters DOS takes in a name besides letters, digits and 128-255.
constexpr std::string_view name_punctuation = "!#$%&'()-@^_`{}~";
// Names DOS opens as devices whatever their extension.
constexpr std::string_view device_names[] = {"CON",  "NUL",  "AUX",  "PRN",  "CLOCK$", "COM1", "COM2", "COM3",
                                             "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2",
                                             "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9"};

// The name part that DOS keeps of a long component: characters it takes,
// upper case, code page 437.
std::string short_part(std::string_view host) {
    std::string out;
    while (!host.empty()) {
        auto character = decode_utf8(host);
        // An undecodable byte is skipped one at a time, so the loop always advances.
        std::size_t length = character ? character->length : 1;
        if (character) {
            auto mapped = unicode_to_cp437(character->code);
            // The dot and characters DOS does not take are dropped, and letters are folded. "jpeg"
            // gives "JPEG".
            if (mapped && *mapped != '.' && name_character(*mapped)) out.push_back(fold(static_cast<char>(*mapped)));
        }
        host.remove_prefix(length);
    }
    return out;
}

}  // namespace

// Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41). Only a-z change.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool name_character(uint8_t c) {
    // Every byte from 0x80 up is accepted, while space, dot, "*" and "?" are not.
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           name_punctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::optional<std::string> exact_cp437(std::string_view host) {
    auto carried = utf8_to_cp437(host);
    // The round trip must give back exactly the host bytes, so a lossy conversion counts as none.
    if (!carried || cp437_to_utf8(*carried) != host) return std::nullopt;
    return carried;
}

bool is_device_name(std::string_view base) {
    return std::any_of(std::begin(device_names), std::end(device_names),
                       [&](std::string_view device) { return same_ignoring_case(base, device); });
}

bool carriable_component(std::string_view host) {
    // "." and ".." pass before any other check.
    if (host == "." || host == "..") return true;
    auto carried = exact_cp437(host);
    if (!carried || carried->empty()) return false;
    // The first dot splits, so a second dot lands in the extension and fails there. "A.B.C" has
    // extension "B.C", and '.' is no name character.
    std::size_t dot = carried->find('.');
    std::string_view base = std::string_view(*carried).substr(0, dot);
    std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(*carried).substr(dot + 1);
    // The base must be 1-8 characters and the extension 0-3. "A." passes with an empty extension,
    // and "README.TEXT" fails.
    if (base.empty() || base.size() > base_length || extension.size() > extension_length) return false;
    // Only the base is checked, so "NUL.TXT" is refused too.
    if (is_device_name(base)) return false;
    auto valid = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return name_character(static_cast<uint8_t>(c)); });
    };
    return valid(base) && valid(extension);
}

bool carriable_folder(std::string_view folder) {
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        // Empty components are skipped, so "/tmp/" checks only "tmp" and "a//b" checks "a" and
        // "b".
        if (end > start && !carriable_component(folder.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

uint64_t name_hash(std::string_view host, StemKind kind) {
    constexpr uint64_t fnv_prime = 0x100000001B3u;
    uint64_t hash = 0xCBF29CE484222325u;  // FNV's offset basis
    // FNV-1a order: each byte is XORed in before the multiply.
    auto take = [&](uint8_t byte) {
        hash ^= byte;
        hash *= fnv_prime;
    };
    if (kind == StemKind::twin) take('~');  // the twin stem hashes "~" and the name
    for (char c : host) take(static_cast<uint8_t>(c));
    // MurmurHash3's 64-bit finalizer.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53u;
    hash ^= hash >> 33;
    return hash;
}

ShortParts short_parts(std::string_view component, StemKind kind) {
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static_assert(sizeof digits - 1 == short_stem_base);
    // Only the last dot counts, and not at position 0, so ".profile" has no extension.
    std::size_t dot = component.rfind('.');
    bool has_extension = dot != std::string_view::npos && dot > 0;
    ShortParts parts;
    parts.stem.assign(short_stem_length, '0');
    uint64_t hash = name_hash(component, kind);
    // Digits are filled from the right out of the low part of the hash. A remainder of 11 puts 'B'
    // last, and only hash mod 36^6 shows.
    for (std::size_t digit = short_stem_length; digit-- > 0; hash /= short_stem_base)
        parts.stem[digit] = digits[hash % short_stem_base];
    // "my pic.jpeg" gives "JPE". An extension of only refused characters becomes empty.
    if (has_extension) parts.extension = short_part(component.substr(dot + 1)).substr(0, extension_length);
    return parts;
}

std::string numbered_short_name(const ShortParts& parts, unsigned number) {
    std::string mark(1, '~');  // appended, not "~" + text: GCC 12's -O3 warns falsely on that
    mark += std::to_string(number);
    // The stem shrinks to make room for the mark: number 1 keeps six stem characters ("86E8ZB~1"),
    // and number 10 keeps five.
    std::string name = parts.stem.substr(0, base_length > mark.size() ? base_length - mark.size() : 0) + mark;
    // Without an extension no dot is added.
    if (!parts.extension.empty()) name.append(1, '.').append(parts.extension);
    return name;
}

std::optional<std::string> cut_extension_form(std::string_view component) {
    auto carried = exact_cp437(component);
    if (!carried) return std::nullopt;
    std::size_t dot = carried->rfind('.');
    // None when there is no dot, a leading dot, or an extension that already fits. For
    // "photo.jpeg", 10-5-1 = 4 > 3, so the cut is "photo.jpe".
    if (dot == std::string::npos || dot == 0 || carried->size() - dot - 1 <= extension_length) return std::nullopt;
    std::string cut = carried->substr(0, dot + 1 + extension_length);
    // `carriable_component` takes host bytes, hence the conversion back. It refuses a long or
    // device base here.
    if (!carriable_component(cp437_to_utf8(cut))) return std::nullopt;
    std::transform(cut.begin(), cut.end(), cut.begin(), fold);
    return cut;
}

std::string lone_dos_name(std::string_view component) {
    // The fallbacks run in order: as it is, then the cut extension, then the own stem's first
    // number.
    if (carriable_component(component)) return std::string(component);
    if (auto cut = cut_extension_form(component)) return cp437_to_utf8(*cut);
    return cp437_to_utf8(numbered_short_name(short_parts(component), 1));
}

}  // namespace dos
