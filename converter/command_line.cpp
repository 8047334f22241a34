// The converter's argument grammar on a host (see command_line.h).
#include "converter/command_line.h"

#include <algorithm>

#include "dos/cp437.h"
#include "intake/picture_kinds.h"

namespace converter {

namespace {

bool is_password_word(const std::string& word) { return word.size() >= 2 && (word[1] == 'p' || word[1] == 'P'); }

// A picture by its name: what the converter takes as a source.
bool looks_like_picture(const std::string& name) {
    const auto formats = intake::picture_formats();
    return std::any_of(formats.begin(), formats.end(),
                       [&](const intake::PictureFormat& format) { return intake::named_as(name, format.kind); });
}

}  // namespace

bool is_name_word(std::string_view word, const PathKindOf& kind_of) {
    if (word.empty()) return false;
    // A picture whose name starts with "-", as the host's shell hands over
    // -dash.gif from *.gif: no option word is a picture's name.
    if (word[0] == '-')
        return looks_like_picture(std::string(word)) && kind_of(std::string(word)) == dos::HostPathKind::regular_file;
    if (word[0] != '/') return true;
    return kind_of(std::string(word)) != dos::HostPathKind::none || word.find('/', 1) != std::string_view::npos;
}

std::optional<std::string> option_refusal(const std::string& word) {
    const bool password = is_password_word(word);
    const std::string what = password ? "the password" : "the option";
    if (std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }))
        return "Sorry, " + what + " holds a control character, which a DOS command line cannot carry";
    if (word.find(' ') != std::string::npos) {
        return "Sorry, " + what + " \"" + (password ? word.substr(2) : word) + "\" holds a blank, which ends " +
               (password ? "a password" : "an option") + " on a DOS command line";
    }
    if (!dos::utf8_to_cp437(word)) return "Sorry, \"" + word + "\" holds a character a DOS keyboard cannot type";
    return std::nullopt;
}

std::optional<ExpandedMask> expanded_mask(std::span<const std::string> words, const PathKindOf& kind_of) {
    auto first_name =
        std::find_if(words.begin(), words.end(), [&](const std::string& w) { return is_name_word(w, kind_of); });
    std::vector<std::string> names(first_name, words.end());
    auto regular = [&](const std::string& name) { return kind_of(name) == dos::HostPathKind::regular_file; };
    auto folder = [&](const std::string& name) { return kind_of(name) == dos::HostPathKind::folder; };
    ExpandedMask mask;
    mask.options.assign(words.begin(), first_name);
    if (names.size() >= 3 && folder(names.back())) {
        mask.outputs.push_back(names.back());
        names.pop_back();
    }
    if (names.size() < 2 || !std::all_of(names.begin(), names.end(), regular)) return std::nullopt;
    // A source and a file where the output folder goes (PIC.GIF afile): one
    // run, which finds no output path. Two pictures are two sources.
    if (names.size() == 2 && !std::all_of(names.begin(), names.end(), looks_like_picture)) return std::nullopt;
    mask.files = std::move(names);
    return mask;
}

}  // namespace converter
