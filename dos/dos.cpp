/*
 * Helpers every Dos implementation shares: filling a command tail as DOS does, upper-casing and
 * recognising scratch names, and splitting a tail into argument words.
 */
#include "dos/dos.h"

#include <algorithm>
#include <cstring>

#include "dos/names83.h"

namespace dos {

void CommandTail::assign(std::string_view s) {
    // At most 126 characters, leaving room for the CR: "A B" gives length 3 with CR at text[3],
    // and every byte after the CR stays zero.
    std::size_t n = std::min<std::size_t>(s.size(), capacity - 1);
    text.fill(0);
    std::memcpy(text.data(), s.data(), n);
    text[n] = '\r';
    length = static_cast<uint8_t>(n);
}

std::string upper_dos_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = fold(c);
    return out;
}

bool is_scratch_name(std::string_view name) {
    constexpr std::string_view scratch_extension = ".$$$";
    // The name must be longer than ".$$$" and hold no separator, so "A.$$$" passes while ".$$$"
    // and "C:A.$$$" do not.
    if (name.size() <= scratch_extension.size() || name.find_first_of("\\/:") != std::string_view::npos) return false;
    return name.substr(name.size() - scratch_extension.size()) == scratch_extension;
}

std::vector<std::string> split_command_tail(const CommandTail& tail) {
    std::size_t end = std::min<std::size_t>(tail.length, CommandTail::capacity);
    std::string_view text(reinterpret_cast<const char*>(tail.text.data()), end);
    if (std::size_t stop = text.find_first_of(std::string_view("\0\r", 2)); stop != text.npos)
        text = text.substr(0, stop);

    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        std::string word;
        bool quoted = false;
        while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                std::size_t run = 0;
                while (i < text.size() && text[i] == '\\') ++run, ++i;
                // Each pair of backslashes before a quote gives one backslash; an odd one left
                // escapes the quote, so three backslashes then a quote give one backslash and a
                // literal quote.
                if (i < text.size() && text[i] == '"') {
                    word.append(run / 2, '\\');
                    if (run % 2) {
                        word.push_back('"');
                        ++i;
                    }
                } else {
                    word.append(run, '\\');
                }
            } else if (text[i] == '"') {
                // The quote itself is dropped; it only toggles whether blanks end the word, so a
                // lone "" still yields an empty word.
                quoted = !quoted;
                ++i;
            } else {
                word.push_back(text[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace dos
