// The back-converter's core in memory: the stream decoder against the
// format's worked examples and its faults, MLT programs found in texts of
// every line-end shape, the keys a DOS keyboard gives for a password typed
// at the host, and the DAC's colours as the preview shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dos/screen_image.h"
#include "dos/vga_state.h"
#include "tests/unpack/unpack_support.h"
#include "tests/viewer/picture_program.h"
#include "text/bootstrap/bootstrap_block.h"
#include "text/mlt.h"
#include "layout/mlt_layout.h"
#include "unpack/first_block.h"
#include "unpack/password.h"
#include "unpack/unpack.h"
#include "viewer/stub_layout.h"

namespace {

using unpack::Fault;
using Bytes = std::vector<uint8_t>;

TEST(UnpackStream, DecodesTheWorkedExamples) {
    const Bytes sevens = {0x00, 0x0F, 0x08, 0x3C, 0x10, 0x10};
    auto four = unpack::decode_stream(sevens, 4);
    ASSERT_TRUE(four.ok()) << four.problem().message;
    EXPECT_EQ(four.value(), (Bytes{7, 7, 7, 7}));

    const Bytes pairs = {0x00, 0x83, 0x08, 0x11, 0x48, 0x30, 0x20};
    auto seven = unpack::decode_stream(pairs, 7);
    ASSERT_TRUE(seven.ok()) << seven.problem().message;
    EXPECT_EQ(seven.value(), (Bytes{65, 66, 65, 66, 65, 66, 65}));
}

// Streams from the viewer tests' own encoder: one colour (codes of 9 and 10
// bits only) and noise that fills the table again and again.
TEST(UnpackStream, DecodesWhatAnIndependentEncoderWrites) {
    for (const Bytes& pixels :
         {Bytes(64000, 3), viewer_test::noise_pixels(64000, 4), viewer_test::smooth_pixels(64000, 5)}) {
        viewer_test::Stream stream = viewer_test::encode(pixels);
        auto decoded = unpack::decode_stream(stream.bytes, 64000);
        ASSERT_TRUE(decoded.ok()) << decoded.problem().message;
        EXPECT_TRUE(decoded.value() == pixels);
    }
    EXPECT_GE(viewer_test::encode(viewer_test::noise_pixels(64000, 4)).clear_codes, 10);
}

TEST(UnpackStream, RefusesWhatTheViewerWouldShowWrongly) {
    const Bytes sevens = {0x00, 0x0F, 0x08, 0x3C, 0x10, 0x10};
    struct Case {
        std::string name;
        Bytes stream;
        uint16_t pixels;
        Fault fault;
        std::string message;
        // clang-format off
    } cases[] = {
        {"empty", {}, 4, Fault::altered, "does not start with a clear code"},
        {"end code first", {0x01, 0x02}, 4, Fault::altered, "does not start with a clear code"},
        {"cut before the end code", {0x00, 0x0F, 0x08, 0x3C, 0x10}, 4, Fault::truncated,
         "ends before its end code, after 4 of 4 pixels"},
        {"more pixels", sevens, 3, Fault::altered, "expands to more than the 3 pixels"},
        {"fewer pixels", sevens, 5, Fault::altered, "expands to 4 pixels, not the 5"},
        {"bits after the end code", {0x00, 0x0F, 0x08, 0x3C, 0x10, 0x30}, 4, Fault::altered,
         "bits follow the picture stream's end code"},
        {"a byte after the end code", {0x00, 0x0F, 0x08, 0x3C, 0x10, 0x10, 0x00}, 4, Fault::altered,
         "1 byte follows"},
        // clear, 7, then 259 while 258 is the next code to define
        {"code ahead of the table", {0x00, 0x0F, 0x0C, 0x04, 0x04}, 4, Fault::altered,
         "names code 259 before it is defined"},
        // clear, then 258 right after it
        {"string code after a clear code", {0x00, 0x05, 0x02}, 4, Fault::altered,
         "a string code follows a clear code"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = unpack::decode_stream(c.stream, c.pixels);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.problem().fault, c.fault);
        EXPECT_NE(decoded.problem().message.find(c.message), std::string::npos) << decoded.problem().message;
    }
}

// --- MLT texts in every shape a mail path leaves them ------------------------------

Bytes plain_program() {
    viewer_test::ProgramSpec parts;
    parts.pixels = viewer_test::pattern_pixels(64000);
    parts.palette = viewer_test::random_palette(8);
    return viewer_test::build_program(parts).bytes;
}

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

Bytes line_ends(const Bytes& text, const std::string& line_end, const std::string& blanks = "") {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            out += blanks + line_end;
            ++at;
        } else {
            out += static_cast<char>(text[at]);
        }
    }
    return Bytes(out.begin(), out.end());
}

