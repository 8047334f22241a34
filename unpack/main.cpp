// moxlar-unpack: turns a MOXLAR picture program (.COM) or MLT text back
// into the picture its viewer shows (GIF, and PNG on request), or rebuilds
// the picture program itself from an MLT text.
#include <getopt.h>
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/printable.h"
#include "unpack/host_files.h"
#include "unpack/interrupts.h"
#include "unpack/password.h"
#include "unpack/picture_files.h"
#include "unpack/terminal_password.h"
#include "unpack/unpack.h"
#include "viewer/stub_layout.h"

namespace {

using unpack_tool::InputFile;
using unpack_tool::StagedOutput;

constexpr char tool_name[] = "moxlar-unpack";

// These values are the exit codes listed at the end of usage_text.
enum ExitCode : int {
    exit_written = 0,
    exit_command_line = 1,
    exit_input_unreadable = 2,
    exit_not_ours = 3,
    exit_damaged = 4,
    exit_password = 5,
    exit_output_failed = 6,
};

constexpr char usage_text[] =
    "Usage: moxlar-unpack [options] INPUT\n"
    "\n"
    "Turns a MOXLAR picture program (.COM) or MLT text back into the picture\n"
    "its viewer shows: a 320x200 GIF with the program's palette, the border\n"
    "colour as the GIF's background colour. INPUT may be the .COM, the .MLT\n"
    "file, the part of it below the clip line, or a longer text that holds it,\n"
    "such as a saved e-mail (CR LF or LF line ends, trailing blanks and all).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    write FILE (default: INPUT's name with .gif, .png or\n"
    "                       .com); a FILE ending in .png gets a PNG only\n"
    "      --png            write a PNG as well, beside the GIF\n"
    "      --com            write the picture program (.COM) instead of a picture;\n"
    "                       rebuilt from an MLT text it runs on DOS again\n"
    "  -f, --force          replace output files that exist already\n"
    "  -p, --password TEXT  the program's password, as typed on DOS; without it\n"
    "                       the password is asked for at the terminal, without\n"
    "                       echo (other users can see command lines)\n"
    "  -h, --help           show this text\n"
    "  -V, --version        show the version\n"
    "\n"
    "Exit codes: 0 written, 1 wrong command line, 2 input not readable,\n"
    "3 not a MOXLAR picture program or MLT text, 4 truncated or altered,\n"
    "5 password missing or wrong, 6 output not written.\n";

// Long-only options get values above any char, so they cannot clash with a short option letter.
enum LongOnly : int { option_png = 256, option_com };

struct Settings {
    std::string input, output, password;
    bool has_password = false, png = false, com = false, force = false;
};

enum class Kind { gif, png, com };
struct Target {
    std::string path;
    Kind kind;
};

// The path and the message both go through host::printable before they reach stderr.
void say(const std::string& about, const std::string& message) {
    std::fprintf(stderr, "%s: %s: %s\n", tool_name, host::printable(about).c_str(), host::printable(message).c_str());
}

int command_line_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool_name, host::printable(message).c_str(), tool_name);
    return exit_command_line;
}

// A foreign input ends with 3; every other fault, truncated or altered, ends with 4.
int exit_for(unpack::Fault fault) { return fault == unpack::Fault::foreign ? exit_not_ours : exit_damaged; }

// ASCII-only case mapping, independent of the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Where a path's extension starts (its dot), or npos; a leading dot of a
// name is no extension.
std::size_t extension_dot(const std::string& path) {
    // The name starts after the last slash. For "dir.x/pic" the last dot (3) comes before the name
    // (6), so there is no extension; for ".gif" the dot is at the name's start, so there is none
    // either.
    std::size_t name = path.rfind('/');
    name = name == std::string::npos ? 0 : name + 1;
    std::size_t dot = path.rfind('.');
    return dot != std::string::npos && dot > name ? dot : std::string::npos;
}

