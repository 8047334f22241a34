// The built moxlar-unpack on inputs that are not what the converter made:
// foreign files, picture programs and MLT texts cut short or altered, and
// wrong command lines, passwords and output names. Each gets its exit code
// and a clear message naming the file, and leaves no file behind.
#include <gtest/gtest.h>

#include <functional>

#include "formats/raw_picture.h"
#include "picture/sample/sample_gif.h"
#include "tests/unpack/unpack_support.h"
#include "text/bootstrap/bootstrap_block.h"
#include "layout/mlt_layout.h"
#include "text/mlt.h"
#include "viewer/stub_layout.h"

namespace {

using namespace unpack_test;

// Exit codes the tool is expected to return; check expects a two-line error for command_line and a
// one-line error for every other code, and ok is checked only where a run must succeed.
enum Code : int { ok = 0, command_line = 1, unreadable = 2, foreign = 3, damaged = 4, password = 5, not_written = 6 };

// The plain picture program and its MLT file, and one with crops.
struct Base {
    // program and mlt come from one converter run on a 320x200 landscape with no options; cropped
    // is the PIC.COM from a second run with -n -t10 -b5.
    Bytes program, mlt, cropped;
};

// Every test shares one converted sample, built on the first call; if building throws, the static
// stays uninitialised and the next call tries again.
const Base& base() {
    static const Base made = [] {
        Base b;
        // The outputs are copied into b before this folder goes out of scope, so the returned
        // bytes do not depend on it.
        TempFolder folder;
        std::string error;
        if (!sample::write_gif(sample::landscape(320, 200), (folder / "PIC.GIF").string(), error))
            throw std::runtime_error(error);
        if (run_converter(folder.path(), "") != 0) throw std::runtime_error("converter failed");
        // Read before the second run, which writes its own PIC.COM into the same folder.
        b.program = read_file(folder / "PIC.COM");
        b.mlt = read_file(folder / "PIC.MLT");
        if (run_converter(folder.path(), "-n -t10 -b5") != 0) throw std::runtime_error("converter failed");
        b.cropped = read_file(folder / "PIC.COM");
        return b;
    }();
    return made;
}

// Copies the characters as bytes, with no terminating NUL, so bytes_of("mine") has four bytes.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Keeps the first count bytes; count must be at most bytes.size(), as nothing here checks it.
Bytes head(const Bytes& bytes, std::size_t count) { return Bytes(bytes.begin(), bytes.begin() + count); }

// Works on a copy, so the shared base bytes stay intact; at() throws std::out_of_range for a
// position past the end.
Bytes with_byte(Bytes bytes, std::size_t at, uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// Works on a copy, like with_byte, so the same base can be altered in several ways.
Bytes with_word(Bytes bytes, std::size_t at, uint16_t value) {
    formats::put_le16(bytes.data(), at, value);
    return bytes;
}

// Writes a code into the picture stream, lowest bit first, at a bit position.
Bytes with_code(Bytes program, std::size_t bit, unsigned width, unsigned code) {
    // Bits are counted from the start of the picture stream. For bit 9, width 9 and code 300
    // (binary 100101100), the code's lowest bit, 0, goes to bit 1 of the stream's second byte, and
    // its highest bit goes to bit 1 of the third byte.
    for (unsigned i = 0; i < width; ++i, ++bit) {
        // at() throws if the code would run past the end of the program.
        uint8_t& byte = program.at(viewer::stream_offset + bit / 8);
        // Clears the target bit, then sets it from bit i of code, so the bits around it stay
        // unchanged.
        byte = static_cast<uint8_t>((byte & ~(1u << bit % 8)) | ((code >> i & 1u) << bit % 8));
    }
    return program;
}

// Replaces the first occurrence, or every occurrence if all is true. The search resumes after the
// inserted text, so a replacement that contains from is not replaced again: "a=b=" with "=" to
// "=3D" becomes "a=3Db=3D".
Bytes replaced(const Bytes& bytes, const std::string& from, const std::string& to, bool all = false) {
    std::string text(bytes.begin(), bytes.end());
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        if (!all) break;
    }
    return bytes_of(text);
}

// Where the MLT program (its bootstrap block) starts in the MLT file, and
// where its encoded text starts.
std::size_t block_start() { return text::header_size; }
std::size_t text_start() { return text::header_size + text::bootstrap_size; }

// Removes count bytes starting at from; from + count must not pass the end.
Bytes without_range(const Bytes& bytes, std::size_t from, std::size_t count) {
    Bytes out = bytes;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(from + count));
    return out;
}

