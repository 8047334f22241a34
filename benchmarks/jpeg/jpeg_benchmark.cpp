// A large JPEG through the converter. Makes a 4000 x 3000 photo-like JPEG
// with ImageMagick (a plasma enlarged, with a little noise, quality 90), then
// times, each in a child process of its own:
//   - moxlar BIG.JPG: the whole conversion to BIG.COM and BIG.MLT (the JPEG
//     converter program, the GIF decoder program, scaling, coding, MLT);
//   - the floor: the JPEG library's decode with two-pass quantizing to 256
//     colours and Floyd-Steinberg dithering, in one process (this program
//     started again with --floor), the least any JPEG-to-palette route needs;
//   - ImageMagick's convert BIG.JPG -colors 256 BIG.GIF;
//   - and, to show where the converter's time goes, the JPEG converter
//     program and the GIF decoder program alone;
//   - then the same picture tagged with Exif orientation 6 (a phone's
//     portrait shot, turned upright) and as CMYK (ImageMagick's YCCK):
//     moxlar, the JPEG converter program alone, and ImageMagick making a
//     256-colour GIF of it (-auto-orient for the turned one).
// Prints the least wall and CPU time of a few runs, the highest peak
// resident memory (wait4: the largest of the process and the children it
// waited for), and the converter's ratios to the floor and to ImageMagick.
//
//   jpeg_benchmark [runs]        default 3 runs each
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmarks/floor/floor.h"
#include "host/launch.h"