bool has_extension(const std::string& path, std::string_view extension) {
    std::size_t dot = extension_dot(path);
    // `extension` must be lower case; only the path's characters are lowered, so "PIC.PNG" matches
    // "png".
    if (dot == std::string::npos || path.size() - dot - 1 != extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (lower(path[dot + 1 + i]) != extension[i]) return false;
    return true;
}

// The path with another extension, in upper case when the old one was.
std::string with_extension(const std::string& path, std::string_view extension) {
    std::size_t dot = extension_dot(path);
    std::string old = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    // Upper case is kept only when the old extension has capitals and no small letters: "PIC.MLT"
    // becomes "PIC.GIF", "pic.Mlt" becomes "pic.gif", and "PIC" with no extension becomes
    // "PIC.gif".
    bool upper_case = old.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos &&
                      old.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    std::string name = dot == std::string::npos ? path : path.substr(0, dot);
    name += '.';
    for (char c : extension) name += upper_case ? upper(c) : c;
    return name;
}

std::vector<Target> targets_for(const Settings& s) {
    // --com gives exactly one target, the program.
    if (s.com) return {{s.output.empty() ? with_extension(s.input, "com") : s.output, Kind::com}};
    // An -o name ending in .png gives a PNG alone, and --png adds nothing then.
    if (!s.output.empty() && has_extension(s.output, "png")) return {{s.output, Kind::png}};
    std::string gif = s.output.empty() ? with_extension(s.input, "gif") : s.output;
    std::vector<Target> targets{{gif, Kind::gif}};
    // The PNG's name comes from the GIF's, so "a/PIC.MLT" with --png gives "a/PIC.GIF" and
    // "a/PIC.PNG".
    if (s.png) targets.push_back({with_extension(gif, "png"), Kind::png});
    return targets;
}

// Reads the command line; returns an exit code when the run ends here.
std::optional<int> read_command_line(int argc, char** argv, Settings& s) {
    static const option long_options[] = {
        {"output", required_argument, nullptr, 'o'}, {"password", required_argument, nullptr, 'p'},
        {"force", no_argument, nullptr, 'f'},        {"png", no_argument, nullptr, option_png},
        {"com", no_argument, nullptr, option_com},   {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
    };
    // getopt_long prints nothing itself; the leading ':' in the option string makes a missing
    // value return ':' instead of '?', so the two get different messages.
    opterr = 0;
    for (int option; (option = getopt_long(argc, argv, ":o:p:fhV", long_options, nullptr)) != -1;) {
        switch (option) {
        case 'o': s.output = optarg; break;
        case 'p':
            s.password = optarg;
            s.has_password = true;
            break;
        case 'f': s.force = true; break;
        case option_png: s.png = true; break;
        case option_com: s.com = true; break;
        case 'h': std::fputs(usage_text, stdout); return exit_written;
        case 'V': std::printf("%s (MOXLAR) %s\n", tool_name, MOXLAR_VERSION); return exit_written;
        // argv[optind - 1] is the word that held the option getopt_long just rejected.
        case ':': return command_line_error(std::string("option ") + argv[optind - 1] + " needs a value");
        default: return command_line_error(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (optind == argc) return command_line_error("no input file named");
    // Exactly one operand is taken; the message names the first extra one.
    if (argc - optind > 1) return command_line_error(std::string("one input file at a time: ") + argv[optind + 1]);
    s.input = argv[optind];
    // This is checked after the loop, so the order of --com and --png does not matter.
    if (s.com && s.png) return command_line_error("--com writes the program, not a picture: leave out --png");
    if (s.input.empty()) return command_line_error("the input file's name is empty");
    return std::nullopt;
}

// The keys of the password from -p or the terminal; an exit code when
// there are none or they are wrong.
std::optional<int> check_password(const Settings& s, const unpack::ProgramFacts& facts) {
    // A program with no stored password keys needs none, and nothing is asked.
    if (facts.password_keys.empty()) return std::nullopt;
    std::string typed = s.password;
    if (!s.has_password) {
        // The prompt shows only the input's name after its last slash.
        std::string name = s.input.substr(s.input.rfind('/') == std::string::npos ? 0 : s.input.rfind('/') + 1);
        unpack_tool::TypedPassword asked = unpack_tool::ask_password("Password for " + name + ": ");
        // Without a terminal there is no way to ask, so only -p can give the password.
        if (!asked.terminal) {
            say(s.input, "the picture program asks for a password: give it with -p");
            return exit_password;
        }
        // `ended` means the input ended before a password line was read.
        if (asked.ended) {
            say(s.input, "no password typed");
            return exit_password;
        }
        typed = asked.text;
    }
    // The typed text becomes code page 437 keys; text that has no keys is refused before any
    // comparison.
    unpack::DosKeys keys = unpack::dos_keys_from_utf8(typed);
    if (!keys.ok()) {
        say(s.input, keys.error);
        return exit_password;
    }
    if (!unpack::password_accepted(facts, keys.keys)) {
        say(s.input, "wrong password");
        return exit_password;
    }
    return std::nullopt;
}

std::vector<uint8_t> file_bytes(Kind kind, const unpack::Found& found, const unpack::Screen& screen,
                                std::string& error) {
    switch (kind) {
    case Kind::gif: return unpack::gif_bytes(screen, error);
    case Kind::png: return unpack::png_bytes(screen, error);
    // A program is written as found, whether it was read from a .COM or rebuilt from an MLT text;
    // run takes an empty result from any kind as a failure.
    case Kind::com: return found.program;
    }
    // Reached only with a Kind value outside its enumerators.
    return {};
}

int run(int argc, char** argv) {
    Settings s;
    if (std::optional<int> end = read_command_line(argc, argv, s)) return *end;

    InputFile input;
    if (std::string error = unpack_tool::read_input(s.input, unpack::max_input_size, input); !error.empty()) {
        say(s.input, error);
        return exit_input_unreadable;
    }
    unpack::ValueOrProblem<unpack::Found> found = unpack::find_program(input.bytes);
    if (!found.ok()) {
        say(s.input, found.problem().message);
        return exit_for(found.problem().fault);
    }
    // This refers into `found`, which lives until run returns.
    const std::vector<uint8_t>& program = found.value().program;
    // A program from an MLT text passed these checks already, as find_program
    // chose the first intact copy; a .COM is checked here.
    unpack::ValueOrProblem<unpack::ProgramFacts> facts = unpack::check_program(program);
    if (!facts.ok()) {
        say(s.input, facts.problem().message);
        return exit_for(facts.problem().fault);
    }

    // Every target is refused before decoding and before any file is written; commit_output checks
    // each again before its rename.
    const std::vector<Target> targets = targets_for(s);
    for (const Target& target : targets) {
        if (std::string refusal = unpack_tool::refuse_target(target.path, input, s.force); !refusal.empty()) {
            say(target.path, refusal);
            return exit_output_failed;
        }
    }

    // The stream is checked whatever is written, the password only for a
    // picture: a rebuilt program still asks for it on DOS.
    unpack::ValueOrProblem<std::vector<uint8_t>> pixels = unpack::decode_stream(
        std::span<const uint8_t>(program).subspan(viewer::stream_offset), facts.value().picture_length);
    if (!pixels.ok()) {
        say(s.input, pixels.problem().message);
        return exit_for(pixels.problem().fault);
    }
    if (!s.com)
        if (std::optional<int> refused = check_password(s, facts.value())) return *refused;
    const unpack::Screen screen = unpack::make_screen(program, facts.value(), pixels.value());

    // Every output is staged before any is committed, so a failure while staging leaves every
    // target unchanged. If a commit fails, targets committed earlier in the loop have already been
    // renamed into place and stay.
    std::vector<StagedOutput> staged(targets.size());
    auto give_up = [&staged](const std::string& about, const std::string& error) {
        say(about, error);
        for (StagedOutput& output : staged) unpack_tool::discard_output(output);
        return exit_output_failed;
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string error;
        std::vector<uint8_t> bytes = file_bytes(targets[i].kind, found.value(), screen, error);
        // An empty byte vector counts as a failure, with `error` giving the reason.
        if (bytes.empty()) return give_up(targets[i].path, error);
        error = unpack_tool::stage_output(targets[i].path, bytes, staged[i]);
        if (!error.empty()) return give_up(targets[i].path, error);
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string error = unpack_tool::commit_output(staged[i], input, s.force);
        if (!error.empty()) return give_up(targets[i].path, error);
        std::printf("Wrote %s\n", host::printable(targets[i].path).c_str());
    }
    return exit_written;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // The handlers are in place before any output is staged, so an interrupt removes staged files.
    unpack_tool::install_interrupt_handlers();
    return run(argc, argv);
}