TEST(UnpackMlt, FindsTheProgramWhateverTheLineEnds) {
    const Bytes program = plain_program();
    const Bytes file = text::build_mlt_bytes(program, "PIC", text::line_width_default, true);
    const Bytes bare = text::build_mlt_bytes(program, "PIC", text::line_width_wide, false);
    const std::string clip = as_text(file).substr(text::header_size);
    const Bytes damaged_copy = [&] {
        Bytes copy = file;
        copy[text::header_size + text::bootstrap_size + 100] = '}';
        return copy;
    }();
    struct Case {
        std::string name;
        Bytes text;
        std::size_t block_line;
    } cases[] = {
        {"the whole file", file, 12},
        {"cut at the clip line", Bytes(clip.begin(), clip.end()), 1},
        {"without instructions, 72-character lines", bare, 1},
        {"LF line ends", line_ends(file, "\n"), 12},
        {"CR line ends", line_ends(file, "\r"), 12},
        {"CR CR LF line ends", line_ends(file, "\r\r\n"), 23},
        {"trailing blanks", line_ends(file, "\r\n", " \t "), 12},
        {"inside a mail", unpack_test::mail_around(file), 21},
        {"after a damaged copy",
         [&] {
             Bytes both = damaged_copy;
             both.insert(both.end(), file.begin(), file.end());
             return both;
         }(),
         static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')) + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = unpack::find_program(c.text);
        ASSERT_TRUE(found.ok()) << found.problem().message;
        EXPECT_EQ(found.value().form, unpack::Form::mlt_text);
        EXPECT_TRUE(found.value().program == program);
        EXPECT_EQ(found.value().mlt_line, c.block_line);
    }
}

// A text may hold copies whose layout is sound but whose program the
// converter never wrote (a quoted copy someone edited, a stub patched by a
// virus scanner): each is passed over for the first intact one. With none
// intact, the first copy's fault is the one reported.
TEST(UnpackMlt, PassesOverCopiesWhoseProgramIsDamaged) {
    const Bytes program = plain_program();
    auto mlt_of = [](const Bytes& p) { return text::build_mlt_bytes(p, "PIC", text::line_width_default, true); };
    auto changed = [&](std::size_t at, uint8_t value) {
        Bytes p = program;
        p.at(at) = value;
        return p;
    };
    auto then = [](Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const Bytes stub_changed = changed(0x212, program[0x212] ^ 0x01);
    const Bytes palette_changed = changed(viewer::palette_offset + 5, 64);
    const Bytes stream_lengthened = [&] {
        Bytes p = program;
        p.push_back(0);
        return p;
    }();
    const Bytes intact = mlt_of(program);
    struct Damaged {
        std::string name;
        Bytes program;
        std::string message;
    } damaged[] = {
        {"stub byte", stub_changed, "in its MLT program: byte 0x0212 of the viewer stub differs from ours"},
        {"palette value", palette_changed, "in its MLT program: palette entry 1 "},
        {"stream", stream_lengthened, "in its MLT program: 1 byte follows"},
    };
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.name);
        const Bytes copy = mlt_of(d.program);
        auto found = unpack::find_program(then(copy, intact));
        ASSERT_TRUE(found.ok()) << found.problem().message;
        EXPECT_TRUE(found.value().program == program);
        EXPECT_EQ(found.value().mlt_line, static_cast<std::size_t>(std::count(copy.begin(), copy.end(), '\n')) + 12);
        ASSERT_TRUE(unpack::unpack_screen(then(unpack_test::mail_around(line_ends(copy, "\n")), intact)).ok());

        auto alone = unpack::find_program(copy);
        ASSERT_FALSE(alone.ok());
        EXPECT_EQ(alone.problem().fault, Fault::altered);
        EXPECT_NE(alone.problem().message.find(d.message), std::string::npos) << alone.problem().message;
    }
    // Two damaged copies: the first one's fault, in either order.
    auto stub_first = unpack::find_program(then(mlt_of(stub_changed), mlt_of(stream_lengthened)));
    ASSERT_FALSE(stub_first.ok());
    EXPECT_NE(stub_first.problem().message.find("viewer stub differs"), std::string::npos);
    auto stream_first = unpack::find_program(then(mlt_of(stream_lengthened), mlt_of(stub_changed)));
    ASSERT_FALSE(stream_first.ok());
    EXPECT_NE(stream_first.problem().message.find("1 byte follows"), std::string::npos);
}

