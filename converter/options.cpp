/*
 * Scans the option groups at the head of the command tail, blanking each consumed byte so naming
 * later sees only names. run_scan skips blanks, stops at the first token not starting with '-' or
 * '/', and inside a group hands each letter, folded to lower case, to act_on, whose Next answer
 * says whether the group goes on, the token is over, or naming must start at once. Some letters
 * read their own arguments from the same buffer: digits for -d, -x, -y, -t and -b, the rest of the
 * token for -p. The crop options keep the stub template's picture offset and length fields in step
 * with the settings.
 */
#include "converter/options.h"

#include <algorithm>

#include "run/console.h"
#include "converter/file_reports.h"
#include "converter/help_texts.h"
#include "converter/run.h"
#include "formats/raw_picture.h"
#include "game/hidden_game.h"

namespace converter {

using run::bell;
using run::common_exit;
using run::error_exit;
using run::print_char;
using run::print_line_end;
using run::print_text;
using run::Run;
using run::RunSettings;

namespace {

constexpr uint8_t blank = ' ';
constexpr uint8_t carriage_return = '\r';
constexpr uint8_t lower_case_bit = 0x20;

bool is_switch(uint8_t c) { return c == '-' || c == '/'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Marked noreturn: act_on and run_scan carry on after calling it as though the run has ended here.
[[noreturn]] void refuse_option(Run& run) {
    print_text(run.dos, "Sorry, invalid option");
    print_char(run.dos, bell);
    print_line_end(run.dos);
    error_exit(run);
}

// What the parse does after one option letter.
enum class Next { same_group, next_token, naming };

// Walks the command tail in place; `at` is the next character to read.
class OptionScan {
public:
    // text_ points straight into the DOS command tail, so the blanking edits the very tail naming
    // reads afterwards; choose_mode NUL-terminates it before parse_options runs.
    explicit OptionScan(Run& run) : run_(run), text_(run.dos.command_tail().text.data()) {}

    void run_scan();

private:
    uint8_t peek() const { return text_[at_]; }
    // Bytes are overwritten with blanks rather than removed, so positions and the tail length stay
    // unchanged.
    void consume() { text_[at_++] = blank; }
    // A long option word here, in any case, ending at a blank or the end:
    // consumed and true.
    bool take_word(std::string_view word);

    Next act_on(uint8_t letter);
    // Digits right here, each blanked, as a 16-bit number modulo 65,536.
    uint16_t read_number();
    uint16_t read_crop_lines();
    void take_top_crop(uint16_t lines);
    void take_bottom_crop(uint16_t lines);
    void take_password();

    Run& run_;
    uint8_t* text_;
    std::size_t at_ = 0;
};

void OptionScan::run_scan() {
    for (;;) {
        while (peek() == blank) ++at_;
        // Reaching the end while still among options means no source name followed: a tail such as
        // "-m -n" ends in the help screen.
        if (peek() == 0) show_help_screen(run_);  // options but no source name
        // The first token not starting with '-' or '/' is the source name and is left untouched
        // for naming.
        if (!is_switch(peek())) return;
        // --fit is matched before the switch is consumed and only as a whole word; "--fitx" falls
        // into the letter loop, where the second '-' is refused as an unknown letter.
        if (take_word(fit_option)) {
            run_.settings.fit = true;
            continue;
        }
        consume();
        for (;;) {
            uint8_t letter = peek();
            if (letter == 0) refuse_option(run_);  // a switch with nothing behind it
            consume();
            // Folding sets the 0x20 bit, so 'M' and 'm' match, while '?', '#', '$' and '%' already
            // carry it and pass unchanged.
            Next next = act_on(static_cast<uint8_t>(letter | lower_case_bit));
            if (next == Next::naming) return;
            if (next == Next::next_token) break;
            uint8_t behind = peek();
            // A group like "-mn" goes on while the next byte is a name character; a blank, control
            // byte, NUL or a new switch ends it, so "-m-n" reads as two groups.
            if (behind <= blank || is_switch(behind)) break;
        }
    }
}

bool OptionScan::take_word(std::string_view word) {
    // Each tail byte is compared with the 0x20 bit set, so the word must be given in lower case
    // and the tail matches in either case; a NUL in the tail mismatches before any read past it.
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((text_[at_ + i] | lower_case_bit) != static_cast<uint8_t>(word[i])) return false;
    // A name character right after the word means a longer token, not this option.
    if (text_[at_ + word.size()] > blank) return false;
    for (std::size_t i = 0; i < word.size(); ++i) consume();
    return true;
}

uint16_t OptionScan::read_number() {
    uint16_t value = 0;
    while (is_digit(peek())) {
        value = static_cast<uint16_t>(value * 10 + (peek() - '0'));
        consume();
    }
    return value;
}

uint16_t OptionScan::read_crop_lines() {
    uint16_t lines = read_number();
    // A number that ends the whole tail leaves no source name, so help is shown, as in run_scan.
    if (peek() == 0) show_help_screen(run_);
    return lines;
}

void OptionScan::take_top_crop(uint16_t lines) {
    RunSettings& s = run_.settings;
    // The other crop is read back from its byte offset, so both together must stay within 199
    // lines: after -b150, -t50 is refused and -t49 accepted.
    uint16_t bottom_lines = s.bottom_crop_offset / bytes_per_line;
    if (lines > max_cropped_lines || lines + bottom_lines > max_cropped_lines) refuse_option(run_);
    s.top_crop_offset = static_cast<uint16_t>(lines * bytes_per_line);
    formats::put_le16(run_.program_head.data(), viewer::picture_offset_field, s.top_crop_offset);
    formats::put_le16(run_.program_head.data(), viewer::picture_length_field,
                      static_cast<uint16_t>(viewer::full_picture_length - s.top_crop_offset - s.bottom_crop_offset));
}

void OptionScan::take_bottom_crop(uint16_t lines) {
    RunSettings& s = run_.settings;
    uint16_t top_lines = s.top_crop_offset / bytes_per_line;
    if (lines > max_cropped_lines || lines + top_lines > max_cropped_lines) refuse_option(run_);
    // -b0 leaves everything as it was, whereas -t0 still rewrites the template fields with offset
    // 0.
    if (lines == 0) return;
    s.bottom_crop_offset = static_cast<uint16_t>(lines * bytes_per_line);
    s.feed_end_position = static_cast<uint16_t>(viewer::full_picture_length - s.bottom_crop_offset);
    // From the first pixel when the crop reaches above the mark's start.
    s.mark_start_position = s.bottom_crop_offset < viewer::mark_start_position
                                ? static_cast<uint16_t>(viewer::mark_start_position - s.bottom_crop_offset)
                                : 0;
    formats::put_le16(run_.program_head.data(), viewer::picture_length_field,
                      static_cast<uint16_t>(viewer::full_picture_length - s.top_crop_offset - s.bottom_crop_offset));
}

void OptionScan::take_password() {
    // The password goes straight into the stub template, ended by CR and NUL, so up to
    // password_max_length + 2 bytes are written.
    uint8_t* field = run_.program_head.data() + viewer::password_field;
    std::size_t length = 0;
    for (;;) {
        uint8_t c = peek();
        // Only a blank ends the password; its bytes are stored as typed and blanked before naming
        // upper-cases the tail, so their case is kept.
        if (c == blank) {
            field[length] = carriage_return;
            field[length + 1] = 0;
            return;
        }
        if (c == 0) show_help_screen(run_);
        if (c < blank) {
            print_text(run_.dos, "No source file: Use -h for help");
            print_line_end(run_.dos);
            error_exit(run_);
        }
        // The check comes before storing, so exactly 16 characters are accepted and a 17th is
        // refused.
        if (length == viewer::password_max_length) {
            print_text(run_.dos, "Password longer than 16 characters");
            print_char(run_.dos, bell);
            print_line_end(run_.dos);
            error_exit(run_);
        }
        field[length++] = c;
        consume();
    }
}

Next OptionScan::act_on(uint8_t letter) {
    RunSettings& s = run_.settings;
    switch (letter) {
    case '?':
    case 'h': show_help_screen(run_);
    case 'n': s.no_mlt = true; break;
    case 'm': s.mono = true; break;
    case 'o': s.no_border = true; break;
    case 'd':
        s.display = true;
        // The number counts double: -d5 sets display_ticks to 10, while -d alone keeps the
        // default.
        if (is_digit(peek())) s.display_ticks = static_cast<uint16_t>(2 * read_number());
        break;
    case 'f':
        s.caption = true;
        s.display = true;
        break;
    // -x sets the interlaced period and then does all that -y does.
    case 'x': s.blend_period = run::blend_period_interlaced; [[fallthrough]];
    case 'y':
        s.blend_flag = 1;
        // The tolerance keeps only 8 bits: -y12 gives 12, -y300 gives 44.
        if (is_digit(peek())) s.blend_tolerance = static_cast<uint8_t>(read_number());
        break;
    case 'i': s.info_only = 1; break;
    case '$': s.keep_temp_files = true; break;
    case '%': s.no_mark = true; break;
    // -p takes the rest of its token, so no letter can follow it in the group; parsing resumes at
    // the next token.
    case 'p': take_password(); return Next::next_token;
    // The number is read before the limits are checked, so -t with no digits crops 0 lines.
    case 't': take_top_crop(read_crop_lines()); break;
    case 'b': take_bottom_crop(read_crop_lines()); break;
    case '#': game::play_hidden_game(run_.dos);
    case 'z': s.no_instructions = true; break;
    case 's':
        if (s.fit) note_fit_unused(run_, 's');
        print_size_report(run_);
    case 'w': s.line_width = 36; break;
    case 'q':
        // The re-run parses the same tail again, so counting only on the first pass keeps each -q
        // counted once; each one steps every quantize letter one code up.
        if (!run_.rerun) {
            ++s.quantize_count;
            for (char& l : s.quantize_letters) l = static_cast<char>(l + 1);
        }
        break;
    case 'r': s.resize_only = true; break;
    // Parsing stops here, so later tokens reach naming unparsed: in "-u -m A.GIF" the source
    // becomes "-M" and the output "A.GIF".
    case 'u': s.uuencode = true; return Next::naming;
    case 'j': s.jpeg_source = true; break;
    case 'g':
        s.jpeg_to_gif_only = true;
        s.jpeg_source = true;
        break;
    case 'k': s.kill_gif = true; break;
    case 'c': s.delete_com = true; break;
    default: refuse_option(run_);
    }
    return Next::same_group;
}

}  // namespace

void parse_options(Run& run) {
    OptionScan(run).run_scan();
    const RunSettings& s = run.settings;
    // Only the first option that applies in the chain below gets a note, e.g. -u together with -d
    // reports only -U.
    if (!s.fit || run.rerun) return;  // the re-run parses the same options again
    // The options that make no picture program leave --fit nothing to do.
    if (s.uuencode)
        note_fit_unused(run, 'u');
    else if (s.jpeg_to_gif_only)
        note_fit_unused(run, 'g');
    else if (s.info_only)
        note_fit_unused(run, 'i');
    else if (s.caption)
        note_fit_unused(run, 'f');
    else if (s.display)
        note_fit_unused(run, 'd');
    else if (s.resize_only)
        note_fit_unused(run, 'r');
}

void note_fit_unused(Run& run, char letter) {
    print_text(run.dos, "Moxlar: --fit has nothing to do with -");
    // Clearing the 0x20 bit prints a letter in upper case, 'u' as 'U'.
    print_char(run.dos, static_cast<uint8_t>(letter & ~lower_case_bit));
    print_line_end(run.dos);
}

void reset_crop_values(Run& run) {
    // A default-constructed RunSettings supplies the start values, so they are defined in one
    // place; only the crop fields go back, every other setting is untouched.
    RunSettings defaults;
    run.settings.top_crop_offset = defaults.top_crop_offset;
    run.settings.bottom_crop_offset = defaults.bottom_crop_offset;
    run.settings.mark_start_position = defaults.mark_start_position;
    run.settings.feed_end_position = defaults.feed_end_position;
    formats::put_le16(run.program_head.data(), viewer::picture_offset_field, 0);
    formats::put_le16(run.program_head.data(), viewer::picture_length_field, viewer::full_picture_length);
}

void show_help_screen(Run& run) {
    for (const std::string& line : help::screen_lines()) {
        print_text(run.dos, line);
        print_line_end(run.dos);
    }
    common_exit(run);
}

void show_option_help(Run& run, uint8_t letter) {
    // Folded as in run_scan, so "-N" and "-n" find the same text; '#' and the help letters are
    // handled before any lookup.
    letter = static_cast<uint8_t>(letter | lower_case_bit);
    if (letter == '#') game::play_hidden_game(run.dos);
    if (letter == '?' || letter == 'h') show_help_screen(run);
    const std::vector<std::string>* text = help::option_text(letter);
    if (!text) {
        print_text(run.dos, "Sorry, Unknown Option");
        print_char(run.dos, bell);
        print_line_end(run.dos);
        error_exit(run);
    }
    for (const std::string& line : help::option_box_lines()) {
        print_text(run.dos, line);
        print_line_end(run.dos);
    }
    // Line ends go between the lines and one after the last, so no blank line trails the text.
    for (std::size_t i = 0; i < text->size(); ++i) {
        if (i > 0) print_line_end(run.dos);
        print_text(run.dos, (*text)[i]);
    }
    print_line_end(run.dos);
    common_exit(run);
}

}  // namespace converter
