// The converter's program entry on a POSIX host: the arguments become the
// DOS command tail (with short forms for names DOS cannot carry), and the
// run's exit code becomes the process's.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "converter/run.h"
#include "dos/cleanup_posix.h"
#include "dos/command_shell_posix.h"
#include "dos/cp437.h"
#include "dos/dos_posix.h"
#include "dos/host_names_posix.h"

namespace {

// A refusal ends the run with 1; only a command line that stays too long
// for DOS ends with 255.
constexpr int refusal_exit_code = 1;
constexpr int too_long_exit_code = 255;

bool is_password_word(const std::string& word) {
    return word.size() >= 2 && (word[1] == 'p' || word[1] == 'P');
}

// Why an option word cannot reach the DOS command line as the one word it
// is: a blank would split it (a password ends there), a control character
// ends the line or the password, a character a DOS keyboard cannot type
// has no code. Empty when it can.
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

}  // namespace

int main(int argc, char** argv) {
    dos::cleanup::install_signal_handlers();
    std::vector<std::string> words(argv + 1, argv + argc);
    // The two long options every Linux command answers; any other long
    // option is a DOS option word like the rest.
    if (!words.empty() && words[0] == "--version") {
        std::printf("moxlar %s\n", converter::program_version);
        return 0;
    }
    if (!words.empty() && words[0] == "--help") words.clear();  // the help screen
    for (const std::string& word : words) {
        if (dos::is_path_word(word)) continue;
        if (std::optional<std::string> refusal = option_refusal(word)) {
            std::fprintf(stderr, "%s\n", refusal->c_str());
            return refusal_exit_code;
        }
    }
    // A mask the host's shell expanded (moxlar *.gif out): each file in turn,
    // with the options and the output path given.
    if (auto mask = dos::command_shell::expanded_mask(words)) {
        dos::PosixDos probe("");
        return dos::command_shell::run_converter_for_each(probe.own_program_name(), mask->files, mask->options,
                                                          mask->outputs);
    }
    dos::HostNames names;
    std::optional<std::string> tail = names.carry_words(words);
    if (!tail) {
        std::fprintf(stderr, "%s\n", names.refusal().c_str());
        return too_long_exit_code;
    }
    dos::PosixDos machine(*tail, std::move(names));
    return converter::run_converter(machine);
}