// One run of the tool and what it must report. A null input writes no PIC.COM, an empty input_name
// adds no name to the command line, and prepare can add files or folders before the run.
struct Case {
    std::string name;
    std::function<Bytes()> input;  // PIC.COM's bytes
    std::string arguments;         // before the input's name
    int code;
    std::string message;  // part of the error line
    // Appended, quoted, after arguments. Overriding it builds odd command lines: arguments
    // "PIC.COM" with input_name "-o" gives an -o that has no value.
    std::string input_name = "PIC.COM";
    std::function<void(const TempFolder&)> prepare = nullptr;
};

// Runs one case in a fresh folder and checks the exit code, the message, the "moxlar-unpack: "
// prefix, the line count of the error output, an empty standard output and an unchanged folder
// listing.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (c.input) write_file(folder / "PIC.COM", c.input());
    if (c.prepare) c.prepare(folder);
    // Taken after prepare, so files a case put there itself count as already present; any file the
    // tool creates, even briefly and left behind, fails the final comparison.
    const std::vector<std::string> before = folder.names();
    std::string arguments = c.arguments;
    if (!c.input_name.empty()) {
        arguments += ' ';
        arguments += quoted(c.input_name);
    }
    ToolRun run = run_unpack(folder.path(), arguments);
    EXPECT_EQ(run.exit_code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.starts_with("moxlar-unpack: ")) << run.err;
    // Counts newline characters, so the message must be exactly one line, or two for command-line
    // errors.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.code == command_line ? 2 : 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.names(), before) << "files were left behind";
}

// Inputs the converter never made, from an empty file to the unpack binary itself, must all be
// refused as foreign.
TEST(UnpackFaults, ForeignInputs) {
    // clang-format off
    const Case cases[] = {
        {"empty file", [] { return Bytes{}; }, "", foreign, "PIC.COM: empty file: not a MOXLAR picture program"},
        {"a GIF", [] {
             // The GIF is written in a folder of its own inside the lambda, and only its bytes are
             // kept.
             TempFolder folder;
             std::string error;
             sample::write_gif(sample::landscape(64, 40), (folder / "a.gif").string(), error);
             return read_file(folder / "a.gif");
         }, "", foreign, "PIC.COM: not a MOXLAR picture program or MLT text"},
        {"plain text", [] { return bytes_of("Hello,\r\nno picture here.\r\n"); }, "", foreign, "not a MOXLAR"},
        {"another DOS program", [] { return bytes_of("\xB4\x4C\xCD\x21"); }, "", foreign, "not a MOXLAR"},
        {"an EXE", [] { Bytes exe(600, 0); exe[0] = 'M'; exe[1] = 'Z'; return exe; }, "", foreign, "not a MOXLAR"},
        {"this tool", [] { return read_file(MOXLAR_UNPACK_BINARY); }, "", foreign, "not a MOXLAR"},
    };
    // clang-format on
    for (const Case& c : cases) check(c);
}

// base().program cut at points that fall in the stub, just after the head and palette, within the
// stream, and one byte short of the end. Each message says where the file ends.
TEST(UnpackFaults, ProgramsCutShort) {
    const Case cases[] = {
        {"inside the stub's first bytes", [] { return head(base().program, 20); }, "", damaged,
         "ends after 20 bytes, inside its viewer stub"},
        {"inside the stub", [] { return head(base().program, 1000); }, "", damaged,
         "ends after 1,000 bytes, before its picture stream"},
        {"head and palette only", [] { return head(base().program, viewer::program_head_size); }, "", damaged,
         "before its picture stream"},
        {"half the stream", [] { return head(base().program, base().program.size() / 2 + 1096); }, "", damaged,
         "the picture stream ends before its end code, after"},
        {"the last byte", [] { return head(base().program, base().program.size() - 1); }, "", damaged,
         "the picture stream ends before its end code"},
    };
    for (const Case& c : cases) check(c);
}

