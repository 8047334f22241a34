// Times the whole conversion of a 640 x 480 GIF (decoder program, scaling,
// compression, writing the picture program; no MLT file) against ImageMagick
// re-encoding the same GIF ("convert in.gif out.gif"), in the same run, and
// prints both and their ratio. Figures only; nothing is asserted.
//
//   conversion_benchmark [RUNS]      (default 21)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/launch.h"
#include "picture/sample/sample_gif.h"

namespace {

// Runs a program in `folder` with its output discarded; false unless it
// exits with 0.
bool run_quietly(const std::string& folder, std::vector<std::string> words) {
    host::Launch launch{.words = std::move(words), .search_path = true, .folder = folder};
    launch.input = launch.output = launch.errors = host::Stream::null();
    return host::run(launch).status() == 0;
}

struct Timing {
    std::vector<double> ms;
    double median() const { return ms[ms.size() / 2]; }
    double min() const { return ms.front(); }
};

double time_once(const std::string& folder, const std::vector<std::string>& words) {
    auto start = std::chrono::steady_clock::now();
    if (!run_quietly(folder, words)) {
        std::fprintf(stderr, "%s failed\n", words[0].c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    char pattern[] = "/tmp/moxlar-bench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::string error;
    if (!sample::write_gif(sample::landscape(640, 480), folder + "/PIC.GIF", error)) {
        std::fprintf(stderr, "cannot write the GIF: %s\n", error.c_str());
        return 1;
    }
    // Interleaved run by run, so both meet the same machine load; two
    // warm-up rounds first.
    const std::vector<std::string> ours_words = {MOXLAR_BINARY, "-n", "PIC.GIF"};
    const std::vector<std::string> magick_words = {"convert", "PIC.GIF", "OUT.GIF"};
    Timing ours, magick;
    for (int i = -2; i < runs; ++i) {
        double a = time_once(folder, ours_words);
        double b = time_once(folder, magick_words);
        if (i >= 0) ours.ms.push_back(a), magick.ms.push_back(b);
    }
    std::sort(ours.ms.begin(), ours.ms.end());
    std::sort(magick.ms.begin(), magick.ms.end());
    auto size = [&](const char* name) { return std::filesystem::file_size(folder + "/" + name); };
    std::printf("640x480 GIF (%ju bytes), %d runs each, wall-clock per run\n", size("PIC.GIF"), runs);
    std::printf("  moxlar -n PIC.GIF        median %8.2f ms  min %8.2f ms  (PIC.COM %ju bytes)\n", ours.median(),
                ours.min(), size("PIC.COM"));
    std::printf("  convert PIC.GIF OUT.GIF  median %8.2f ms  min %8.2f ms  (OUT.GIF %ju bytes)\n", magick.median(),
                magick.min(), size("OUT.GIF"));
    std::printf("  ratio moxlar / convert   median %.3f  min %.3f\n", ours.median() / magick.median(),
                ours.min() / magick.min());
    std::filesystem::remove_all(folder);
    return 0;
}
