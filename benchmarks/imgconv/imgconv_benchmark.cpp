// The picture converter program against ImageMagick on one photo-like
// 4000 x 3000 picture (a plasma enlarged, with a little noise, 8 bits a
// channel) saved by ImageMagick as WebP, HEIC, AVIF, TIFF (Deflate) and
// BMP. Round after round, each file is turned into a GIF by
//   - moxlar-imgconv FILE OURS.GIF, and
//   - ImageMagick's convert FILE -colors 256 MAGICK.GIF,
// each in a child process, in turn. Prints the median wall time, CPU time
// (user and system) and peak resident memory of each, with the PSNR of its
// GIF to the picture it was made from.
//
//   imgconv_benchmark [ROUNDS]        default 3 rounds
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Figures {
    std::vector<double> wall_s, cpu_s, peak_mib;
    bool failed = false;
};

void run_into(Figures& figures, const std::vector<std::string>& command, const std::string& folder) {
    const moxlar_test::ProgramRun run =
        moxlar_test::run_program(command.front(), {command.begin() + 1, command.end()}, folder);
    if (run.exit_code != 0) {
        std::printf("%s failed (exit code %d): %s", command.front().c_str(), run.exit_code, run.errors.c_str());
        figures.failed = true;
        return;
    }
    figures.wall_s.push_back(run.seconds);
    figures.cpu_s.push_back(run.cpu_seconds);
    figures.peak_mib.push_back(double(run.peak_kib) / 1024);
}

Bytes gif_rgb(const std::string& path) {
    const auto gif = gif_fixtures::decode_with_giflib(moxlar_test::read_file(path));
    Bytes rgb;
    if (!gif.ok || gif.images.empty()) return rgb;
    for (const uint8_t index : gif.images[0].pixels)
        for (int c = 0; c < 3; ++c) rgb.push_back(gif.palette.at(3u * index + c));
    return rgb;
}

void print_row(const char* who, const Figures& f, double psnr) {
    std::printf("    %-10s %8.2f s %8.2f s CPU %8.1f MiB %8.2f dB\n", who, median(f.wall_s), median(f.cpu_s),
                median(f.peak_mib), psnr);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string folder = (fs::temp_directory_path() / "moxlar-imgconv-benchmark").string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string convert = IMAGEMAGICK_CONVERT;

    std::printf("Making the 4000 x 3000 picture and its files (HEIC takes its encoder a while)...\n");
    const auto made =
        moxlar_test::run_program(convert,
                                 {"-seed", "5", "-size", "1000x750", "plasma:fractal", "-resize", "4000x3000!",
                                  "-attenuate", "0.2", "+noise", "Gaussian", "-depth", "8", "PICTURE.PNG"},
                                 folder);
    if (made.exit_code != 0) return 1;
    moxlar_test::imagemagick({"PICTURE.PNG", "-depth", "8", "rgb:PICTURE.RGB"}, folder);
    const Bytes picture = moxlar_test::read_file(folder + "/PICTURE.RGB");
    const struct {
        const char* name;
        std::vector<std::string> options;
    } formats[] = {{"PICTURE.WEBP", {}},
                   {"PICTURE.HEIC", {}},
                   {"PICTURE.AVIF", {}},
                   {"PICTURE.TIF", {"-compress", "Zip"}},
                   {"PICTURE.BMP", {}}};
    for (const auto& format : formats) {
        std::vector<std::string> words = {"PICTURE.PNG"};
        words.insert(words.end(), format.options.begin(), format.options.end());
        words.push_back(format.name);
        moxlar_test::imagemagick(words, folder);
    }

    std::printf("%d rounds, each program once a round in turn; medians. CPU: user and system time.\n\n", rounds);
    for (const auto& format : formats) {
        Figures ours, magick;
        for (int round = 0; round < rounds && !ours.failed && !magick.failed; ++round) {
            run_into(ours, {IMGCONV_PROGRAM, format.name, "OURS.GIF"}, folder);
            run_into(magick, {convert, format.name, "-colors", "256", "MAGICK.GIF"}, folder);
        }
        std::printf("  %s (%ju bytes)\n", format.name,
                    static_cast<uintmax_t>(fs::file_size(folder + "/" + format.name)));
        print_row("imgconv", ours, moxlar_test::psnr(picture, gif_rgb(folder + "/OURS.GIF")));
        print_row("ImageMagick", magick, moxlar_test::psnr(picture, gif_rgb(folder + "/MAGICK.GIF")));
        std::printf("    time ratio %.2f, CPU ratio %.2f, memory ratio %.2f\n",
                    median(ours.wall_s) / median(magick.wall_s), median(ours.cpu_s) / median(magick.cpu_s),
                    median(ours.peak_mib) / median(magick.peak_mib));
    }
    fs::remove_all(folder);
    return 0;
}