// Each case changes one field or code of the intact program. Stream codes are written as 9-bit
// codes at bits 0, 9 and 18, so they hit the first, second and third codes. For a longer length,
// the cropped program has 64,000 - 15 x 320 = 59,200 pixels, and its length is set to 64,000.
TEST(UnpackFaults, ProgramsAltered) {
    // A reference to the static Base, so lambdas that capture it by reference stay valid while the
    // cases run.
    const Bytes& p = base().program;
    // clang-format off
    const Case cases[] = {
        {"stub code", [&] { return with_byte(p, 0x300, p[0x300] ^ 0x40); }, "", damaged,
         "byte 0x0300 of the viewer stub differs from ours"},
        {"the stub's first byte", [&] { return with_byte(p, 0, 0x90); }, "", damaged,
         "byte 0x0000 of the viewer stub differs from ours"},
        {"password without CR", [&] { return with_byte(with_byte(p, viewer::password_field, 'a'), viewer::password_field + 1, 0); },
         "", damaged, "the password field does not hold characters, CR and NUL"},
        {"reserved byte", [&] { return with_byte(p, viewer::reserved_field + 2, 1); }, "", damaged,
         "reserved bytes of the viewer stub are not zero"},
        {"picture offset", [&] { return with_word(p, viewer::picture_offset_field, 100); }, "", damaged,
         "picture offset 100 and length 64,000 are not whole rows"},
        {"odd picture length", [&] { return with_word(p, viewer::picture_length_field, 63999); }, "", damaged,
         "not whole rows"},
        {"picture length zero", [&] { return with_word(p, viewer::picture_length_field, 0); }, "", damaged,
         "picture offset 0 and length 0 are not whole rows"},
        {"mono flag", [&] { return with_byte(p, viewer::mono_flag_field, 2); }, "", damaged, "neither 0 nor 1"},
        {"no-border flag", [&] { return with_byte(p, viewer::no_border_flag_field, 2); }, "", damaged,
         "neither 0 nor 1"},
        {"name field", [&] { return with_byte(p, viewer::name_field + 4, 'X'); }, "", damaged,
         "the name field holds more than a name and blanks"},
        {"raw header", [&] { return with_byte(p, viewer::raw_header_offset, 'X'); }, "", damaged,
         "does not start with \"QZ\""},
        {"palette", [&] { return with_byte(p, viewer::palette_offset + 3 * 17 + 1, 64); }, "", damaged,
         "palette entry 17 has a value above 63"},
        {"no clear code first", [&] { return with_code(p, 0, 9, 257); }, "", damaged,
         "does not start with a clear code"},
        {"string code after the clear code", [&] { return with_code(p, 9, 9, 300); }, "", damaged,
         "a string code follows a clear code"},
        {"code before it is defined", [&] { return with_code(with_code(p, 9, 9, 5), 18, 9, 400); }, "", damaged,
         "names code 400 before it is defined"},
        {"picture length shorter than the stream",
         [&] { return with_word(with_word(p, viewer::picture_offset_field, 320), viewer::picture_length_field, 63680); },
         "", damaged, "expands to more than the 63,680 pixels"},
        {"picture length longer than the stream",
         [] { return with_word(with_word(base().cropped, viewer::picture_offset_field, 0), viewer::picture_length_field,
                               64000); },
         "", damaged, "expands to 59,200 pixels, not the 64,000"},
        {"a byte appended", [&] { Bytes b = p; b.push_back(0); return b; }, "", damaged,
         "1 byte follows the picture stream's end code"},
        {"over the program limit", [&] { Bytes b = p; b.resize(70000, 0x55); return b; }, "", damaged,
         "has 70,000 bytes, more than the 65,250"},
    };
    // clang-format on
    for (const Case& c : cases) check(c);
}