// MLT texts written before the block had its check field carry the first
// block: its seven lines with the name and size fields filled, no check
// field. They are still read, in every shape the current ones are.
TEST(UnpackMlt, ReadsTextsWithTheFirstBlock) {
    const Bytes program = plain_program();
    const Bytes current = text::build_mlt_bytes(program, "PIC", text::line_width_default, true);
    Bytes first = current;
    const std::size_t block = text::header_size;
    for (std::size_t line = 0; line < unpack::first_block_lines.size(); ++line) {
        const std::string_view chars = unpack::first_block_lines[line];
        std::copy(chars.begin(), chars.end(),
                  first.begin() + static_cast<std::ptrdiff_t>(block + line * text::bootstrap_line_size));
    }
    for (std::size_t f : {text::bootstrap_name_field, text::bootstrap_size_field})
        for (std::size_t i = 0; i < 4; ++i) first[block + f + i] = current[block + f + i];
    ASSERT_NE(first, current);
    ASSERT_EQ(as_text(first).substr(block + text::bootstrap_check_field, 2), "A#") << "the first block there";

    for (const Bytes& text : {first, line_ends(first, "\n"), unpack_test::mail_around(line_ends(first, "\r"))}) {
        auto found = unpack::find_program(text);
        ASSERT_TRUE(found.ok()) << found.problem().message;
        EXPECT_TRUE(found.value().program == program);
    }
    // Its lines are the first block's, not just any: one changed is damage.
    Bytes altered = first;
    altered[block + 3 * text::bootstrap_line_size + 10] ^= 1;
    auto refused = unpack::find_program(altered);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.problem().fault, Fault::altered);
}

TEST(UnpackMlt, ProgramAndTextGiveTheSameScreen) {
    const Bytes program = plain_program();
    auto from_program = unpack::unpack_screen(program);
    auto from_text = unpack::unpack_screen(text::build_mlt_bytes(program, "PIC", text::line_width_default, true));
    ASSERT_TRUE(from_program.ok()) << from_program.problem().message;
    ASSERT_TRUE(from_text.ok()) << from_text.problem().message;
    EXPECT_EQ(from_program.value().found.form, unpack::Form::program);
    EXPECT_TRUE(from_program.value().screen.pixels == from_text.value().screen.pixels);
    EXPECT_TRUE(from_program.value().screen.dac == from_text.value().screen.dac);
}

// --- Passwords -------------------------------------------------------------------------

