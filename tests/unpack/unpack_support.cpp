/*
 * Test helpers for the unpack tests: they run the built unpack tool and the converter through sh
 * in a given folder, and read the GIF and PNG they write into Picture values through giflib and
 * libpng. machine_screen runs a program on the test machine to get the Reference screen, and
 * difference reports the first way a Picture departs from it. mail_around wraps an MLT text in a
 * plain-text mail with LF line ends and added blanks. converter_samples and built_samples make the
 * programs and MLT texts the sample-set tests go through.
 */
#include "tests/unpack/unpack_support.h"

#include <gif_lib.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/launch.h"
#include "picture/sample/sample_gif.h"
#include "tests/bootstrap/picture_cases.h"
#include "tests/machine/machine.h"
#include "tests/viewer/picture_program.h"
#include "text/mlt.h"
#include "layout/mlt_layout.h"
#include "viewer/stub_layout.h"

namespace unpack_test {

// 320 columns by 200 rows, one byte per pixel.
constexpr std::size_t screen_pixels = 64000;
constexpr uint16_t row_bytes = 320;

namespace {

// A command line run by sh in `folder`, from /dev/null. setsid: no
// controlling terminal, so a password prompt cannot open one.
host::Ended shell(const fs::path& folder, const std::string& command, host::Stream output) {
    // setsid gives sh no controlling terminal, and its -w option waits for the child and returns
    // its exit status. sh -c splits the command string, so callers quote file names with quoted().
    host::Launch launch{.words = {"setsid", "-w", "sh", "-c", command}, .search_path = true, .folder = folder.string()};
    launch.input = host::Stream::null();
    // errors gets a copy of the stream before output takes it with std::move; swapping these two
    // lines would hand errors a moved-from stream.
    launch.errors = output;
    launch.output = std::move(output);
    return host::run(launch);
}

}  // namespace

// Runs the unpack binary with arguments as written after it, capturing standard output and
// standard error separately into ToolRun.
ToolRun run_unpack(const fs::path& folder, const std::string& arguments) {
    const host::Ended ended = shell(folder, quoted(MOXLAR_UNPACK_BINARY) + " " + arguments, host::Stream::capture());
    return {ended.exit_code, ended.output, ended.errors};
}

// Always converts PIC.GIF in folder, with the options placed before it, and discards the
// converter's output; only its exit code comes back.
int run_converter(const fs::path& folder, const std::string& options) {
    return shell(folder, quoted(MOXLAR_BINARY) + " " + options + " PIC.GIF", host::Stream::null()).exit_code;
}

// The program has a password when the first byte of its password field is not zero; at() throws if
// the program is too short to hold that field.
bool has_password(const Bytes& program) { return program.at(viewer::password_field) != 0; }

// Types the bytes of the password field up to its NUL, CR included ("Key42\r" is typed as is), and
// then a space. The run must end with the program exiting, or this throws with the run's
// description. It keeps the first 64,000 bytes of video memory, the DAC and the border colour,
// which is 0 if the machine reports none.
Reference machine_screen(const Bytes& program) {
    std::string keys;
    for (std::size_t at = viewer::password_field; has_password(program) && program.at(at) != 0; ++at)
        keys += static_cast<char>(program[at]);
    test_machine::Machine machine;
    machine.set_video_mode(0x03);
    machine.load_com(program, "");
    machine.push_keys(keys + " ");
    test_machine::RunResult run = machine.run();
    if (run.outcome != test_machine::Outcome::exited) throw std::runtime_error(run.describe());
    Reference reference;
    auto video = machine.video_memory();
    reference.pixels.assign(video.begin(), video.begin() + screen_pixels);
    reference.dac.assign(machine.dac().begin(), machine.dac().end());
    reference.border = machine.border_colour().value_or(0);
    return reference;
}

Picture read_gif(const fs::path& path) {
    Picture picture;
    int error = 0;
    // On failure gif is null and error holds giflib's code, which becomes the fault text.
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        picture.fault = GifErrorString(error);
        return picture;
    }
    // DGifSlurp reads every image into memory, so ImageCount and RasterBits can be checked below.
    if (DGifSlurp(gif) != GIF_OK) {
        picture.fault = GifErrorString(gif->Error);
    } else if (gif->ImageCount != 1 || !gif->SColorMap || gif->SColorMap->ColorCount != 256 ||
               gif->SavedImages[0].ImageDesc.Left != 0 || gif->SavedImages[0].ImageDesc.Top != 0 ||
               gif->SavedImages[0].ImageDesc.Width != gif->SWidth ||
               gif->SavedImages[0].ImageDesc.Height != gif->SHeight || gif->SavedImages[0].ImageDesc.ColorMap) {
        // Only one image covering the whole logical screen is accepted, with a global table of 256
        // colours and no local table of its own.
        picture.fault = "not one full-screen image with a global table of 256 colours";
    } else {
        picture.width = gif->SWidth;
        picture.height = gif->SHeight;
        picture.background = gif->SBackGroundColor;
        for (int i = 0; i < 256; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            picture.palette.insert(picture.palette.end(), {c.Red, c.Green, c.Blue});
        }
        const GifByteType* raster = gif->SavedImages[0].RasterBits;
        picture.pixels.assign(raster, raster + picture.width * picture.height);
    }
    // Reached on every path after a successful open, so the file is closed whether or not a fault
    // was set.
    DGifCloseFile(gif, &error);
    return picture;
}

