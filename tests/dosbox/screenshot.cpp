// dosbox-screenshot: runs a picture program on DOSBox and writes what the
// VGA screen showed as a PNG, the way a 4:3 monitor shows mode 13h: 320 x 200
// pixels stretched to 640 x 480, inside a border of the overscan colour.
//
//   dosbox-screenshot PROGRAM.COM OUT.PNG [program options]
//
// The program runs with its options followed by "-v" (keep the picture's
// video mode) and "-t1" (end after a tenth of a second), so the screen
// dump after it holds the picture. Exit code 0 when the PNG was written.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/dosbox/dosbox_runner.h"

namespace {

constexpr int frame_width = 320, frame_height = 200;
constexpr int shot_width = 640, shot_height = 480;  // 4:3, each pixel 2 x 2.4
constexpr int border = 24;                          // overscan colour around the picture

struct Rgb {
    png_byte red, green, blue;
};

// A DAC value 0..63 as the 8-bit level the monitor shows.
png_byte level(std::uint8_t dac) { return static_cast<png_byte>((dac * 255 + 31) / 63); }

Rgb colour(const dosbox::ScreenDump& dump, std::uint8_t index) {
    const std::uint8_t* entry = dump.dac.data() + 3 * index;
    return {level(entry[0]), level(entry[1]), level(entry[2])};
}

// libpng reports errors by longjmp back here: nothing here needs unwinding.
bool encode(png_structp png, png_infop info, std::FILE* file, const png_byte* rgb, int width, int height) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    return true;
}

bool write_png(const std::string& path, const dosbox::ScreenDump& dump) {
    const int width = shot_width + 2 * border, height = shot_height + 2 * border;
    std::vector<png_byte> rows(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb pixel = colour(dump, dump.border_colour);
            const int inner_x = x - border, inner_y = y - border;
            if (inner_x >= 0 && inner_x < shot_width && inner_y >= 0 && inner_y < shot_height) {
                const int column = inner_x * frame_width / shot_width, row = inner_y * frame_height / shot_height;
                pixel = colour(dump, dump.video[static_cast<std::size_t>(row) * frame_width + column]);
            }
            png_byte* out = rows.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            out[0] = pixel.red, out[1] = pixel.green, out[2] = pixel.blue;
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && encode(png, info, file, rows.data(), width, height);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dosbox-screenshot PROGRAM.COM OUT.PNG [program options]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (program.empty()) {
        std::fprintf(stderr, "dosbox-screenshot: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string command = "PICTURE.COM";
    for (int i = 3; i < argc; ++i) command += std::string(" ") + argv[i];
    command += " -v -t1";
    auto result = dosbox::run_session({{"PICTURE.COM", program}}, {{command}});
    if (!result.completed || result.dumps.empty() || result.dumps[0].video_mode != 0x13) {
        std::fprintf(stderr, "dosbox-screenshot: the picture did not show: %s\n", result.failure.c_str());
        return 1;
    }
    if (!write_png(argv[2], result.dumps[0])) {
        std::fprintf(stderr, "dosbox-screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
