// --fit over photo-like pictures that miss the MLT limit, made here with
// ImageMagick (plasma of several seeds, some with noise added, 320 x 200 at
// 256 colours). For each picture: bytes over the limit, the least blending
// level that fits (the baseline) and --fit's choice, each with the PSNR of
// its shown screen against the screen of the program made without either,
// the search's time in memory, and the whole run's time with and without
// --fit. Screens come from the back-converter's core, from the programs the
// converter wrote; the baseline's program is made with its own option.
// Figures only; nothing is asserted.
//
//   fit_benchmark [PICTURES]      (default 24)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/raw_picture.h"
#include "host/launch.h"
#include "formats/vga_dac.h"
#include "picture/fit.h"
#include "text/mlt_layout.h"
#include "unpack/unpack.h"
#include "viewer/stub_layout.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program in `folder` with its output into `output` (or discarded);
// returns its exit code, -1 when it could not run. `cpu_ms` gets the user
// and system time it and its children took.
int run_in(const fs::path& folder, std::vector<std::string> words, const std::string& output = "/dev/null",
           double* cpu_ms = nullptr) {
    host::Launch launch{.words = std::move(words), .search_path = true, .folder = folder.string()};
    launch.input = launch.errors = host::Stream::null();
    launch.output = host::Stream::file(output);
    const host::Ended ended = host::run(launch);
    if (cpu_ms) *cpu_ms = ended.cpu_seconds * 1e3;
    return ended.exit_code;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct RunTime {
    double wall_ms = 1e9, cpu_ms = 1e9;  // the least of the runs
};

// A few runs of the converter, each from the same folder state.
RunTime time_converter(const fs::path& folder, const std::vector<std::string>& options, int runs) {
    RunTime best;
    for (int i = 0; i < runs; ++i) {
        fs::remove(folder / "PIC.COM");
        fs::remove(folder / "PIC.MLT");
        std::vector<std::string> words = {MOXLAR_BINARY};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back("PIC.GIF");
        double cpu = 0;
        auto start = Clock::now();
        run_in(folder, words, "/dev/null", &cpu);
        best.wall_ms = std::min(best.wall_ms, milliseconds_since(start));
        best.cpu_ms = std::min(best.cpu_ms, cpu);
    }
    return best;
}

struct ShownScreen {
    bool ok = false;
    std::vector<std::array<uint8_t, 3>> rgb;  // 64,000 shown colours
};

ShownScreen screen_of(const std::vector<uint8_t>& program) {
    ShownScreen shown;
    auto unpacked = unpack::unpack_screen(program);
    if (!unpacked.ok()) return shown;
    const unpack::Screen& screen = unpacked.value().screen;
    shown.rgb.resize(unpack::screen_pixels);
    for (std::size_t i = 0; i < unpack::screen_pixels; ++i)
        for (int c = 0; c < 3; ++c) shown.rgb[i][c] = vga_dac::to_8bit(screen.dac[3 * screen.pixels[i] + c]);
    shown.ok = true;
    return shown;
}

double psnr(const ShownScreen& a, const ShownScreen& b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            double d = double(a.rgb[i][c]) - double(b.rgb[i][c]);
            squared += d * d;
        }
    if (squared == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (squared / (3.0 * a.rgb.size())));
}

// The converter's program of PIC.GIF with these options, or empty.
std::vector<uint8_t> program_with(const fs::path& folder, std::vector<std::string> options,
                                  std::string* console = nullptr) {
    fs::remove(folder / "PIC.COM");
    std::vector<std::string> words = {MOXLAR_BINARY};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("PIC.GIF");
    run_in(folder, words, (folder / "console.txt").string());
    if (console) {
        auto text = read_file(folder / "console.txt");
        console->assign(text.begin(), text.end());
    }
    return fs::exists(folder / "PIC.COM") ? read_file(folder / "PIC.COM") : std::vector<uint8_t>{};
}

// The report line --fit prints, without "Moxlar: ".
std::string fit_line(const std::string& console) {
    for (const char* word : {"Moxlar: blended", "Moxlar: matched", "Moxlar: used"}) {
        auto at = console.find(word);
        if (at == std::string::npos) continue;
        auto end = console.find_first_of("\r\n", at);
        return console.substr(at + 8, end - at - 8);
    }
    return "(none)";
}

// The option a choice names ("blended with -y6 ..." gives "-y6").
std::string option_of(const std::string& what) {
    auto at = what.find(" -");
    if (at == std::string::npos) return {};
    auto end = what.find(' ', at + 1);
    return what.substr(at + 1, end - at - 1);
}