namespace {

// libpng's reading behind one setjmp, with plain locals only.
bool read_png_file(FILE* file, Picture* picture) {
    // Any libpng error after this point jumps back to the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero only after libpng has jumped back from an error; the structures are
    // then freed and the read fails.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    // Only 8-bit palette images are taken; any other colour type or depth leaves picture empty.
    bool palette_image = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    png_colorp colours = nullptr;
    int count = 0;
    png_color_16p background = nullptr;
    // A palette with any count other than 256 is rejected, like the GIF check.
    if (palette_image && png_get_PLTE(png, info, &colours, &count) && count == 256) {
        picture->width = static_cast<int>(png_get_image_width(png, info));
        picture->height = static_cast<int>(png_get_image_height(png, info));
        for (int i = 0; i < count; ++i)
            picture->palette.insert(picture->palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
        // The background index is set only when the file has a bKGD chunk; otherwise
        // picture->background keeps its default.
        if (png_get_bKGD(png, info, &background)) picture->background = background->index;
        // png_read_png has already read the whole image, so every row pointer is filled.
        png_bytepp rows = png_get_rows(png, info);
        for (int y = 0; y < picture->height; ++y)
            picture->pixels.insert(picture->pixels.end(), rows[y], rows[y] + picture->width);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    // False both for a libpng error and for a file that is not an 8-bit, 256-colour palette image.
    return palette_image && count == 256;
}

}  // namespace

// Opens the file in binary mode and leaves all decoding to read_png_file; the file is closed
// whatever the result.
Picture read_png(const fs::path& path) {
    Picture picture;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        picture.fault = "cannot open " + path.string();
        return picture;
    }
    if (!read_png_file(file, &picture)) picture.fault = "not a PNG of 256 palette colours";
    std::fclose(file);
    return picture;
}

uint8_t vga_8bit(uint8_t level) { return static_cast<uint8_t>(std::lround(level * 255.0 / 63.0)); }

// Returns an empty string when the picture matches the screen. Otherwise it reports the first
// mismatch, checking in this order: read fault, size, pixels, palette, then background against the
// border.
std::string difference(const Picture& picture, const Reference& reference) {
    if (!picture.fault.empty()) return picture.fault;
    if (picture.width != 320 || picture.height != 200)
        return "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height);
    // Row and column come from the flat index: index 321 is row 1, column 1.
    for (std::size_t i = 0; i < screen_pixels; ++i)
        if (picture.pixels[i] != reference.pixels[i])
            return "pixel at row " + std::to_string(i / row_bytes) + ", column " + std::to_string(i % row_bytes) +
                   ": " + std::to_string(picture.pixels[i]) + ", the screen shows " +
                   std::to_string(reference.pixels[i]);
    // The DAC is compared byte by byte, three channels per entry, so index 52 is entry 17, channel
    // 1.
    for (std::size_t i = 0; i < reference.dac.size(); ++i)
        if (picture.palette[i] != vga_8bit(reference.dac[i]))
            return "palette entry " + std::to_string(i / 3) + " channel " + std::to_string(i % 3) + ": " +
                   std::to_string(picture.palette[i]) + ", the DAC holds " + std::to_string(reference.dac[i]);
    if (picture.background != reference.border)
        return "background " + std::to_string(picture.background) + ", border " + std::to_string(reference.border);
    return "";
}

// Wraps text in a plain 7-bit mail, as if saved from a mail client.
Bytes mail_around(const Bytes& text) {
    std::string mail =
        "Subject: a picture for you\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=us-ascii\n"
        "Content-Transfer-Encoding: 7bit\n"
        "\n"
        "Hello,\n"
        "\n"
        "here is the picture; run it on a PC with VGA.\n"
        "\n";
    // Counts line ends, so trailing blanks go on every second line.
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = static_cast<char>(text[at]);
        // A CR is dropped only when an LF follows it, which turns CRLF line ends into LF.
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        if (c == '\n' && ++line % 2 == 0) mail += "  \t";  // blanks a mail client added
        mail += c;
    }
    // A signature below the "-- " separator, so the text is followed by unrelated lines.
    mail += "\n\n-- \nsent from a test\n";
    return Bytes(mail.begin(), mail.end());
}