TEST(UnpackPassword, HostTextBecomesDosKeys) {
    struct Case {
        std::string typed;
        Bytes keys;
        std::string error;
    } cases[] = {
        {"Moxlar7", {'M', 'o', 'x', 'l', 'a', 'r', '7'}, ""},
        {"caf\xC3\xA9", {'c', 'a', 'f', 0x82}, ""},
        {"\xC3\x87\xC3\xBC\xC3\x89", {0x80, 0x81, 0x90}, ""},                    // ÇüÉ
        {"\xC2\xBD\xE2\x96\x88\xCE\xB1\xC2\xA0", {0xAB, 0xDB, 0xE0, 0xFF}, ""},  // ½ █ α and no-break space
        {"", {}, ""},
        {"\xE2\x82\xAC", {}, "(U+20AC), which code page 437 lacks"},  // €
        {"\xF0\x9F\x98\x80", {}, "(U+1F600)"},
        {"caf\xC3", {}, "not UTF-8"},       // cut in a character
        {"\xC0\xAF", {}, "not UTF-8"},      // overlong "/"
        {"\xED\xA0\x80", {}, "not UTF-8"},  // a surrogate
        {"\xE9t\xE9", {}, "not UTF-8"},     // Latin-1 text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        unpack::DosKeys keys = unpack::dos_keys_from_utf8(c.typed);
        if (c.error.empty()) {
            EXPECT_TRUE(keys.ok()) << keys.error;
            EXPECT_EQ(keys.keys, c.keys);
        } else {
            EXPECT_NE(keys.error.find(c.error), std::string::npos) << keys.error;
        }
    }
}

TEST(UnpackPassword, KeysThenEnterMustBeWhatTheViewerWaitsFor) {
    auto facts_with = [](std::string keys) {
        unpack::ProgramFacts facts;
        facts.password_keys.assign(keys.begin(), keys.end());
        return facts;
    };
    auto typed = [](std::string text) { return Bytes(text.begin(), text.end()); };
    const unpack::ProgramFacts secret = facts_with("Moxlar7\r"), empty = facts_with("\r"), none = facts_with("");
    EXPECT_TRUE(unpack::password_accepted(secret, typed("Moxlar7")));
    EXPECT_FALSE(unpack::password_accepted(secret, typed("moxlar7")));
    EXPECT_FALSE(unpack::password_accepted(secret, typed("Moxlar")));
    EXPECT_FALSE(unpack::password_accepted(secret, typed("Moxlar77")));
    EXPECT_FALSE(unpack::password_accepted(secret, typed("Moxlar7\r")));
    EXPECT_TRUE(unpack::password_accepted(empty, typed("")));
    EXPECT_FALSE(unpack::password_accepted(empty, typed(" ")));
    EXPECT_TRUE(unpack::password_accepted(none, typed("anything")));
}

// --- Palette -----------------------------------------------------------------------------

// The back-converter's pictures and the converter's preview show a picture
// program's DAC alike: every level in every channel, and a byte's top two
// bits ignored as the VGA ignores them.
TEST(UnpackPalette, ShowsTheDacAsThePreviewDoes) {
    unpack::Screen screen;
    for (std::size_t i = 0; i < unpack::dac_size; ++i) screen.dac[i] = static_cast<uint8_t>(i * 7 % 256);
    dos::VgaState vga;
    vga.load_dac_block(0, 256, screen.dac.data());
    const std::vector<uint8_t> palette = unpack::palette_8bit(screen);
    ASSERT_EQ(palette.size(), unpack::dac_size);
    std::set<uint8_t> levels;
    for (unsigned index = 0; index < 256; ++index) {
        const uint32_t shown = dos::dac_colour(vga, static_cast<uint8_t>(index));
        const uint32_t made =
            uint32_t{palette[3 * index]} << 16 | uint32_t{palette[3 * index + 1]} << 8 | palette[3 * index + 2];
        EXPECT_EQ(made, shown) << "colour " << index;
        for (int c = 0; c < 3; ++c) levels.insert(screen.dac[3 * index + c] & 63);
    }
    EXPECT_EQ(levels.size(), 64u);  // every level met
}

}  // namespace