// ImageMagick's recipe for picture `n`: plasma of seed n, every third with
// Gaussian noise of growing strength so that some miss the limit by a lot.
std::vector<std::string> recipe(int n) {
    std::vector<std::string> words = {"convert",       "-size", "320x200", "-seed", std::to_string(100 + n),
                                      "plasma:fractal"};
    if (n % 3 == 1) {
        words.insert(words.end(), {"-attenuate", std::to_string(0.2 + 0.1 * (n % 5)), "+noise", "Gaussian"});
    } else if (n % 3 == 2) {
        words.insert(words.end(), {"-blur", "0x0.6"});
    }
    words.insert(words.end(), {"-colors", "256", "PIC.GIF"});
    return words;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int wanted = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    char pattern[] = "/tmp/moxlar-fit-bench-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    const uint32_t stream_limit = text::mlt_size_limit - viewer::program_head_size;

    std::printf("%-3s %6s  %-8s %6s  %-58s %6s %6s  %7s  %-15s %-15s\n", "pic", "over", "baseline", "PSNR",
                "--fit choice (report line)", "PSNR", "gain", "search", "run wall/cpu", "--fit wall/cpu");
    std::vector<double> gains, search_ms, wall_ratios, cpu_ratios, plain_ms, fit_ms, plain_cpu, fit_cpu;
    int made = 0;
    for (int n = 0; made < wanted && n < 4 * wanted; ++n) {
        fs::remove(folder / "PIC.GIF");
        if (run_in(folder, recipe(n)) != 0) {
            std::fprintf(stderr, "ImageMagick's convert failed (is it installed?)\n");
            return 1;
        }
        // The program without --fit, and the framed raw picture it kept.
        std::vector<uint8_t> plain = program_with(folder, {"-$"});
        if (plain.size() <= text::mlt_size_limit) continue;  // fits already: not one for this table
        ++made;
        std::vector<uint8_t> raw = read_file(folder / raw_picture::file_name);
        fs::remove(folder / raw_picture::file_name);

        // The search in memory, as the converter runs it.
        picture::FitPicture fit{run::RunSettings{}, raw.data() + raw_picture::palette, 0,
                                std::span<const uint8_t>(raw).subspan(raw_picture::pixels)};
        uint32_t key = 0;
        for (unsigned i = 0; i < 256; ++i) {  // the highlight colour's rule
            const uint8_t* e = fit.palette + 3 * i;
            uint32_t k = e[1] * 256u + e[0] + e[2];
            if (k >= key) key = k, fit.highlight_colour = static_cast<uint8_t>(i);
        }
        auto start = Clock::now();
        std::vector<uint8_t> reference = fit.reference();
        picture::FitSearch search =
            picture::search_fit(fit, reference, picture::stream_length_of(reference), stream_limit);
        double searched = milliseconds_since(start);

        // The programs the converter writes for the baseline and for --fit.
        ShownScreen unconstrained = screen_of(plain);
        std::string baseline_option = search.baseline ? option_of(search.baseline->what) : "";
        double baseline_psnr = NAN;
        if (!baseline_option.empty()) {
            ShownScreen shown = screen_of(program_with(folder, {baseline_option}));
            if (shown.ok) baseline_psnr = psnr(unconstrained, shown);
        }
        std::string console;
        std::vector<uint8_t> fitted = program_with(folder, {"--fit"}, &console);
        ShownScreen fitted_screen = screen_of(fitted);
        double fit_psnr = fitted_screen.ok ? psnr(unconstrained, fitted_screen) : NAN;

        RunTime plain_time = time_converter(folder, {}, 5);
        RunTime fit_time = time_converter(folder, {"--fit"}, 5);
        double gain = fit_psnr - baseline_psnr;
        std::printf("%-3d %6zu  %-8s %6.2f  %-58s %6.2f %6.2f  %5.1fms  %5.1f/%5.1fms   %5.1f/%5.1fms\n", n,
                    plain.size() - text::mlt_size_limit, baseline_option.empty() ? "(none)" : baseline_option.c_str(),
                    baseline_psnr, fit_line(console).c_str(), fit_psnr, gain, searched, plain_time.wall_ms,
                    plain_time.cpu_ms, fit_time.wall_ms, fit_time.cpu_ms);
        std::fflush(stdout);
        if (std::isfinite(gain)) gains.push_back(gain);
        search_ms.push_back(searched);
        plain_ms.push_back(plain_time.wall_ms);
        fit_ms.push_back(fit_time.wall_ms);
        plain_cpu.push_back(plain_time.cpu_ms);
        fit_cpu.push_back(fit_time.cpu_ms);
        wall_ratios.push_back(fit_time.wall_ms / plain_time.wall_ms);
        cpu_ratios.push_back(fit_time.cpu_ms / plain_time.cpu_ms);
    }
    fs::remove_all(folder);
    std::printf("\n%d pictures over the limit; %zu with a fitting blending level\n", made, gains.size());
    std::printf("median PSNR gain over the least fitting blending level: %.2f dB (min %.2f, max %.2f)\n", median(gains),
                gains.empty() ? NAN : *std::min_element(gains.begin(), gains.end()),
                gains.empty() ? NAN : *std::max_element(gains.begin(), gains.end()));
    std::printf("median search time in memory: %.1f ms\n", median(search_ms));
    std::printf("median whole run, wall: %.1f ms without --fit, %.1f ms with; ratio median %.2f, worst %.2f\n",
                median(plain_ms), median(fit_ms), median(wall_ratios),
                wall_ratios.empty() ? NAN : *std::max_element(wall_ratios.begin(), wall_ratios.end()));
    std::printf(
        "median whole run, CPU (user + system, children included): %.1f ms without --fit, %.1f ms with; "
        "ratio median %.2f, worst %.2f\n",
        median(plain_cpu), median(fit_cpu), median(cpu_ratios),
        cpu_ratios.empty() ? NAN : *std::max_element(cpu_ratios.begin(), cpu_ratios.end()));
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) std::printf("machine load average at the end: %.1f\n", load[0]);
    return 0;
}
