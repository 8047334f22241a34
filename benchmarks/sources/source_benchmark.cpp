// The converter on a large photo-like PNG and a large JPEG, side by side with
// the tools a user would pick. Makes its pictures with ImageMagick:
//   - MOSAIC.PNG, 1920 x 1080: six 640 x 540 tiles (plasma fractals, blurred
//     noise, gradients) under a little Gaussian noise, 8 bits a channel;
//   - BIG.JPG, 4000 x 3000: a plasma enlarged, with noise, quality 90.
// Then, round after round (a pair: each program once, in turn, so that a
// machine shared with other work weighs on both alike), runs in a child
// process each:
//   - moxlar MOSAIC.PNG: the whole conversion (made GIF, .COM and .MLT),
//     and the PNG converter program alone, to show its share;
//   - ImageMagick's convert MOSAIC.PNG -colors 256 MAGICK.GIF;
//   - moxlar BIG.JPG, the same;
//   - the floor: the JPEG library's decode with two-pass quantizing to 256
//     colours and Floyd-Steinberg dithering, in one process (this program
//     started again with --floor), the least any JPEG-to-palette route needs;
//   - ImageMagick's convert BIG.JPG -colors 256 MAGICK.GIF.
// Prints the median wall and CPU time (wait4: the process and the children it
// waited for) of each, the PSNR of its picture to the source beside it, and
// the medians of the per-round ratios.
//
//   source_benchmark [PAIRS]        default 7 rounds

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "benchmarks/floor/floor.h"
#include "tests/support/pictures.h"
#include "tests/support/run_program.h"

#include <gif_lib.h>
#include <png.h>

namespace {

using moxlar_bench::floor_decode;
using moxlar_bench::read_jpeg_rgb;
using moxlar_bench::Rgb;

namespace fs = std::filesystem;

struct Run {
    int exit_code = -1;
    double wall_ms = 0;
    double cpu_ms = 0;
};

// One run of a command (its program first) in `directory`, through the
// tests' program runner: wall and CPU time, children included.
Run run_child(const std::vector<std::string>& command, const std::string& directory) {
    const moxlar_test::ProgramRun run =
        moxlar_test::run_program(command.front(), {command.begin() + 1, command.end()}, directory);
    return {run.exit_code, run.seconds * 1e3, run.cpu_seconds * 1e3};
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One program's runs over the rounds.
struct Contender {
    std::string name;
    std::vector<std::string> command;
    std::vector<std::string> remove_before;  // outputs of the last round
    std::vector<double> wall, cpu;
    bool failed = false;
};

bool run_once(Contender& c, const std::string& folder) {
    for (const auto& name : c.remove_before) fs::remove(folder + "/" + name);
    const Run run = run_child(c.command, folder);
    if (run.exit_code != 0) {
        std::printf("%s failed (exit code %d)\n", c.name.c_str(), run.exit_code);
        c.failed = true;
        return false;
    }
    c.wall.push_back(run.wall_ms);
    c.cpu.push_back(run.cpu_ms);
    return true;
}

// Median of the per-round ratios a / b.
double ratio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i]);
    return median(ratios);
}

std::optional<Rgb> read_png_rgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Rgb rgb{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr)) return std::nullopt;
    return rgb;
}

std::optional<Rgb> read_gif_rgb(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return std::nullopt;
    std::optional<Rgb> rgb;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const auto width = static_cast<unsigned>(image.ImageDesc.Width);
        const auto height = static_cast<unsigned>(image.ImageDesc.Height);
        if (map && width == static_cast<unsigned>(gif->SWidth) && height == static_cast<unsigned>(gif->SHeight)) {
            rgb = Rgb{width, height, std::vector<uint8_t>(std::size_t{3} * width * height)};
            for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
                const int index = std::min<int>(image.RasterBits[i], map->ColorCount - 1);
                rgb->pixels[3 * i] = map->Colors[index].Red;
                rgb->pixels[3 * i + 1] = map->Colors[index].Green;
                rgb->pixels[3 * i + 2] = map->Colors[index].Blue;
            }
        }
    }
    DGifCloseFile(gif, &error);
    return rgb;
}

double psnr(const std::optional<Rgb>& a, const std::optional<Rgb>& b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return std::nan("");
    return moxlar_test::psnr(a->pixels, b->pixels);
}

void print_row(const Contender& c, double psnr_db) {
    std::printf("  %-40s %9.0f %9.0f %9.2f\n", c.name.c_str(), median(c.wall), median(c.cpu), psnr_db);
}

