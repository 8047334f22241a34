// Checking that a picture program is one the converter made: the viewer
// stub byte for byte outside its fields, fields as the converter fills
// them, the raw picture header's mark, 6-bit palette values and a size
// within the limit. Nothing is read before its place has been checked.
#include <algorithm>

#include "formats/raw_picture.h"
#include "unpack/numbers.h"
#include "unpack/unpack.h"
#include "viewer/stub_image.h"
#include "viewer/stub_layout.h"

namespace unpack {
namespace {

// The password keys must end in exactly one CR, just before the field's NUL.
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t blank = ' ';
// Palette values are 6-bit DAC levels, so 0 to 63 are accepted.
constexpr uint8_t largest_dac_level = 63;
// Picture offsets and lengths are counted in these units, so one screen row spans screen_width of
// them.
constexpr uint16_t row_bytes = screen_width;

// The fields the converter fills in: from the password to the name.
constexpr std::size_t fields_begin = viewer::password_field;
// The static_assert makes the skipped range end exactly where the video segment field begins, so
// every stub byte from there on is still compared.
constexpr std::size_t fields_end = viewer::name_field + viewer::name_field_size;
static_assert(fields_end == viewer::video_segment_field);

Problem altered(std::string message) { return Problem{Fault::altered, std::move(message)}; }

// Always writes four hex digits taken from the low 16 bits: 419 becomes "0x01A3".
std::string hex(std::size_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
    return text;
}

uint16_t word_at(std::span<const uint8_t> program, std::size_t offset) { return formats::le16(program.data(), offset); }

// The stub's own bytes, as far as the program reaches.
std::optional<Problem> check_stub_bytes(std::span<const uint8_t> program) {
    std::span<const uint8_t> stub = viewer::stub_bytes();
    // A program shorter than the stub is compared only as far as it goes; check_program then
    // reports it as truncated.
    std::size_t end = std::min(program.size(), viewer::stub_size);
    for (std::size_t at = 0; at < end; ++at) {
        // The password, reserved, picture, flag and name bytes vary per program, so they are
        // checked by their own rules instead.
        if (at >= fields_begin && at < fields_end) continue;
        if (program[at] != stub[at])
            return altered("byte " + hex(at) +
                           " of the viewer stub differs from ours: not a program the "
                           "converter wrote");
    }
    return std::nullopt;
}

// Characters, CR and NUL; or NUL first for no password. Returns the keys.
ValueOrProblem<std::vector<uint8_t>> check_password_field(std::span<const uint8_t> field) {
    // A NUL in the first byte means no password, which gives an empty key list.
    if (field[0] == 0) return std::vector<uint8_t>{};
    auto nul = std::find(field.begin(), field.end(), uint8_t{0});
    // Since field[0] is not NUL, any NUL found lies past the start, so keys below is never empty
    // and back() is valid.
    if (nul == field.end()) return altered("the password field has no NUL in its 18 bytes");
    std::vector<uint8_t> keys(field.begin(), nul);
    // "AB", CR, NUL gives the keys A, B, CR; a CR anywhere but last, or a second CR, is refused.
    if (keys.back() != carriage_return || std::count(keys.begin(), keys.end(), carriage_return) != 1)
        return altered("the password field does not hold characters, CR and NUL");
    return keys;
}

std::optional<Problem> check_picture_place(uint16_t offset, uint16_t length) {
    // With 320-byte rows, offset 640 and length 6400 pass (rows 2 to 21); offset 641, length 0, or
    // offset plus length past the screen fail.
    if (offset % row_bytes != 0 || length % row_bytes != 0 || length == 0 ||
        std::size_t{offset} + length > screen_pixels)
        return altered("picture offset " + grouped(offset) + " and length " + grouped(length) +
                       " are not whole rows of the 320x200 screen");
    return std::nullopt;
}

// The source's base name, then blanks; not read by the viewer.
ValueOrProblem<std::string> check_name_field(std::span<const uint8_t> field) {
    // The name ends at the first control character or blank; after that only blanks may follow, so
    // a NUL pad fails, while a name filling all the places passes.
    auto name_end = std::find_if(field.begin(), field.end(), [](uint8_t c) { return c <= blank; });
    if (!std::all_of(name_end, field.end(), [](uint8_t c) { return c == blank; }))
        return altered("the name field holds more than a name and blanks");
    return std::string(field.begin(), name_end);
}

}  // namespace

ValueOrProblem<ProgramFacts> check_program(std::span<const uint8_t> program) {
    static_assert(viewer::program_head_size == viewer::stub_size + raw_picture::header_block_size);
    // The stub is compared first, so no field is interpreted in a file that is not built on this
    // stub.
    if (std::optional<Problem> stub = check_stub_bytes(program)) return *stub;
    // Requiring more than the head (stub plus raw header block) leaves at least one stream byte,
    // and the fixed-place reads below stay inside the program.
    if (program.size() <= viewer::program_head_size)
        return Problem{Fault::truncated, "the picture program ends after " + grouped(program.size()) +
                                             " bytes, before its picture stream (which starts at byte " +
                                             grouped(viewer::program_head_size) + ")"};
    if (program.size() > viewer::max_program_size)
        return altered("the picture program has " + grouped(program.size()) + " bytes, more than the " +
                       grouped(viewer::max_program_size) + " a picture program may have");

    ProgramFacts facts;
    ValueOrProblem<std::vector<uint8_t>> keys =
        check_password_field(program.subspan(viewer::password_field, viewer::password_field_size));
    if (!keys.ok()) return keys.problem();
    facts.password_keys = std::move(keys.value());

    // The bytes from the reserved field up to the picture offset field must all be zero.
    if (!std::all_of(program.begin() + viewer::reserved_field, program.begin() + viewer::picture_offset_field,
                     [](uint8_t c) { return c == 0; }))
        return altered("the reserved bytes of the viewer stub are not zero");

    facts.picture_offset = word_at(program, viewer::picture_offset_field);
    facts.picture_length = word_at(program, viewer::picture_length_field);
    if (std::optional<Problem> place = check_picture_place(facts.picture_offset, facts.picture_length)) return *place;
    // check_picture_place bounds offset plus length by the screen, so this subtraction cannot
    // wrap: offset 640 and length 6400 give 2 top rows and 178 bottom rows on a 200-row screen.
    facts.top_rows = static_cast<uint16_t>(facts.picture_offset / row_bytes);
    facts.bottom_rows = static_cast<uint16_t>(screen_height - facts.top_rows - facts.picture_length / row_bytes);

    uint8_t mono = program[viewer::mono_flag_field], no_border = program[viewer::no_border_flag_field];
    // Each flag must be exactly 0 or 1; any other byte is taken as alteration.
    if (mono > 1 || no_border > 1) return altered("the mono or no-border flag holds neither 0 nor 1");
    facts.mono = mono == 1;
    facts.no_border = no_border == 1;

    ValueOrProblem<std::string> name = check_name_field(program.subspan(viewer::name_field, viewer::name_field_size));
    if (!name.ok()) return name.problem();
    facts.name = std::move(name.value());

    std::span<const uint8_t> header = program.subspan(viewer::raw_header_offset, raw_picture::header_size);
    if (header[raw_picture::signature] != 'Q' || header[raw_picture::signature + 1] != 'Z')
        return altered("the raw picture header behind the viewer stub does not start with \"QZ\"");
    facts.border_index = header[raw_picture::background_index];

    std::span<const uint8_t> palette = program.subspan(viewer::palette_offset, raw_picture::palette_size);
    // Each palette entry takes three bytes, so the first bad byte's position divided by 3 names
    // its entry: byte 7 is in entry 2.
    auto bright = std::find_if(palette.begin(), palette.end(), [](uint8_t c) { return c > largest_dac_level; });
    if (bright != palette.end())
        return altered("palette entry " + std::to_string((bright - palette.begin()) / 3) +
                       " has a value above 63, which a VGA cannot take");
    return facts;
}

}  // namespace unpack
