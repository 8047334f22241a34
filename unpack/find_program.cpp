// Finding the picture program in an input: the .COM itself, or the first
// MLT program in a text. The text may be the whole MLT file, the part below
// its clip line, or a longer text around it (a saved e-mail), with lines
// ending in CR LF, LF or CR and blanks added behind them. The bootstrap
// block is found line by line, in either of its known layouts (the current
// one, and the one MLT texts were written with before it had a check field);
// its encoded text is then read the way the block reads it, skipping every
// byte below "!", up to the end marker. A copy whose program fails the
// later checks is passed over as well.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "text/bootstrap/bootstrap_block.h"
#include "layout/mlt_layout.h"
#include "unpack/first_block.h"
#include "unpack/numbers.h"
#include "unpack/unpack.h"
#include "viewer/stub_image.h"
#include "viewer/stub_layout.h"

namespace unpack {
namespace {

// The stub's first bytes, before its first field (the entry jump and the
// decoder's starting values), tell a picture program from anything else.
constexpr std::size_t stub_head_size = viewer::password_field;
// So do its bytes behind the fields, to the end of the stub.
constexpr std::ptrdiff_t stub_tail = viewer::video_segment_field;

constexpr std::size_t block_lines = 7;
constexpr std::size_t block_line_chars = text::bootstrap_line_size - text::line_end.size();  // 64
static_assert(block_lines * text::bootstrap_line_size == text::bootstrap_size);

// The fields inside the block's lines.
struct LineField {
    std::size_t line, column, size;
};
constexpr LineField name_field{text::bootstrap_name_field / text::bootstrap_line_size,
                               text::bootstrap_name_field % text::bootstrap_line_size, text::bootstrap_name_field_size};
constexpr LineField size_field{text::bootstrap_size_field / text::bootstrap_line_size,
                               text::bootstrap_size_field % text::bootstrap_line_size, text::bootstrap_size_field_size};
constexpr LineField check_field{text::bootstrap_check_field / text::bootstrap_line_size,
                                text::bootstrap_check_field % text::bootstrap_line_size,
                                text::bootstrap_check_field_size};

constexpr uint8_t first_printable = '!';
constexpr uint8_t last_printable = '~';
constexpr unsigned largest_group = (1u << text::group_bits) - 1;

// The smallest program the size field may name: the head and a stream of
// a clear code, one pixel and the end code.
constexpr std::size_t smallest_program = viewer::program_head_size + 4;

Problem problem(Fault fault, std::string message) { return Problem{fault, std::move(message)}; }

bool in_field(const LineField& field, std::size_t line, std::size_t column) {
    return line == field.line && column >= field.column && column < field.column + field.size;
}

// The layouts of the bootstrap block the back-converter knows: the one the
// converter writes, and the first one, without the check field.
enum class Layout { current, first };
constexpr Layout layouts[] = {Layout::current, Layout::first};

std::span<const uint8_t> block_line(Layout layout, std::size_t index) {
    if (layout == Layout::first) {
        std::string_view line = first_block_lines[index];
        return {reinterpret_cast<const uint8_t*>(line.data()), line.size()};
    }
    return {text::bootstrap_block + index * text::bootstrap_line_size, block_line_chars};
}

// The places the writer fills: any printable character may stand there.
bool in_a_field(Layout layout, std::size_t line, std::size_t column) {
    return in_field(name_field, line, column) || in_field(size_field, line, column) ||
           (layout == Layout::current && in_field(check_field, line, column));
}

// One line of the input: its characters without the line end and without
// blanks (spaces, TABs) behind them, and its number counted from 1.
struct Line {
    std::size_t begin = 0, end = 0;
    std::size_t number = 0;
};

// Walks the input's lines, skipping lines that are empty or blank.
class LineCursor {
public:
    explicit LineCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::optional<Line> next() {
        while (at_ < bytes_.size()) {
            Line line{at_, at_, number_};
            while (at_ < bytes_.size() && bytes_[at_] != '\r' && bytes_[at_] != '\n') ++at_;
            line.end = at_;
            while (line.end > line.begin && (bytes_[line.end - 1] == ' ' || bytes_[line.end - 1] == '\t')) --line.end;
            skip_line_end();
            if (line.end > line.begin) return line;
        }
        return std::nullopt;
    }

private:
    void skip_line_end() {
        if (at_ >= bytes_.size()) return;
        if (bytes_[at_] == '\r' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '\n') ++at_;
        ++at_;
        ++number_;
    }

    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
    std::size_t number_ = 1;
};

// Whether a line of the input is line `index` of the bootstrap block, or
// as far as it goes; the name and size fields may hold any printable
// character here.
bool matches_block_line(Layout layout, std::span<const uint8_t> chars, std::size_t index) {
    std::span<const uint8_t> ours = block_line(layout, index);
    if (chars.size() > ours.size()) return false;
    for (std::size_t column = 0; column < chars.size(); ++column) {
        if (in_a_field(layout, index, column)) {
            if (chars[column] < first_printable || chars[column] > last_printable) return false;
        } else if (chars[column] != ours[column]) {
            return false;
        }
    }
    return true;
}

bool is_block_line(Layout layout, std::span<const uint8_t> chars, std::size_t index) {
    return chars.size() == block_line_chars && matches_block_line(layout, chars, index);
}

// A line cut short: the first characters of the block's line.
bool is_start_of_block_line(Layout layout, std::span<const uint8_t> chars, std::size_t index) {
    return chars.size() < block_line_chars && matches_block_line(layout, chars, index);
}

struct BlockLine {
    Layout layout;
    std::size_t index;
};

std::optional<BlockLine> find_block_line(std::span<const uint8_t> chars) {
    for (Layout layout : layouts)
        for (std::size_t index = 0; index < block_lines; ++index)
            if (is_block_line(layout, chars, index)) return BlockLine{layout, index};
    return std::nullopt;
}

// Whether a line starts like the first line of a known block.
bool starts_like_a_block(std::span<const uint8_t> chars) {
    for (Layout layout : layouts) {
        std::span<const uint8_t> lead = block_line(layout, 0).first(16);
        if (chars.size() >= lead.size() && std::equal(lead.begin(), lead.end(), chars.begin())) return true;
    }
    return false;
}

bool contains(std::span<const uint8_t> bytes, std::string_view piece) {
    return std::search(bytes.begin(), bytes.end(), piece.begin(), piece.end()) != bytes.end();
}

// Quoted-printable text writes every "=" of the block as "=3D".
std::string with_encoding_hint(std::span<const uint8_t> bytes, std::string message) {
    if (contains(bytes, "=3D")) message += " (the text looks quoted-printable: save the message as plain text)";
    return message;
}

// Why no bootstrap block was found, from what the text does hold.
Problem no_block_found(std::span<const uint8_t> bytes, std::optional<Problem> first_damage) {
    if (first_damage) return *first_damage;
    std::string_view clip_line = text::header_lines.back();
    std::string_view title_line = text::header_lines.front();
    std::string_view end_line = text::trailer_lines[1];
    if (contains(bytes, clip_line) || contains(bytes, title_line) || contains(bytes, end_line))
        return problem(Fault::truncated,
                       "MLT text without its bootstrap block: it holds the instructions or the closing lines, "
                       "but not the seven lines below the clip line");
    return problem(Fault::foreign, "not a MOXLAR picture program or MLT text");
}

// The picture program's length from the size field: four upper-case
// hexadecimal digits.
ValueOrProblem<std::size_t> read_size_field(std::span<const uint8_t> line) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < size_field.size; ++i) {
        uint8_t c = line[size_field.column + i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return problem(
                Fault::altered,
                "the MLT bootstrap block's size field \"" +
                    std::string(line.begin() + static_cast<std::ptrdiff_t>(size_field.column),
                                line.begin() + static_cast<std::ptrdiff_t>(size_field.column + size_field.size)) +
                    "\" is not four hexadecimal digits");
        n = n * 16 + digit;
    }
    if (n < smallest_program || n > text::mlt_size_limit)
        return problem(Fault::altered, "the MLT bootstrap block's size field names " + grouped(n) +
                                           " bytes; an MLT program carries " + grouped(smallest_program) + " to " +
                                           grouped(text::mlt_size_limit));
    return n;
}

// Collects 13-bit groups most significant bit first into bytes.
class GroupSink {
public:
    explicit GroupSink(std::size_t n) : n_(n) { bytes_.reserve(n); }

