// Command-line reading of the JPEG converter program: keyword prefixes, the
// option values, the two file names, and the usage text.
#include "children/jpegconv/command_line.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

namespace jpegconv {

namespace {

// What a keyword does once recognised; several keywords share one action.
// clang-format off
enum class Action : uint8_t {
    // Several keywords share one action, so spellings such as colors, colours and quantize all set
    // the colour count.
    colours, fast, mono, dct, dither, scale, map, no_smooth, one_pass, max_memory, outfile, debug, other_format,
};
// clang-format on

struct Keyword {
    std::string_view name;
    // Together with table order, this decides short forms: "-d" fails dct and dither, which need
    // two letters, and so reaches debug; "-di" is dither and "-dc" is dct.
    std::size_t shortest;  // the shortest prefix accepted
    Action action;
};

// clang-format off
constexpr Keyword keywords[] = {
    {"colors", 1, Action::colours},    {"colours", 1, Action::colours},     {"quantize", 1, Action::colours},
    {"quantise", 1, Action::colours},  {"fast", 1, Action::fast},           {"mono", 1, Action::mono},
    {"dct", 2, Action::dct},           {"dither", 2, Action::dither},       {"scale", 1, Action::scale},
    {"map", 3, Action::map},           {"nosmooth", 3, Action::no_smooth},  {"onepass", 3, Action::one_pass},
    {"maxmemory", 3, Action::max_memory}, {"outfile", 4, Action::outfile},  {"debug", 1, Action::debug},
    {"verbose", 1, Action::debug},     {"bmp", 1, Action::other_format},    {"os2", 3, Action::other_format},
    {"pnm", 1, Action::other_format},  {"ppm", 1, Action::other_format},    {"rle", 1, Action::other_format},
    {"targa", 1, Action::other_format},
};
// clang-format on

struct Value {
    std::string_view name;
    std::size_t shortest;
    // The enum value stored as a byte, cast back by whoever reads option.choice.
    uint8_t choice;
};

// Both fast and float need two letters, so "-dct f" matches neither and is a usage error, while
// "-dct i" is integer.
constexpr Value dct_values[] = {
    {"int", 1, static_cast<uint8_t>(DctMethod::integer)},
    {"fast", 2, static_cast<uint8_t>(DctMethod::fast)},
    {"float", 2, static_cast<uint8_t>(DctMethod::floating)},
};
// "-dither order", as the usage text writes it, is a prefix of "ordered" and so accepted.
constexpr Value dither_values[] = {
    {"fs", 2, static_cast<uint8_t>(DitherMode::floyd_steinberg)},
    {"none", 2, static_cast<uint8_t>(DitherMode::none)},
    {"ordered", 2, static_cast<uint8_t>(DitherMode::ordered)},
};

// Lowers ASCII letters only, whatever the locale; the table names are already lower case, so only
// the typed text is lowered.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when `typed` is a prefix of `name` at least `shortest` long, in either case.
bool abbreviates(std::string_view typed, std::string_view name, std::size_t shortest) {
    // Typed text longer than the name is refused, so "-colorsx" matches nothing.
    if (typed.size() < shortest || typed.size() > name.size()) return false;
    for (std::size_t i = 0; i < typed.size(); ++i)
        if (lower(typed[i]) != name[i]) return false;
    return true;
}

// First match in table order wins, which is why "-c" is colors and "-m" is mono, not map or
// maxmemory.
const Keyword* find_keyword(std::string_view typed) {
    for (const Keyword& keyword : keywords)
        if (abbreviates(typed, keyword.name, keyword.shortest)) return &keyword;
    return nullptr;
}

template <std::size_t N>
std::optional<uint8_t> find_value(std::string_view typed, const Value (&values)[N]) {
    for (const Value& value : values)
        if (abbreviates(typed, value.name, value.shortest)) return value.choice;
    return std::nullopt;
}

// A decimal number of digits only, within `limit`.
std::optional<uint64_t> number(std::string_view text, uint64_t limit) {
    uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign, overflow reports an error, and the end test refuses trailing text,
    // so "12k" and "-5" both fail.
    if (error != std::errc{} || end != text.data() + text.size() || value > limit) return std::nullopt;
    return value;
}

// "M/N" with both sides positive.
bool parse_scale(std::string_view text, Option& option) {
    // Splits at the first slash: "1/2/3" leaves "2/3" as the denominator, which then fails as a
    // number.
    auto slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    constexpr uint64_t limit = std::numeric_limits<uint32_t>::max();
    auto numerator = number(text.substr(0, slash), limit);
    auto denominator = number(text.substr(slash + 1), limit);
    if (!numerator || !denominator || *numerator == 0 || *denominator == 0) return false;
    option.first = static_cast<uint32_t>(*numerator);
    option.second = static_cast<uint32_t>(*denominator);
    return true;
}

// "N" thousand bytes, or "Nm" / "NM" million bytes.
bool parse_memory(std::string_view text, Option& option) {
    // The plain unit is 1000 bytes: "64" gives 64,000 and "8m" or "8M" gives 8,000,000; a lone "m"
    // leaves empty text, which fails.
    uint64_t unit = 1000;
    if (!text.empty() && lower(text.back()) == 'm') {
        unit = 1000000;
        text.remove_suffix(1);
    }
    // Kept within what the library's long counter holds.
    auto value = number(text, static_cast<uint64_t>(std::numeric_limits<long>::max()) / unit);
    if (!value) return false;
    option.bytes = *value * unit;
    return true;
}

bool takes_value(Action action) {
    return action == Action::colours || action == Action::dct || action == Action::dither || action == Action::scale ||
           action == Action::map || action == Action::max_memory || action == Action::outfile;
}

// Applies one keyword with its value (empty when it takes none) to the line.
bool take_option(Action action, std::string_view value, CommandLine& line) {
    // Zero-initialised, so fields a kind does not use stay 0.
    Option option{};
    switch (action) {
    case Action::colours: {
        auto colours = number(value, std::numeric_limits<uint32_t>::max());
        if (!colours) return false;
        option.kind = Option::Kind::colours;
        option.first = static_cast<uint32_t>(*colours);
        break;
    }
    case Action::fast: option.kind = Option::Kind::fast; break;
    case Action::mono: option.kind = Option::Kind::mono; break;
    case Action::dct: {
        auto choice = find_value(value, dct_values);
        if (!choice) return false;
        option.kind = Option::Kind::dct;
        option.choice = *choice;
        break;
    }
    case Action::dither: {
        auto choice = find_value(value, dither_values);
        if (!choice) return false;
        option.kind = Option::Kind::dither;
        option.choice = *choice;
        break;
    }
    case Action::scale:
        option.kind = Option::Kind::scale;
        if (!parse_scale(value, option)) return false;
        break;
    case Action::map:
        if (value.empty()) return false;
        option.kind = Option::Kind::map;
        // The map file's name goes on the line, and a map option is still queued, unlike outfile,
        // which only sets the name.
        line.map_file = value;
        break;
    case Action::no_smooth: option.kind = Option::Kind::no_smooth; break;
    case Action::one_pass: option.kind = Option::Kind::one_pass; break;
    case Action::max_memory:
        option.kind = Option::Kind::max_memory;
        if (!parse_memory(value, option)) return false;
        break;
    case Action::outfile:
        if (value.empty()) return false;
        line.output = value;
        return true;
    // Each -debug or -verbose adds a level: "-d -v" gives 2.
    case Action::debug: ++line.trace_level; return true;
    case Action::other_format: option.kind = Option::Kind::other_format; break;
    }
    // Options are kept in command-line order, repeats included.
    line.options.push_back(option);
    return true;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::size_t at = 0;
    bool named_output = false;
    // Options run up to the first word that does not start with "-" (a lone
    // "-" is a name).
    while (at < arguments.size() && arguments[at].size() > 1 && arguments[at][0] == '-') {
        const Keyword* keyword = find_keyword(std::string_view(arguments[at]).substr(1));
        ++at;
        if (!keyword) {
            line.usage_error = true;
            return line;
        }
        std::string_view value;
        if (takes_value(keyword->action)) {
            if (at == arguments.size()) {
                line.usage_error = true;
                return line;
            }
            // The next word is taken as the value even if it starts with "-": "-outfile -x" names
            // the output "-x".
            value = arguments[at++];
        }
        if (!take_option(keyword->action, value, line)) {
            line.usage_error = true;
            return line;
        }
        // A repeated -outfile overwrites the earlier name; the flag only changes how many names
        // must follow.
        if (keyword->action == Action::outfile) named_output = true;
    }
    const std::size_t names = arguments.size() - at;
    // With -outfile exactly one name must remain, otherwise two: "-colors 16 in.jpg out.gif"
    // leaves at = 2 and two names.
    if (names != (named_output ? 1u : 2u)) {
        line.usage_error = true;
        return line;
    }
    // The first name is the input; the output comes from the second name or from -outfile.
    line.input = arguments[at];
    if (!named_output) line.output = arguments[at + 1];
    return line;
}

// The text is built fresh on each call, with program_name at the start of the title and usage
// lines.
std::string usage_text() {
    const std::string default_mark = " (default)";
    std::string text;
    text += "\n";
    text += std::string(program_name) + "  JPEG to GIF conversion for MOXLAR, on the libjpeg-turbo library\n";
    text += "Converts .JPG image files to .GIF format\n";
    text += "Usage: " + std::string(program_name) + " [-options] INFILE.JPG OUTFILE.GIF\n";
    text += "\n";
    text += "Options (names may be reduced to -c -f -m):\n";
    text += "  -colors N      Reduce image to no more than N colors\n";
    text += "  -fast          Fast, low-quality processing\n";
    text += "  -mono          Force mono (greyscale) output\n";
    text += "Options for advanced users:\n";
    text += "  -dct int       Use integer DCT method" + default_mark + "\n";
    text += "  -dct fast      Use fast integer DCT (less accurate)\n";
    text += "  -dct float     Use floating-point DCT method\n";
    text += "  -scale M/N     Scale output image by fraction M/N, eg, 1/8\n";
    text += "  -dither fs     Use F-S dithering (default)\n";
    text += "  -dither none   Don't use dithering in quantization\n";
    text += "  -dither order  Use ordered dither (medium speed, quality)\n";
    text += "  -map FILE      Map to colors used in named image file\n";
    text += "  -nosmooth      Don't use high-quality upsampling\n";
    text += "  -onepass       Use 1-pass quantization (fast, low quality)\n";
    text += "  -maxmemory N   Maximum memory to use (in kbytes)\n";
    text += "  -debug         Emit debug output\n";
    return text;
}

}  // namespace jpegconv