// The intact MLT file cut at points in the bootstrap block or the encoded text, or with one line,
// pair or character changed. Each message names the line or part where the fault shows.
TEST(UnpackFaults, MltTextsCutShortOrAltered) {
    const Bytes& m = base().mlt;
    const std::size_t line = text::bootstrap_line_size;
    // An encoded line holds two characters for each of the line_width_default pairs, followed by
    // the line end. Offsets such as text_start() + 10 * encoded_line therefore fall on line
    // starts.
    const std::size_t encoded_line = 2 * text::line_width_default + text::line_end.size();
    // The four size-field characters of the intact file, which the expected messages quote. The
    // "too large" case swaps these characters and the "<" after them for "FFFF<", which is 65,535.
    const std::string size_digits(
        m.begin() + static_cast<std::ptrdiff_t>(block_start() + text::bootstrap_size_field),
        m.begin() + static_cast<std::ptrdiff_t>(block_start() + text::bootstrap_size_field + 4));
    // clang-format off
    const Case cases[] = {
        {"cut in the encoded text", [&] { return head(m, text_start() + 5000); }, "", damaged,
         "the MLT text ends without its end marker \"~\", after 2,"},
        {"cut in the bootstrap block", [&] { return head(m, block_start() + 3 * line + 10); }, "", damaged,
         "the MLT text ends inside its bootstrap block, in line 4 of 7"},
        {"cut after a bootstrap line", [&] { return head(m, block_start() + 3 * line); }, "", damaged,
         "the MLT text ends inside its bootstrap block, after line 3 of 7"},
        {"instructions only", [&] { return head(m, block_start()); }, "", damaged,
         "MLT text without its bootstrap block"},
        {"cut one line too far", [&] { return Bytes(m.begin() + static_cast<std::ptrdiff_t>(block_start() + line), m.end()); },
         "", damaged, "the MLT program's first lines are missing: line 1 is line 2 of its bootstrap block"},
        {"bootstrap line changed", [&] { return with_byte(m, block_start() + 2 * line + 7, 'x'); }, "", damaged,
         "line 14 should be line 3 of the MLT bootstrap block but differs from it"},
        {"size field not hexadecimal", [&] { return with_byte(m, block_start() + text::bootstrap_size_field + 1, 'Z'); },
         "", damaged, "size field \"" + size_digits.substr(0, 1) + "Z" + size_digits.substr(2) +
                          "\" is not four hexadecimal digits"},
        {"size field too large", [&] { return replaced(m, size_digits + "<", "FFFF<"); }, "", damaged,
         "size field names 65,535 bytes; an MLT program carries"},
        {"an encoded line missing", [&] { return without_range(m, text_start() + 10 * encoded_line, encoded_line); }, "", damaged,
         "character pairs where its"},
        {"a pair over 13 bits", [&] { return with_byte(with_byte(m, text_start() + encoded_line, '{'), text_start() + encoded_line + 1, '{'); },
         "", damaged, "a character pair on line 20 stands for 8,280, more than 13 bits hold"},
        {"a character outside the encoding", [&] { return with_byte(m, text_start() + 3 * encoded_line + 5, '}'); }, "", damaged,
         "character \"}\" (code 125) on line 22 is not part of an MLT text's encoding"},
        {"first pair changed", [&] { return with_byte(m, text_start(), m[text_start()] ^ 1); }, "", damaged,
         "in its MLT program: byte 0x0000 of the viewer stub differs from ours"},
        {"quoted-printable mail", [&] { return replaced(mail_around(m), "=", "=3D", true); }, "", damaged,
         "differs from it (the text looks quoted-printable: save the message as plain text)"},
    };
    // clang-format on
    for (const Case& c : cases) check(c);
}

// A mail that quotes a changed copy of the text above the intact one: the
// intact copy's picture is written; with the changed copy alone, its fault.
TEST(UnpackFaults, AChangedCopyBeforeAnIntactOne) {
    const Bytes& p = base().program;
    // Flips bit 0x20 of program byte 0x212 and encodes the result as an MLT text. The refusal
    // below must name that byte as 0x0212.
    const Bytes changed =
        text::build_mlt_bytes(with_byte(p, 0x212, p[0x212] ^ 0x20), "PIC", text::line_width_default, true);
    TempFolder folder;
    write_file(folder / "PIC.COM", p);
    // The mail holds the changed copy first and the intact copy after it.
    Bytes mail = mail_around(changed);
    const Bytes intact = mail_around(base().mlt);
    mail.insert(mail.end(), intact.begin(), intact.end());
    write_file(folder / "mail.txt", mail);
    // The changed copy alone, in its own mail, for the refused run.
    write_file(folder / "changed.txt", mail_around(changed));

    // The output name comes from the input, so mail.txt gives mail.gif.
    ToolRun found = run_unpack(folder.path(), "mail.txt");
    ASSERT_EQ(found.exit_code, ok) << found.err;
    EXPECT_EQ(found.out, "Wrote mail.gif\n");
    // Unpacking the .COM itself writes PIC.GIF, the picture the mail's output must match byte for
    // byte.
    ASSERT_EQ(run_unpack(folder.path(), "PIC.COM").exit_code, ok);
    EXPECT_TRUE(read_file(folder / "mail.gif") == read_file(folder / "PIC.GIF"));

    // With no intact copy to fall back on, the whole error line is checked, not just part of it.
    ToolRun refused = run_unpack(folder.path(), "changed.txt");
    EXPECT_EQ(refused.exit_code, damaged);
    EXPECT_EQ(refused.err,
              "moxlar-unpack: changed.txt: in its MLT program: byte 0x0212 of the viewer stub differs from "
              "ours: not a program the converter wrote\n");
}