    void put(unsigned group) {
        pending_ = (pending_ << text::group_bits) | group;
        pending_bits_ += text::group_bits;
        while (pending_bits_ >= 8) {
            pending_bits_ -= 8;
            if (bytes_.size() < n_) bytes_.push_back(static_cast<uint8_t>(pending_ >> pending_bits_));
        }
        pending_ &= (1u << pending_bits_) - 1;
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::size_t n_;
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    unsigned pending_bits_ = 0;
};

std::string character_text(uint8_t c) {
    std::string shown;
    if (c >= 0x20 && c < 0x7F) {
        shown += '"';
        shown += static_cast<char>(c);
        shown += "\" ";
    }
    shown += "(code ";
    shown += std::to_string(c);
    shown += ')';
    return shown;
}

// Decodes the encoded text from `at` to the end marker into n bytes.
ValueOrProblem<std::vector<uint8_t>> decode_text(std::span<const uint8_t> bytes, std::size_t at, std::size_t line,
                                                 std::size_t n) {
    const std::size_t groups_needed = text::group_count(static_cast<uint32_t>(n));
    GroupSink sink(n);
    std::size_t groups = 0;
    constexpr unsigned no_character = ~0u;
    unsigned first_of_pair = no_character;  // the first character of an open pair
    for (; at < bytes.size(); ++at) {
        uint8_t c = bytes[at];
        if (c == '\n') ++line;
        if (c < first_printable) continue;  // line ends and blanks, as the block skips them
        if (c == text::end_marker) {
            if (first_of_pair != no_character)
                return problem(Fault::altered,
                               "the MLT text's encoded text has an odd number of characters "
                               "before its end marker \"~\" (line " +
                                   std::to_string(line) + ")");
            if (groups < groups_needed)
                return problem(Fault::altered, "the MLT text's encoded text holds " + grouped(groups) +
                                                   " character pairs where its " + grouped(n) + " bytes need " +
                                                   grouped(groups_needed) + ": lines are missing");
            return sink.take();
        }
        unsigned value = c - text::alphabet_first;
        if (value >= text::alphabet_size)
            return problem(Fault::altered, "character " + character_text(c) + " on line " + std::to_string(line) +
                                               " is not part of an MLT text's encoding");
        if (first_of_pair == no_character) {
            first_of_pair = value;
            continue;
        }
        unsigned group = first_of_pair * text::alphabet_size + value;
        first_of_pair = no_character;
        if (group > largest_group)
            return problem(Fault::altered, "a character pair on line " + std::to_string(line) + " stands for " +
                                               grouped(group) + ", more than 13 bits hold");
        if (++groups > groups_needed)
            return problem(Fault::altered, "the MLT text's encoded text goes on past the " + grouped(n) +
                                               " bytes its size field names (line " + std::to_string(line) + ")");
        sink.put(group);
    }
    return problem(Fault::truncated, "the MLT text ends without its end marker \"~\", after " + grouped(groups) +
                                         " of " + grouped(groups_needed) + " character pairs");
}

// The MLT program whose bootstrap block starts at `first` (a line equal to
// the first line of the block in `layout`), or why it cannot be read.
ValueOrProblem<Found> read_mlt_program(std::span<const uint8_t> bytes, LineCursor cursor, const Line& first,
                                       Layout layout) {
    Line line = first;
    std::array<Line, block_lines> lines{};
    lines[0] = first;
    for (std::size_t index = 1; index < block_lines; ++index) {
        std::optional<Line> next = cursor.next();
        if (!next)
            return problem(Fault::truncated, "the MLT text ends inside its bootstrap block, after line " +
                                                 std::to_string(index) + " of " + std::to_string(block_lines));
        line = *next;
        std::span<const uint8_t> chars = bytes.subspan(line.begin, line.end - line.begin);
        if (!is_block_line(layout, chars, index) && is_start_of_block_line(layout, chars, index) &&
            !LineCursor(cursor).next())
            return problem(Fault::truncated, "the MLT text ends inside its bootstrap block, in line " +
                                                 std::to_string(index + 1) + " of " + std::to_string(block_lines));
        if (!is_block_line(layout, chars, index))
            return problem(Fault::altered,
                           with_encoding_hint(bytes, "line " + std::to_string(line.number) + " should be line " +
                                                         std::to_string(index + 1) +
                                                         " of the MLT bootstrap block but differs from it"));
        lines[index] = line;
    }
    const Line& sized = lines[size_field.line];
    ValueOrProblem<std::size_t> n = read_size_field(bytes.subspan(sized.begin, sized.end - sized.begin));
    if (!n.ok()) return n.problem();
    const Line& last = lines[block_lines - 1];
    ValueOrProblem<std::vector<uint8_t>> program = decode_text(bytes, last.end, last.number, n.value());
    if (!program.ok()) return program.problem();
    return Found{Form::mlt_text, std::move(program.value()), first.number};
}

// Why a program read from an MLT copy is not one the converter wrote (its
// stub, fields, palette or stream), or nothing when it is intact.
std::optional<Problem> program_damage(std::span<const uint8_t> program) {
    std::optional<Problem> damage;
    ValueOrProblem<ProgramFacts> facts = check_program(program);
    if (!facts.ok()) {
        damage = facts.problem();
    } else {
        ValueOrProblem<std::vector<uint8_t>> pixels =
            decode_stream(program.subspan(viewer::stream_offset), facts.value().picture_length);
        if (!pixels.ok()) damage = pixels.problem();
    }
    if (damage) damage->message = "in its MLT program: " + damage->message;
    return damage;
}

ValueOrProblem<Found> find_mlt_program(std::span<const uint8_t> bytes) {
    LineCursor cursor(bytes);
    std::optional<Problem> first_damage;
    while (std::optional<Line> line = cursor.next()) {
        std::span<const uint8_t> chars = bytes.subspan(line->begin, line->end - line->begin);
        std::optional<BlockLine> found_line = find_block_line(chars);
        if (!found_line) {
            if (!first_damage && starts_like_a_block(chars))
                first_damage =
                    problem(Fault::altered, with_encoding_hint(bytes, "line " + std::to_string(line->number) +
                                                                          " starts like the MLT bootstrap "
                                                                          "block but differs from it"));
            continue;
        }
        if (found_line->index > 0) {
            if (!first_damage)
                first_damage = problem(Fault::truncated, "the MLT program's first lines are missing: line " +
                                                             std::to_string(line->number) + " is line " +
                                                             std::to_string(found_line->index + 1) +
                                                             " of its bootstrap block (cut below the clip line?)");
            continue;
        }
        // A damaged copy (a mail quoting one, say): an intact one may follow.
        ValueOrProblem<Found> found = read_mlt_program(bytes, cursor, *line, found_line->layout);
        std::optional<Problem> damage = found.ok() ? program_damage(found.value().program) : found.problem();
        if (!damage) return found;
        if (!first_damage) first_damage = std::move(damage);
    }
    return no_block_found(bytes, first_damage);
}

}  // namespace

ValueOrProblem<Found> find_program(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return problem(Fault::foreign, "empty file: not a MOXLAR picture program or MLT text");
    if (bytes.size() > max_input_size)
        return problem(Fault::foreign, "more than " + grouped(max_input_size) +
                                           " bytes: too large for a MOXLAR picture program or MLT text");
    std::span<const uint8_t> stub = viewer::stub_bytes();
    std::size_t compared = std::min(bytes.size(), stub_head_size);
    if (std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), stub.begin())) {
        if (compared < stub_head_size)
            return problem(Fault::truncated, "the picture program ends after " + grouped(bytes.size()) +
                                                 " bytes, inside its viewer stub");
        return Found{Form::program, {bytes.begin(), bytes.end()}, 0};
    }
    // A stub altered in its first bytes still has the rest of ours.
    if (bytes.size() >= viewer::stub_size &&
        std::equal(stub.begin() + stub_tail, stub.end(), bytes.begin() + stub_tail))
        return Found{Form::program, {bytes.begin(), bytes.end()}, 0};
    // Binary data is no text; it may still hold our block's lines, as the
    // converter's own executable does.
    if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end())
        return problem(Fault::foreign, "not a MOXLAR picture program or MLT text");
    return find_mlt_program(bytes);
}

}  // namespace unpack
