// Quality of quantized scaling (-q, our scaling program) beside ImageMagick's
// own resize and colour reduction and beside built-in point sampling, on
// photo-like and graphic pictures made here with ImageMagick. Each result
// is measured as the picture program shows it: the framed 320 x 200 screen
// the converter leaves in "MXLR-RAW.$$$" with -$ (6-bit VGA colours), by its
// PSNR against ImageMagick's resize of the original without colour reduction.
//
// Run: build/bin/scaling_benchmark   (needs ImageMagick's convert)
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/launch.h"
#include "tests/support/pictures.h"

namespace {

namespace fs = std::filesystem;

constexpr int screen_width = 320, screen_height = 200;
constexpr std::size_t raw_palette = 16, raw_pixels = 784;

// A command line run by sh, its output discarded; true when it succeeds.
bool shell(const std::string& command) {
    host::Launch launch{.words = {"/bin/sh", "-c", command}};
    launch.output = launch.errors = host::Stream::null();
    return host::run(launch).status() == 0;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The framed screen as 8-bit RGB: each 6-bit VGA value v shows as v * 255 / 63.
std::vector<uint8_t> screen_rgb(const fs::path& raw_file) {
    std::vector<uint8_t> raw = read_file(raw_file);
    if (raw.size() < raw_pixels + screen_width * screen_height) return {};
    std::vector<uint8_t> rgb;
    for (int i = 0; i < screen_width * screen_height; ++i) {
        const uint8_t index = raw[raw_pixels + i];
        for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<uint8_t>((raw[raw_palette + index * 3 + c] * 255 + 31) / 63));
    }
    return rgb;
}

using moxlar_test::psnr;

// Runs the converter on a GIF with these options (and -$ -n) in `folder`;
// the screen it framed, and the seconds it took.
std::pair<std::vector<uint8_t>, double> converter_screen(const fs::path& folder, const std::string& options,
                                                         const std::string& gif) {
    fs::remove(folder / "MXLR-RAW.$$$");
    auto start = std::chrono::steady_clock::now();
    shell("cd '" + folder.string() + "' && '" MOXLAR_BINARY "' -$ -n " + options + " " + gif + " </dev/null");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {screen_rgb(folder / "MXLR-RAW.$$$"), seconds};
}

struct Picture {
    const char* kind;
    std::string make;  // ImageMagick arguments that draw it (size given apart)
};

std::string graphic_drawing(int w, int h) {
    auto x = [w](double f) { return std::to_string(int(f * w)); };
    auto y = [h](double f) { return std::to_string(int(f * h)); };
    return "gradient:navy-skyblue -fill gold -stroke black -strokewidth 3 -draw 'circle " + x(0.3) + "," + y(0.4) +
           " " + x(0.45) + "," + y(0.4) + "' -fill crimson -draw 'rectangle " + x(0.55) + "," + y(0.2) + " " + x(0.9) +
           "," + y(0.55) + "' -fill white -strokewidth 1 -draw 'polygon " + x(0.1) + "," + y(0.9) + " " + x(0.5) + "," +
           y(0.65) + " " + x(0.9) + "," + y(0.95) + "' -stroke yellow -strokewidth 2 -draw 'line 0," + y(0.6) + " " +
           x(1) + "," + y(0.3) + "' -stroke none -fill 'rgb(40,160,60)' -draw 'roundrectangle " + x(0.05) + "," +
           y(0.05) + " " + x(0.25) + "," + y(0.2) + " 20,20'";
}

}  // namespace

int main() {
    char pattern[] = "/tmp/moxlar-scaling-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    const std::string screen = std::to_string(screen_width) + "x" + std::to_string(screen_height) + "!";

    std::printf("PSNR in dB of the 320x200 screen against ImageMagick's -resize %s of the original\n", screen.c_str());
    std::printf("%-8s %-10s %10s %10s %12s %10s   %s\n", "picture", "size", "-q (ours)", "-q -q", "ImageMagick",
                "built-in", "seconds for -q");
    for (const char* kind : {"photo", "graphic"}) {
        for (auto [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const std::string drawing =
                std::string(kind) == "photo" ? "-seed 7 plasma:fractal -blur 0x1.5" : graphic_drawing(w, h);
            if (!shell("cd '" + folder.string() + "' && convert -size " + size + " " + drawing +
                       " -colors 256 ORIG.GIF") ||
                !shell("cd '" + folder.string() + "' && convert ORIG.GIF -resize " + screen +
                       " -depth 8 rgb:REF.RGB") ||
                !shell("cd '" + folder.string() + "' && convert ORIG.GIF -resize " + screen +
                       " -colors 256 MAGICK.GIF")) {
                std::fprintf(stderr, "ImageMagick could not make the pictures\n");
                return 1;
            }
            const std::vector<uint8_t> reference = read_file(folder / "REF.RGB");
            auto [ours, seconds] = converter_screen(folder, "-q", "ORIG.GIF");
            auto [ours_c, seconds_c] = converter_screen(folder, "-q -q", "ORIG.GIF");
            auto magick = converter_screen(folder, "", "MAGICK.GIF").first;
            auto builtin = converter_screen(folder, "", "ORIG.GIF").first;
            std::printf("%-8s %-10s %10.2f %10.2f %12.2f %10.2f   %.2f / %.2f\n", kind, size.c_str(),
                        psnr(ours, reference), psnr(ours_c, reference), psnr(magick, reference),
                        psnr(builtin, reference), seconds, seconds_c);
            for (const char* name : {"ORIG.MQB", "ORIG.COM", "MAGICK.COM"}) fs::remove(folder / name);
        }
    }
    fs::remove_all(folder);
    return 0;
}