// Command-line mistakes, unreadable inputs, passwords and output names the tool must refuse. Each
// case leaves the folder as it found it.
TEST(UnpackFaults, CommandLinesFilesAndPasswords) {
    const Bytes& p = base().program;
    // Returns a copy of p each time, so a case cannot change the shared sample.
    auto program = [&] { return p; };
    // Puts "Key42" and CR at the start of the password field. The cases "key42" and "Key4" show
    // that the check is case-sensitive and wants the whole password.
    auto with_password = [&] {
        Bytes b = p;
        const std::string field = "Key42\r";
        std::copy(field.begin(), field.end(), b.begin() + viewer::password_field);
        return b;
    };
    // "no input" has no file and an empty input_name, so the tool runs with no arguments. "no
    // password and no terminal" relies on run_unpack starting the tool under setsid with input
    // from /dev/null.
    const Case cases[] = {
        {"no input", nullptr, "", command_line, "no input file named", ""},
        {"two inputs", program, "PIC.COM", command_line, "one input file at a time"},
        {"unknown option", program, "--colour", command_line, "unknown option --colour"},
        {"option without value", program, "PIC.COM", command_line, "option -o needs a value", "-o"},
        {"--com with --png", program, "--com --png", command_line, "leave out --png"},
        {"missing input", nullptr, "", unreadable, "NOPE.COM: No such file or directory", "NOPE.COM"},
        {"a folder", nullptr, "", unreadable, "sub: is a folder, not a file", "sub",
         [](const TempFolder& f) { fs::create_directory(f / "sub"); }},
        {"wrong password", with_password, "-p key42", password, "PIC.COM: wrong password"},
        {"password too short", with_password, "-p Key4", password, "wrong password"},
        {"no password and no terminal", with_password, "", password, "asks for a password: give it with -p"},
        {"password no DOS keyboard types", with_password, "-p " + quoted("Key\xE2\x82\xAC"), password,
         "the password holds \"\xE2\x82\xAC\" (U+20AC), which code page 437 lacks"},
        {"password not UTF-8", with_password, "-p " + quoted("Key\xFF"), password, "the password is not UTF-8 text"},
        {"output exists", program, "", not_written, "PIC.GIF: exists: not replaced (-f replaces it)", "PIC.COM",
         [](const TempFolder& f) { write_text(f / "PIC.GIF", "mine"); }},
        {"output is a symbolic link", program, "-f -o link.gif", not_written, "link.gif: is a symbolic link", "PIC.COM",
         [](const TempFolder& f) { fs::create_symlink("elsewhere.gif", f / "link.gif"); }},
        {"output is the input", program, "-f --com", not_written, "PIC.COM: is the input file: not replaced"},
        {"output is a folder", program, "-f -o sub", not_written, "sub: exists and is not a regular file", "PIC.COM",
         [](const TempFolder& f) { fs::create_directory(f / "sub"); }},
        {"output folder missing", program, "-o nowhere/pic.gif", not_written,
         "nowhere/pic.gif: No such file or directory"},
    };
    for (const Case& c : cases) check(c);
}

// A file already there survives a refusal, and -f replaces it.
TEST(UnpackFaults, ExistingOutputIsReplacedOnlyWithForce) {
    TempFolder folder;
    write_file(folder / "PIC.COM", base().program);
    write_text(folder / "PIC.GIF", "mine");
    // Without -f the existing file must be refused, and the next check shows its bytes are
    // untouched.
    EXPECT_EQ(run_unpack(folder.path(), "PIC.COM").exit_code, not_written);
    EXPECT_EQ(read_file(folder / "PIC.GIF"), bytes_of("mine"));
    ToolRun forced = run_unpack(folder.path(), "-f PIC.COM");
    EXPECT_EQ(forced.exit_code, ok) << forced.err;
    // An empty fault means read_gif found one full-screen image with a 256-colour global table.
    EXPECT_EQ(read_gif(folder / "PIC.GIF").fault, "");
    // The listing must be exactly the input and the GIF, with no other file left behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"PIC.COM", "PIC.GIF"}));
}

}  // namespace