// Runs the contenders once each per round, in turn; false after a failure.
bool run_rounds(const std::vector<Contender*>& contenders, int rounds, const std::string& folder) {
    for (int round = 0; round < rounds; ++round)
        for (Contender* c : contenders)
            if (!run_once(*c, folder)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--floor") return floor_decode(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string folder = (fs::temp_directory_path() / "moxlar-source-benchmark").string();
    fs::remove_all(folder);
    fs::create_directories(folder);

    const auto tile = [](const std::vector<std::string>& picture) {
        std::vector<std::string> words{"("};
        words.insert(words.end(), picture.begin(), picture.end());
        words.push_back(")");
        return words;
    };
    std::vector<std::string> mosaic{IMAGEMAGICK_CONVERT, "-seed", "7"};
    for (const auto& part :
         {tile({"-size", "640x540", "plasma:fractal"}),
          tile({"-size", "640x540", "xc:", "+noise", "Random", "-blur", "0x10", "-auto-level"}),
          tile({"-size", "640x540", "gradient:skyblue-darkgreen"}), std::vector<std::string>{"+append"}})
        mosaic.insert(mosaic.end(), part.begin(), part.end());
    mosaic.push_back("(");
    for (const auto& part : {tile({"-size", "640x540", "radial-gradient:white-firebrick"}),
                             tile({"-size", "640x540", "plasma:fractal", "-blur", "0x3"}),
                             tile({"-size", "640x540", "plasma:tan-navy"}), std::vector<std::string>{"+append"}})
        mosaic.insert(mosaic.end(), part.begin(), part.end());
    for (const char* word : {")", "-append", "+repage", "-attenuate", "0.2", "+noise", "Gaussian", "-depth", "8",
                             "-type", "TrueColor", "MOSAIC.PNG"})
        mosaic.push_back(word);
    const Run made_png = run_child(mosaic, folder);
    const Run made_jpeg =
        run_child({IMAGEMAGICK_CONVERT, "-seed", "5", "-size", "1000x750", "plasma:fractal", "-resize", "4000x3000!",
                   "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "90", "BIG.JPG"},
                  folder);
    if (made_png.exit_code != 0 || made_jpeg.exit_code != 0) {
        std::printf("ImageMagick could not make the pictures\n");
        return 1;
    }
    std::printf(
        "%d rounds, each program once a round in turn; medians. CPU: the process and its children.\n"
        "Other work on this machine weighs on every program of a round alike; ratios are the\n"
        "medians of the per-round ratios.\n\n",
        rounds);

    // The PNG.
    Contender moxlar_png{"moxlar MOSAIC.PNG (made GIF, COM, MLT)",
                         {MOXLAR_BINARY, "MOSAIC.PNG"},
                         {"MOSAIC.GIF", "MOSAIC.COM", "MOSAIC.MLT"},
                         {},
                         {}};
    Contender magick_png{
        "ImageMagick -colors 256", {IMAGEMAGICK_CONVERT, "MOSAIC.PNG", "-colors", "256", "MAGICK.GIF"}, {}, {}, {}};
    Contender pngconv{"  of moxlar: the PNG program alone", {PNGCONV_PROGRAM, "MOSAIC.PNG", "ALONE.GIF"}, {}, {}, {}};
    if (!run_rounds({&moxlar_png, &magick_png, &pngconv}, rounds, folder)) return 1;
    const auto png = read_png_rgb(folder + "/MOSAIC.PNG");
    const double moxlar_png_psnr = psnr(read_gif_rgb(folder + "/MOSAIC.GIF"), png);
    const double magick_png_psnr = psnr(read_gif_rgb(folder + "/MAGICK.GIF"), png);
    std::printf("PNG: 1920 x 1080 photo-like mosaic, %ju bytes\n",
                static_cast<uintmax_t>(fs::file_size(folder + "/MOSAIC.PNG")));
    std::printf("  %-40s %9s %9s %9s\n", "", "wall ms", "cpu ms", "PSNR dB");
    print_row(moxlar_png, moxlar_png_psnr);
    print_row(magick_png, magick_png_psnr);
    print_row(pngconv, psnr(read_gif_rgb(folder + "/ALONE.GIF"), png));
    std::printf("  moxlar / ImageMagick: wall %.2f  cpu %.2f  PSNR %+.2f dB   (aim: wall at most 1.0, PSNR +2 dB)\n\n",
                ratio(moxlar_png.wall, magick_png.wall), ratio(moxlar_png.cpu, magick_png.cpu),
                moxlar_png_psnr - magick_png_psnr);

    // The JPEG.
    Contender moxlar_jpeg{
        "moxlar BIG.JPG (made GIF, COM, MLT)", {MOXLAR_BINARY, "BIG.JPG"}, {"BIG.GIF", "BIG.COM", "BIG.MLT"}, {}, {}};
    Contender floor{"floor: libjpeg decode + 2-pass quantize", {self, "--floor", "BIG.JPG"}, {}, {}, {}};
    Contender magick_jpeg{
        "ImageMagick -colors 256", {IMAGEMAGICK_CONVERT, "BIG.JPG", "-colors", "256", "MAGICK.GIF"}, {}, {}, {}};
    if (!run_rounds({&moxlar_jpeg, &floor, &magick_jpeg}, rounds, folder)) return 1;
    const auto jpeg = read_jpeg_rgb(folder + "/BIG.JPG", false, true);
    const double moxlar_jpeg_psnr = psnr(read_gif_rgb(folder + "/BIG.GIF"), jpeg);
    std::printf("JPEG: 4000 x 3000 photo-like, quality 90, %ju bytes\n",
                static_cast<uintmax_t>(fs::file_size(folder + "/BIG.JPG")));
    std::printf("  %-40s %9s %9s %9s\n", "", "wall ms", "cpu ms", "PSNR dB");
    print_row(moxlar_jpeg, moxlar_jpeg_psnr);
    print_row(floor, psnr(read_jpeg_rgb(folder + "/BIG.JPG", true, true), jpeg));
    print_row(magick_jpeg, psnr(read_gif_rgb(folder + "/MAGICK.GIF"), jpeg));
    std::printf("  moxlar / floor:       wall %.2f  cpu %.2f   (aim: cpu at most 1.2)\n",
                ratio(moxlar_jpeg.wall, floor.wall), ratio(moxlar_jpeg.cpu, floor.cpu));
    std::printf("  moxlar / ImageMagick: wall %.2f  cpu %.2f   (aim: at most 0.2)\n",
                ratio(moxlar_jpeg.wall, magick_jpeg.wall), ratio(moxlar_jpeg.cpu, magick_jpeg.cpu));
    fs::remove_all(folder);
    return 0;
}
