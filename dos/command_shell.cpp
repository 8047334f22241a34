// The command shell stand-in's host-free part: the FOR line, DOS mask
// matching, and the words of each converter run (see command_shell.h).
#include "dos/command_shell.h"

#include <algorithm>

#include "dos/names83.h"

namespace dos::command_shell {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Walks a line word by word; "(" and ")" end words so that "(*.GIF)" and
// "( *.GIF )" read alike.
class Words {
public:
    // Keeps one forward-only position in the line; every reader skips blanks first, so callers
    // never handle spacing themselves.
    explicit Words(std::string_view line) : line_(line) {}

    void skip_blanks() {
        while (at_ < line_.size() && is_separator(line_[at_])) ++at_;
    }
    bool at_end() {
        skip_blanks();
        return at_ >= line_.size();
    }
    bool take(char c) {
        skip_blanks();
        if (at_ < line_.size() && line_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Returns an empty word when the next character is a bracket or the line has ended, leaving
    // the position on that bracket.
    std::string_view word() {
        skip_blanks();
        const std::size_t start = at_;
        while (at_ < line_.size() && !is_separator(line_[at_]) && line_[at_] != '(' && line_[at_] != ')') ++at_;
        return line_.substr(start, at_ - start);
    }
    // The word is consumed even when it does not match; a parse that fails here is abandoned, so
    // nothing needs to be given back.
    bool keyword(std::string_view expected) { return same_ignoring_case(word(), expected); }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// One part (name or extension) against its mask part.
bool part_matches(std::string_view name, std::string_view mask) {
    std::size_t i = 0;
    for (char m : mask) {
        if (m == '*') return true;
        if (m == '?') {
            if (i < name.size()) ++i;  // none at the part's end
            continue;
        }
        if (i >= name.size() || fold(name[i]) != fold(m)) return false;
        ++i;
    }
    return i == name.size();
}

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    // The last dot splits, so "A.B.GIF" gives "A.B" and "GIF"; a name without a dot has an empty
    // extension, which the "*" of "*.*" still matches.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool is_command_shell(std::string_view program) { return same_ignoring_case(program, program_name); }

std::string_view tail_line(const CommandTail& tail) {
    // The length byte is clamped to the buffer's capacity before the text is cut at the first NUL
    // or CR.
    std::string_view text(reinterpret_cast<const char*>(tail.text.data()),
                          std::min<std::size_t>(tail.length, CommandTail::capacity));
    const std::size_t stop = text.find_first_of(std::string_view("\0\r", 2));
    return stop == std::string_view::npos ? text : text.substr(0, stop);
}

std::optional<ForLine> parse_for_line(std::string_view line) {
    Words words(line);
    if (!words.keyword("/C") || !words.keyword("FOR")) return std::nullopt;
    const std::string_view variable = words.word();
    // The variable word must be exactly "%" and one more non-blank character, as in "%N".
    if (variable.size() != 2 || variable[0] != '%' || is_separator(variable[1])) return std::nullopt;
    if (!words.keyword("IN") || !words.take('(')) return std::nullopt;

    ForLine parsed;
    parsed.variable = variable[1];
    while (!words.take(')')) {
        // Reaching the end of the line before ")" means the set was never closed.
        if (words.at_end()) return std::nullopt;
        parsed.set.emplace_back(words.word());
    }
    if (parsed.set.empty() || !words.keyword("DO")) return std::nullopt;
    parsed.command = words.word();
    if (parsed.command.empty()) return std::nullopt;
    while (!words.at_end()) {
        std::string_view argument = words.word();
        if (argument.empty()) return std::nullopt;  // a bracket behind DO
        parsed.arguments.emplace_back(argument);
    }
    return parsed;
}

MaskParts split_mask(std::string_view item) {
    // Cuts after the last separator: "PICS\*.GIF" gives folder "PICS\" and mask "*.GIF", while
    // "*.GIF" alone gives an empty folder.
    const std::size_t cut = item.find_last_of("\\/:");
    if (cut == std::string_view::npos) return {{}, std::string(item)};
    return {std::string(item.substr(0, cut + 1)), std::string(item.substr(cut + 1))};
}

bool matches_mask(std::string_view name, std::string_view mask) {
    auto [name_part, name_extension] = split_extension(name);
    auto [mask_part, mask_extension] = split_extension(mask);
    return part_matches(name_part, mask_part) && part_matches(name_extension, mask_extension);
}

std::vector<std::string> matching_names(std::vector<std::string> entries, std::string_view mask) {
    // The entries come by value and are filtered in place; empty names and dot names are dropped
    // before matching, and the byte-order sort puts uppercase names ahead of lowercase ones.
    std::erase_if(entries,
                  [&](const std::string& name) { return name.empty() || name[0] == '.' || !matches_mask(name, mask); });
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> command_words(const ForLine& line, std::string_view item) {
    const std::string variable{'%', line.variable};
    std::vector<std::string> words;
    for (const std::string& argument : line.arguments) {
        std::string word;
        for (std::size_t at = 0; at < argument.size();) {
            // The "%V" pair is compared with its letter's case exactly as parsed; with variable N,
            // argument "%N.OUT" and item "A.GIF", the word becomes "A.GIF.OUT".
            if (argument.compare(at, variable.size(), variable) == 0) {
                word.append(item);
                at += variable.size();
            } else {
                word.push_back(argument[at++]);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

uint8_t run_for_line(const CommandTail& tail, const Host& host) {
    // Steps in order: parse, check the command, map the fixed arguments, then run each item; each
    // early failure prints one shell message and gives 1.
    std::optional<ForLine> line = parse_for_line(tail_line(tail));
    if (!line) {
        host.print("Syntax error");
        return 1;
    }
    if (!same_ignoring_case(line->command, converter_command)) {
        host.print("Bad command or file name");
        return 1;
    }
    auto host_word = [&](std::string_view word) { return host.host_word ? host.host_word(word) : std::string(word); };
    // The words around the file are the host's once, before any file goes in.
    const std::string variable{'%', line->variable};
    // Arguments holding the variable stay untouched here so that command_words can still find "%V"
    // in them.
    for (std::string& argument : line->arguments)
        if (argument.find(variable) == std::string::npos) argument = host_word(argument);

    uint8_t highest = 0;
    bool ran = false;
    auto run_once = [&](const std::string& file) {
        highest = std::max(highest, host.run_converter(command_words(*line, file)));
        ran = true;
    };
    for (const std::string& item : line->set) {
        MaskParts parts = split_mask(item);
        if (!has_wildcard(parts.mask)) {
            // An item without wildcards runs once, whether or not such a file exists.
            run_once(host_word(item));
            continue;
        }
        std::optional<std::vector<std::string>> entries = host.list_files(parts.folder);
        if (!entries) continue;  // a missing folder matches nothing, as on DOS
        // Matches run in sorted order; without matched_file the name is joined to the folder as
        // typed, which already ends in its separator.
        for (const std::string& name : matching_names(std::move(*entries), parts.mask))
            run_once(host.matched_file ? host.matched_file(parts.folder, name) : parts.folder + name);
    }
    // Missing folders and items that match nothing stay silent unless no item ran at all.
    if (!ran) {
        host.print("File not found");
        return 1;
    }
    return highest;
}

}  // namespace dos::command_shell