namespace {

// The converter's options for the sample picture, with the password each
// one sets.
struct ConverterCase {
    // options go before PIC.GIF on the converter's command line; password is the one the options
    // set, or empty.
    std::string options, password;
};

}  // namespace

// Each case converts a fresh PIC.GIF in its own folder and keeps the .COM and the MLT file. It
// throws if the converter fails or either output is empty.
std::vector<Sample> converter_samples() {
    const ConverterCase cases[] = {
        {"", ""},      {"-t10 -b5", ""},
        {"-b185", ""}, {"-m", ""},
        {"-o", ""},    {"-pSecret7", "Secret7"},
        {"-%", ""},    {"-x3", ""},
        {"-w", ""},    {"-z -mo% -y0 -t3 -b20", ""},
    };
    std::vector<Sample> samples;
    // Made once, then written out again for each case.
    const sample::Picture landscape = sample::landscape(320, 200);
    for (const ConverterCase& c : cases) {
        TempFolder folder;
        std::string error;
        if (!sample::write_gif(landscape, (folder / "PIC.GIF").string(), error)) throw std::runtime_error(error);
        if (run_converter(folder.path(), c.options) != 0) throw std::runtime_error("converter failed: " + c.options);
        Sample s;
        s.name = "moxlar " + c.options;
        s.options = c.options;
        s.program = read_file(folder / "PIC.COM");
        s.mlt = read_file(folder / "PIC.MLT");
        s.password = c.password;
        if (s.program.empty() || s.mlt.empty()) throw std::runtime_error("no program or MLT: " + c.options);
        samples.push_back(std::move(s));
    }
    return samples;
}

