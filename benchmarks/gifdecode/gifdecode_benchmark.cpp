// Decoder program against giflib. Makes two 4000 x 3000 256-colour GIFs with
// giflib's encoder (a photo-like pattern: smooth waves over a colour ramp with
// a little dither; and plain noise), then decodes each with the decoder
// program, run as a child process as the converter runs it, and with
// DGifSlurp in a fresh child process of its own (this program started again
// with --slurp). Prints the least wall and CPU time of a few runs, their
// ratios, and the highest peak resident memory of each child (wait4). The
// GIFs are made in a child process too (--make), so this process stays small
// while it starts the others (a child's peak counts what it inherits at the
// fork).
//
//   gifdecode_benchmark [runs]        default 3 runs each
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/launch.h"

namespace {

constexpr int picture_width = 4000;
constexpr int picture_height = 3000;

struct ChildFigures {
    int exit_code = -1;
    double wall_ms = 0;
    double cpu_ms = 0;
    long peak_kb = 0;
};

ChildFigures run_child(const std::vector<std::string>& command, const std::string& directory) {
    const host::Ended ended = host::run({.words = command, .folder = directory});
    ChildFigures figures;
    figures.exit_code = ended.exit_code;
    figures.wall_ms = ended.seconds * 1e3;
    figures.cpu_ms = ended.cpu_seconds * 1e3;
    figures.peak_kb = ended.peak_kib;
    return figures;
}

// The DGifSlurp side, in its own process.
int slurp(const char* path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path, &error);
    if (gif == nullptr) return 1;
    const int status = DGifSlurp(gif);
    const bool whole = status == GIF_OK && gif->ImageCount == 1;
    DGifCloseFile(gif, &error);
    return whole ? 0 : 1;
}

std::vector<GifColorType> ramp_palette() {
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        colours[i] = {static_cast<GifByteType>(255 * t), static_cast<GifByteType>(255 * std::sin(t * 3.14159)),
                      static_cast<GifByteType>(255 * (1 - t))};
    }
    return colours;
}

std::vector<GifByteType> photo_like_pixels() {
    std::vector<GifByteType> pixels(std::size_t{picture_width} * picture_height);
    std::mt19937 random(1);
    for (int y = 0; y < picture_height; ++y) {
        for (int x = 0; x < picture_width; ++x) {
            const double wave = std::sin(x * 0.004) * std::cos(y * 0.003) + 0.5 * std::sin((x + y) * 0.0011);
            const int value = static_cast<int>((wave + 1.5) * 85.0) + static_cast<int>(random() % 3) - 1;
            pixels[std::size_t(y) * picture_width + x] = static_cast<GifByteType>(std::clamp(value, 0, 255));
        }
    }
    return pixels;
}

std::vector<GifByteType> noise_pixels() {
    std::vector<GifByteType> pixels(std::size_t{picture_width} * picture_height);
    std::mt19937 random(2);
    for (auto& pixel : pixels) pixel = static_cast<GifByteType>(random());
    return pixels;
}

bool write_gif(const std::string& path, std::vector<GifByteType> pixels) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    const auto colours = ramp_palette();
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool ok = EGifPutScreenDesc(gif, picture_width, picture_height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, picture_width, picture_height, false, nullptr) == GIF_OK &&
              EGifPutLine(gif, pixels.data(), static_cast<int>(pixels.size())) == GIF_OK;
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

// Least wall and least CPU time over the runs, and the highest peak.
ChildFigures best_of(int runs, const std::vector<std::string>& command, const std::string& directory) {
    ChildFigures best;
    for (int i = 0; i < runs; ++i) {
        ChildFigures figures = run_child(command, directory);
        if (figures.exit_code != 0) return figures;
        if (i == 0) {
            best = figures;
            continue;
        }
        best.wall_ms = std::min(best.wall_ms, figures.wall_ms);
        best.cpu_ms = std::min(best.cpu_ms, figures.cpu_ms);
        best.peak_kb = std::max(best.peak_kb, figures.peak_kb);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--slurp") return slurp(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--make") {
        const bool noise = std::string(argv[2]) == "noise";
        return write_gif(argv[3], noise ? noise_pixels() : photo_like_pixels()) ? 0 : 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string folder = (std::filesystem::temp_directory_path() / "moxlar-gifdecode-benchmark").string();
    std::filesystem::create_directories(folder);

    std::printf(
        "decoder program: %s\npicture: %d x %d, 256 colours, encoded by giflib; least times and highest peak of %d "
        "runs\n\n",
        GIFDECODE_PROGRAM, picture_width, picture_height, runs);
    std::printf("%-11s %10s | %10s %8s %8s | %9s %8s %8s | %10s %9s\n", "picture", "GIF bytes", "program ms", "cpu ms",
                "peak KB", "giflib ms", "cpu ms", "peak KB", "wall ratio", "cpu ratio");
    const struct { const char* name; } pictures[] = {{"photo-like"}, {"noise"}};
    for (const auto& picture : pictures) {
        const std::string gif = folder + "/" + picture.name + ".gif";
        // Made in a child of its own (this program started again with
        // --make): this process stays small, so the children it starts
        // (whose peak counts what they inherit) stay fair.
        if (host::run({.words = {self, "--make", picture.name, gif}}).status() != 0) {
            std::printf("%s: could not write the GIF\n", picture.name);
            return 1;
        }
        const ChildFigures program = best_of(runs, {GIFDECODE_PROGRAM, gif}, folder);
        const ChildFigures giflib = best_of(runs, {self, "--slurp", gif}, folder);
        const auto raw_size = std::filesystem::file_size(folder + "/MXLR-RAW.$$$");
        if (program.exit_code != 0 || giflib.exit_code != 0 || raw_size != 784u + 4000u * 3000u) {
            std::printf("%s: decode failed (program %d, giflib %d, raw file %ju bytes)\n", picture.name,
                        program.exit_code, giflib.exit_code, static_cast<uintmax_t>(raw_size));
            return 1;
        }
        std::printf("%-11s %10ju | %10.1f %8.1f %8ld | %9.1f %8.1f %8ld | %10.2f %9.2f\n", picture.name,
                    static_cast<uintmax_t>(std::filesystem::file_size(gif)), program.wall_ms, program.cpu_ms,
                    program.peak_kb, giflib.wall_ms, giflib.cpu_ms, giflib.peak_kb, program.wall_ms / giflib.wall_ms,
                    program.cpu_ms / giflib.cpu_ms);
    }
    std::printf(
        "\nratios: program / giflib (below 1: the program is faster); cpu = user + system time.\n"
        "The program also writes its 12,000,784-byte raw picture file; DGifSlurp keeps the pixels in memory.\n");
    std::filesystem::remove_all(folder);
    return 0;
}