namespace {

namespace fs = std::filesystem;

struct Figures {
    int exit_code = -1;
    double wall_ms = 0;
    double cpu_ms = 0;
    long peak_kb = 0;
};

Figures run_child(const std::vector<std::string>& command, const std::string& directory) {
    host::Launch launch{.words = command, .folder = directory};
    launch.input = launch.output = launch.errors = host::Stream::null();
    const host::Ended ended = host::run(launch);
    Figures figures;
    figures.exit_code = ended.exit_code;
    figures.wall_ms = ended.seconds * 1e3;
    figures.cpu_ms = ended.cpu_seconds * 1e3;
    figures.peak_kb = ended.peak_kib;
    return figures;
}

// Least wall and least CPU time over the runs, and the highest peak.
Figures best_of(int runs, const std::vector<std::string>& command, const std::string& directory,
                const std::vector<std::string>& remove_before = {}) {
    Figures best;
    for (int i = 0; i < runs; ++i) {
        for (const auto& name : remove_before) fs::remove(directory + "/" + name);
        Figures figures = run_child(command, directory);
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

void print_row(const char* name, const Figures& f) {
    std::printf("%-34s %9.0f %9.0f %9ld\n", name, f.wall_ms, f.cpu_ms, f.peak_kb);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--floor") return moxlar_bench::floor_decode(argv[2]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string folder = (fs::temp_directory_path() / "moxlar-jpeg-benchmark").string();
    fs::remove_all(folder);
    fs::create_directories(folder);

    const Figures made =
        run_child({IMAGEMAGICK_CONVERT, "-seed", "5", "-size", "1000x750", "plasma:fractal", "-resize", "4000x3000!",
                   "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "90", "BIG.JPG"},
                  folder);
    if (made.exit_code != 0) {
        std::printf("ImageMagick could not make the JPEG\n");
        return 1;
    }
    std::printf(
        "picture: 4000 x 3000 photo-like JPEG by ImageMagick, quality 90, %ju bytes; least times and "
        "highest peak of %d runs\n\n",
        static_cast<uintmax_t>(fs::file_size(folder + "/BIG.JPG")), runs);

    const Figures moxlar = best_of(runs, {MOXLAR_BINARY, "BIG.JPG"}, folder, {"BIG.GIF", "BIG.COM", "BIG.MLT"});
    const bool outputs = fs::exists(folder + "/BIG.COM") && fs::exists(folder + "/BIG.MLT");
    const Figures floor = best_of(runs, {self, "--floor", "BIG.JPG"}, folder);
    const Figures magick = best_of(runs, {IMAGEMAGICK_CONVERT, "BIG.JPG", "-colors", "256", "MAGICK.GIF"}, folder);
    const Figures jpegconv = best_of(runs, {JPEGCONV_PROGRAM, "BIG.JPG", "ALONE.GIF"}, folder);
    const Figures gifdecode = best_of(runs, {GIFDECODE_PROGRAM, "ALONE.GIF"}, folder);
    if (moxlar.exit_code != 0 || !outputs || floor.exit_code != 0 || magick.exit_code != 0 || jpegconv.exit_code != 0 ||
        gifdecode.exit_code != 0) {
        std::printf("a run failed: moxlar %d (outputs %s), floor %d, ImageMagick %d, JPEG program %d, GIF program %d\n",
                    moxlar.exit_code, outputs ? "made" : "missing", floor.exit_code, magick.exit_code,
                    jpegconv.exit_code, gifdecode.exit_code);
        return 1;
    }

    std::printf("%-34s %9s %9s %9s\n", "", "wall ms", "cpu ms", "peak KB");
    print_row("moxlar BIG.JPG (COM and MLT)", moxlar);
    print_row("floor: libjpeg decode + 2-pass", floor);
    print_row("ImageMagick -colors 256 to GIF", magick);
    print_row("  of moxlar: JPEG program alone", jpegconv);
    print_row("  of moxlar: GIF program alone", gifdecode);
    std::printf("\nmoxlar / floor:       wall %.2f  cpu %.2f  peak %.2f   (aim: cpu at most 1.2)\n",
                moxlar.wall_ms / floor.wall_ms, moxlar.cpu_ms / floor.cpu_ms, double(moxlar.peak_kb) / floor.peak_kb);
    std::printf("moxlar / ImageMagick: wall %.2f  cpu %.2f  peak %.2f   (aim: at most 0.2)\n",
                moxlar.wall_ms / magick.wall_ms, moxlar.cpu_ms / magick.cpu_ms,
                double(moxlar.peak_kb) / magick.peak_kb);
    std::printf("made GIF %ju bytes, BIG.COM %ju bytes, BIG.MLT %ju bytes\n",
                static_cast<uintmax_t>(fs::file_size(folder + "/BIG.GIF")),
                static_cast<uintmax_t>(fs::file_size(folder + "/BIG.COM")),
                static_cast<uintmax_t>(fs::file_size(folder + "/BIG.MLT")));

    fs::copy_file(folder + "/BIG.JPG", folder + "/TURNED.JPG");
    const Figures tagged =
        run_child({EXIFTOOL_PROGRAM, "-q", "-n", "-overwrite_original", "-Orientation=6", "TURNED.JPG"}, folder);
    const Figures inks = run_child({IMAGEMAGICK_CONVERT, "BIG.JPG", "-colorspace", "CMYK", "CMYK.JPG"}, folder);
    if (tagged.exit_code != 0 || inks.exit_code != 0) {
        std::printf("exiftool (%d) or ImageMagick (%d) could not make the turned and CMYK JPEGs\n", tagged.exit_code,
                    inks.exit_code);
        return 1;
    }
    std::printf("\n%-34s %9s %9s %9s\n", "", "wall ms", "cpu ms", "peak KB");
    struct Variant {
        const char* base;
        std::vector<std::string> magick_options;
    };
    for (const Variant& v : {Variant{"TURNED", {"-auto-orient"}}, Variant{"CMYK", {}}}) {
        const std::string base = v.base, jpeg = base + ".JPG";
        std::vector<std::string> magick_command = {IMAGEMAGICK_CONVERT, jpeg};
        magick_command.insert(magick_command.end(), v.magick_options.begin(), v.magick_options.end());
        magick_command.insert(magick_command.end(), {"-colors", "256", "MAGICK.GIF"});
        const Figures whole =
            best_of(runs, {MOXLAR_BINARY, jpeg}, folder, {base + ".GIF", base + ".COM", base + ".MLT"});
        const Figures alone = best_of(runs, {JPEGCONV_PROGRAM, jpeg, "ALONE.GIF"}, folder);
        const Figures other = best_of(runs, magick_command, folder);
        if (whole.exit_code != 0 || alone.exit_code != 0 || other.exit_code != 0) {
            std::printf("a run on %s failed: moxlar %d, JPEG program %d, ImageMagick %d\n", jpeg.c_str(),
                        whole.exit_code, alone.exit_code, other.exit_code);
            return 1;
        }
        print_row(("moxlar " + jpeg).c_str(), whole);
        print_row(("  JPEG program alone on " + jpeg).c_str(), alone);
        print_row(("ImageMagick " + jpeg + " to GIF").c_str(), other);
        std::printf("  JPEG program / ImageMagick: wall %.2f  cpu %.2f  peak %.2f\n", alone.wall_ms / other.wall_ms,
                    alone.cpu_ms / other.cpu_ms, double(alone.peak_kb) / other.peak_kb);
    }
    fs::remove_all(folder);
    return 0;
}