namespace {

// The spec the built samples start from; each later sample changes one or two of its fields.
viewer_test::ProgramSpec plain_spec() {
    viewer_test::ProgramSpec parts;
    parts.pixels = viewer_test::pattern_pixels(screen_pixels);
    parts.palette = viewer_test::random_palette(3);
    parts.border_index = 9;
    return parts;
}

// Noise over the first rows and flat bands below, with as much noise as a
// stream of at most `stream_limit` bytes holds.
std::vector<uint8_t> noise_up_to(std::size_t stream_limit, uint32_t seed) {
    // The first noisy pixels come from noise and the rest from i / 640. That gives bands two rows
    // tall, from 0 at the top to 99 for the last pixel.
    const std::vector<uint8_t> noise = viewer_test::noise_pixels(screen_pixels, seed);
    auto picture_with = [&](std::size_t noisy) {
        std::vector<uint8_t> pixels(screen_pixels);
        for (std::size_t i = 0; i < screen_pixels; ++i)
            pixels[i] = i < noisy ? noise[i] : static_cast<uint8_t>(i / 640);
        return pixels;
    };
    // A binary search for the noisy-pixel count. low only moves to counts whose encoded stream
    // fits stream_limit, and high to counts that do not, until the two are adjacent; low is
    // returned.
    std::size_t low = 0, high = screen_pixels;
    while (high - low > 1) {
        std::size_t middle = (low + high) / 2;
        (viewer_test::encode(picture_with(middle)).bytes.size() <= stream_limit ? low : high) = middle;
    }
    return picture_with(low);
}

// A built program gets an MLT text only when it fits mlt_size_limit. Otherwise mlt stays empty,
// and the sample-set test then skips the MLT checks.
Sample built(std::string name, const viewer_test::ProgramSpec& parts, std::string password = "",
             uint16_t line_pairs = text::line_width_default, bool instructions = true) {
    Sample s;
    s.name = std::move(name);
    s.program = viewer_test::build_program(parts).bytes;
    s.password = std::move(password);
    if (s.program.size() <= text::mlt_size_limit)
        s.mlt = text::build_mlt_bytes(s.program, "PIC", line_pairs, instructions);
    return s;
}

}  // namespace

// Five named picture cases from the bootstrap tests, then built programs that each vary one thing:
// noise, crops, grey, no border, passwords, and a size near the program limit.
std::vector<Sample> built_samples() {
    std::vector<Sample> samples;
    for (const bootstrap_test::PictureCase& c : bootstrap_test::picture_cases()) {
        if (c.name != "Plain" && c.name != "Wide" && c.name != "NearLimit" && c.name != "NearLimitWideWholeFile" &&
            c.name != "Password")
            continue;
        Sample s;
        s.name = "picture case " + c.name;
        s.program = bootstrap_test::picture_program(c);
        s.password = c.password;
        // Whole-file cases are encoded without instructions.
        s.mlt = text::build_mlt_bytes(s.program, "PIC", c.line_pairs, !c.whole_file);
        samples.push_back(std::move(s));
    }

    viewer_test::ProgramSpec noise = plain_spec();
    noise.picture_offset = 40 * row_bytes;  // 120 rows of noise fill the code table again and again
    noise.pixels = viewer_test::noise_pixels(120 * row_bytes, 11);
    samples.push_back(built("noise, rows 40-159", noise));

    viewer_test::ProgramSpec cropped = plain_spec();
    cropped.picture_offset = 10 * row_bytes;
    // With 10 rows cropped at the top and 59,200 pixels, 5 rows are left below the picture.
    cropped.pixels.resize(screen_pixels - 15 * row_bytes);
    samples.push_back(built("crops 10 and 5 rows", cropped, "", text::line_width_wide));

    viewer_test::ProgramSpec grey = plain_spec();
    grey.mono_flag = 1;
    // Also built without instructions.
    samples.push_back(built("grey", grey, "", text::line_width_default, false));

    viewer_test::ProgramSpec no_border = plain_spec();
    no_border.no_border_flag = 1;
    samples.push_back(built("no border", no_border));

    viewer_test::ProgramSpec accented = plain_spec();
    accented.password = "caf\x82";  // the DOS keys of "café"
    accented.has_password = true;
    // The tool is given the UTF-8 spelling, while the program's field holds the DOS byte.
    samples.push_back(built("password caf\xC3\xA9", accented, "caf\xC3\xA9"));

    viewer_test::ProgramSpec empty_password = plain_spec();
    empty_password.has_password = true;  // CR alone: Enter opens it
    samples.push_back(built("empty password", empty_password, ""));

    viewer_test::ProgramSpec largest = plain_spec();
    // The most noise whose stream still fits in a program of viewer::max_program_size bytes after
    // the program's head.
    largest.pixels = noise_up_to(viewer::max_program_size - viewer::program_head_size, 2);
    samples.push_back(built("near the program limit", largest));
    return samples;
}

}  // namespace unpack_test
