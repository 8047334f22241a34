// --fit over pictures that miss the MLT limit, made here with ImageMagick:
// photo-like plasma of several seeds (some with noise added, 320 x 200 at
// 256 colours), and four harder ones: noisy plasma shown in grey, noise of
// 256 and of 64 colours, blurred noise shown in grey. For each picture:
//   - bytes over the limit;
//   - the least blending level that fits (the baseline) and --fit's choice,
//     each with the PSNR of its screen against the unchanged one, and the
//     gain; --fit's screen is the one the back-converter's core reads from
//     the program the converter wrote;
//   - the reference the search must reach: every setting of the kind of
//     change --fit chose coded in turn (distances 0-442, levels 0-63), the
//     fitting one with the highest PSNR, and how far --fit's PSNR is below
//     it; how far under the limit --fit's program is;
//   - what coding the same pixels tighter would save (flexible parsing and
//     clear codes where they pay, tighter_coder.h), each stream read back by
//     the back-converter's decoder;
//   - the search's CPU time in memory, the whole run's time with and
//     without --fit.
// Figures only; nothing is asserted.
//
//   fit_benchmark [PICTURES]      (photo-like pictures; default 24)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/raw_picture.h"
#include "host/launch.h"
#include "picture/fit.h"
#include "picture/program_file.h"
#include "layout/mlt_layout.h"
#include "tighter_coder.h"
#include "unpack/unpack.h"
#include "viewer/stub_layout.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using picture::ChangeKind;
using picture::FitChoice;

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

// A picture of the table: how ImageMagick makes it, the name it is saved
// under, and the converter's options for it.
struct Recipe {
    std::string label;
    std::vector<std::string> magick;  // convert's words before the file name
    std::string file;
    std::vector<std::string> options;
    bool photo_like = true;
};

// The plasma recipe for picture `n`: seed 100 + n, every third with
// Gaussian noise of growing strength so that some miss the limit by a lot.
Recipe plasma_recipe(int n) {
    Recipe recipe{"plasma " + std::to_string(n),
                  {"convert", "-size", "320x200", "-seed", std::to_string(100 + n), "plasma:fractal"},
                  "PIC.GIF",
                  {}};
    if (n % 3 == 1) {
        recipe.magick.insert(recipe.magick.end(),
                             {"-attenuate", std::to_string(0.2 + 0.1 * (n % 5)), "+noise", "Gaussian"});
    } else if (n % 3 == 2) {
        recipe.magick.insert(recipe.magick.end(), {"-blur", "0x0.6"});
    }
    recipe.magick.insert(recipe.magick.end(), {"-colors", "256"});
    return recipe;
}

// Pictures on which the search used to stop far from the lightest change.
std::vector<Recipe> harder_recipes() {
    const std::vector<std::string> noise = {"convert", "-seed", "1", "-size", "320x200", "xc:", "+noise", "Random"};
    auto with = [](std::vector<std::string> words, std::initializer_list<std::string> more) {
        words.insert(words.end(), more);
        return words;
    };
    return {
        {"noisy plasma -m",
         {"convert", "-seed", "1", "-size", "320x200", "plasma:fractal", "-attenuate", "0.6", "+noise", "Gaussian"},
         "PLASMA.PNG",
         {"-m"},
         false},
        {"noise", noise, "NOISE.GIF", {}, false},
        {"noise 64 colours", with(noise, {"-colors", "64"}), "NOISE64.GIF", {}, false},
        {"blurred noise -m", with(noise, {"-blur", "0x1"}), "BLUR.GIF", {"-m"}, false},
    };
}

struct RunTime {
    double wall_ms = 1e9, cpu_ms = 1e9;  // the least of the runs
};

std::vector<std::string> converter_words(const Recipe& recipe, std::vector<std::string> options) {
    std::vector<std::string> words = {MOXLAR_BINARY};
    words.insert(words.end(), recipe.options.begin(), recipe.options.end());
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(recipe.file);
    return words;
}

void remove_outputs(const fs::path& folder, const Recipe& recipe) {
    const std::string base = recipe.file.substr(0, recipe.file.find('.'));
    for (const char* extension : {".COM", ".MLT"}) fs::remove(folder / (base + extension));
}

// A few runs of the converter, each from the same folder state.
RunTime time_converter(const fs::path& folder, const Recipe& recipe, const std::vector<std::string>& options,
                       int runs) {
    RunTime best;
    for (int i = 0; i < runs; ++i) {
        remove_outputs(folder, recipe);
        double cpu = 0;
        auto start = Clock::now();
        run_in(folder, converter_words(recipe, options), "/dev/null", &cpu);
        best.wall_ms = std::min(best.wall_ms, milliseconds_since(start));
        best.cpu_ms = std::min(best.cpu_ms, cpu);
    }
    return best;
}

// The converter's program of the picture with these options, or empty.
std::vector<uint8_t> program_with(const fs::path& folder, const Recipe& recipe, std::vector<std::string> options) {
    remove_outputs(folder, recipe);
    run_in(folder, converter_words(recipe, std::move(options)));
    const fs::path program = folder / (recipe.file.substr(0, recipe.file.find('.')) + ".COM");
    return fs::exists(program) ? read_file(program) : std::vector<uint8_t>{};
}

// A setting in a few letters: "-y6", "near 12".
std::string short_name(ChangeKind kind, int setting) {
    switch (kind) {
    case ChangeKind::plain_blend: return "-y" + std::to_string(setting);
    case ChangeKind::interlaced_blend: return "-x" + std::to_string(setting);
    case ChangeKind::near_colours: return "near " + std::to_string(setting);
    }
    return "?";
}

// A choice in a few letters: "-y6", "near 12", "near 7/120" (in the top 120 rows).
std::string short_name(const FitChoice& choice) {
    std::string name = short_name(choice.kind, choice.setting);
    return choice.top_rows ? name + "/" + std::to_string(choice.top_rows) : name;
}

// Every setting of one kind of change coded: the fitting one with the
// highest PSNR (the least setting on a tie), and the least that fits.
struct Scan {
    bool any_fits = false;
    int best_setting = 0, least_setting = 0;
    double best_psnr = -INFINITY;
};

Scan scan_all(const picture::FitPicture& fit, const std::vector<uint8_t>& reference, ChangeKind kind,
              uint32_t stream_limit) {
    const picture::ScreenColours colours = picture::screen_colours(fit.palette, fit.settings.mono);
    Scan scan;
    const int last = kind == ChangeKind::near_colours ? picture::widest_distance : 63;
    for (int setting = 0; setting <= last; ++setting) {
        uint32_t length;
        double psnr;
        if (kind == ChangeKind::near_colours) {
            FitChoice matched = picture::match_near_colours(reference, colours, fit.mark_places(),
                                                            static_cast<uint32_t>(setting * setting));
            length = matched.stream_length;
            psnr = matched.psnr;
        } else {
            uint16_t period = kind == ChangeKind::interlaced_blend ? 320 : 321;
            std::vector<uint8_t> blended = fit.fed({true, static_cast<uint8_t>(setting), period});
            length = picture::stream_length_of(blended);
            psnr = picture::screen_psnr(reference, blended, colours);
        }
        if (length > stream_limit) continue;
        if (!scan.any_fits) scan.least_setting = setting;
        scan.any_fits = true;
        if (psnr > scan.best_psnr) scan.best_psnr = psnr, scan.best_setting = setting;
    }
    return scan;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double largest(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// The figures of one picture that the summary gathers.
struct Row {
    bool photo_like = false;
    bool fitted = false;
    double gain = NAN, below_best = NAN, under_limit = NAN;
    bool unchanged_screen = false;
    double lossless_percent = NAN;
    bool lossless_fits = false, lossless_read_back = false;
    double search_ms = 0;
    RunTime plain, with_fit;
};

Row measure(const fs::path& folder, const Recipe& recipe, uint32_t stream_limit) {
    Row row;
    row.photo_like = recipe.photo_like;
    // The framed raw picture the run kept (the program may be too big).
    fs::remove(folder / raw_picture::file_name);
    run_in(folder, converter_words(recipe, {"-$", "-n"}));
    std::vector<uint8_t> raw = read_file(folder / raw_picture::file_name);
    fs::remove(folder / raw_picture::file_name);

    run::RunSettings settings;
    settings.mono = std::find(recipe.options.begin(), recipe.options.end(), "-m") != recipe.options.end();
    picture::FitPicture fit{settings, raw.data() + raw_picture::palette, 0,
                            std::span<const uint8_t>(raw).subspan(raw_picture::pixels)};
    uint32_t key = 0;
    for (unsigned i = 0; i < 256; ++i) {  // the highlight colour's rule
        const uint8_t* e = fit.palette + 3 * i;
        uint32_t k = e[1] * 256u + e[0] + e[2];
        if (k >= key) key = k, fit.highlight_colour = static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> reference = fit.reference();
    const uint32_t length = picture::stream_length_of(reference);
    const uint32_t program_limit = text::mlt_size_limit;

    const std::clock_t start = std::clock();  // CPU time: the machine may be busy
    picture::FitSearch search = picture::search_fit(fit, reference, length, stream_limit);
    row.search_ms = 1e3 * double(std::clock() - start) / CLOCKS_PER_SEC;

    // The program the converter writes with --fit, read back.
    const picture::ScreenColours colours = picture::screen_colours(fit.palette, settings.mono);
    std::vector<uint8_t> fitted = program_with(folder, recipe, {"--fit"});
    auto unpacked = unpack::unpack_screen(fitted);
    const bool as_searched =
        unpacked.ok() && search.best &&
        std::equal(search.best->pixels.begin(), search.best->pixels.end(), unpacked.value().screen.pixels.begin());
    double fit_psnr = NAN;
    if (unpacked.ok()) {
        const auto& shown = unpacked.value().screen.pixels;
        fit_psnr = picture::screen_psnr(reference, std::span<const uint8_t>(shown.data(), reference.size()), colours);
    }
    row.fitted = !fitted.empty() && fitted.size() <= program_limit;
    if (row.fitted) row.under_limit = 100.0 * double(program_limit - fitted.size()) / program_limit;
    row.unchanged_screen = std::isinf(fit_psnr);
    if (search.baseline) row.gain = fit_psnr - search.baseline->psnr;

    // The reference the search must reach: every setting of the kind chosen.
    Scan scan;
    if (search.best) {
        scan = scan_all(fit, reference, search.best->kind, stream_limit);
        if (scan.any_fits)
            row.below_best = std::isinf(scan.best_psnr) && std::isinf(fit_psnr) ? 0 : scan.best_psnr - fit_psnr;
    }

    // Coded tighter, and read back.
    std::vector<uint8_t> tighter = fit_benchmark::tighter_stream(reference);
    auto decoded = unpack::decode_stream(tighter, static_cast<uint16_t>(reference.size()));
    row.lossless_read_back = decoded.ok() && decoded.value() == reference;
    const double saving = double(length) - double(tighter.size());
    row.lossless_percent = 100.0 * saving / length;
    row.lossless_fits = picture::program_size_for(static_cast<uint32_t>(tighter.size())) <= program_limit;

    row.plain = time_converter(folder, recipe, {}, 5);
    row.with_fit = time_converter(folder, recipe, {"--fit"}, 5);

    std::printf(
        "%-17s %6d  %-5s %6.2f  %-8s%s %6.2f %6.2f  %-8s %6.2f %5.2f  %-8s %5.1f%%  %6.0f %5.2f%%%s  %6.1fms  "
        "%6.1f/%6.1fms\n",
        recipe.label.c_str(), int(picture::program_size_for(length)) - int(program_limit),
        search.baseline ? short_name(*search.baseline).c_str() : "-", search.baseline ? search.baseline->psnr : NAN,
        search.best ? short_name(*search.best).c_str() : "-", as_searched ? " " : "!", fit_psnr, row.gain,
        scan.any_fits ? short_name(search.best->kind, scan.best_setting).c_str() : "-", scan.best_psnr, row.below_best,
        scan.any_fits ? short_name(search.best->kind, scan.least_setting).c_str() : "-", row.under_limit, saving,
        row.lossless_percent, row.lossless_read_back ? (row.lossless_fits ? "*" : " ") : "?", row.search_ms,
        row.plain.cpu_ms, row.with_fit.cpu_ms);
    std::fflush(stdout);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    int wanted = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    char pattern[] = "/tmp/moxlar-fit-bench-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    const uint32_t stream_limit = text::mlt_size_limit - viewer::program_head_size;

    std::printf("%-17s %6s  %-5s %6s  %-8s  %6s %6s  %-8s %6s %5s  %-8s %6s  %14s  %8s  %s\n", "picture", "over",
                "base", "PSNR", "--fit", "PSNR", "gain", "scan best", "PSNR", "below", "scan min", "under",
                "lossless saving", "search", "run CPU plain/--fit");
    std::vector<Row> rows;
    std::vector<Recipe> recipes;
    for (int n = 0, made = 0; made < wanted && n < 4 * wanted; ++n) {
        Recipe recipe = plasma_recipe(n);
        fs::remove(folder / recipe.file);
        std::vector<std::string> words = recipe.magick;
        words.push_back(recipe.file);
        if (run_in(folder, words) != 0) {
            std::fprintf(stderr, "ImageMagick's convert failed (is it installed?)\n");
            return 1;
        }
        // Not one for this table when it fits already.
        if (program_with(folder, recipe, {"-n"}).size() <= text::mlt_size_limit) continue;
        ++made;
        rows.push_back(measure(folder, recipe, stream_limit));
    }
    for (const Recipe& recipe : harder_recipes()) {
        std::vector<std::string> words = recipe.magick;
        words.push_back(recipe.file);
        if (run_in(folder, words) != 0) return 1;
        rows.push_back(measure(folder, recipe, stream_limit));
    }
    fs::remove_all(folder);

    std::printf(
        "\n'!' after --fit's choice: the written program's screen is not the search's; 'near N': matched near colours "
        "up to N apart;\n'below': dB under the best PSNR of the scan of that kind; 'under': how far the program is "
        "under the MLT limit;\nlossless saving: bytes and share of the greedy stream, '*' would fit with no pixel "
        "changed, '?' did not read back.\n\n");
    auto gather = [&](bool photo_like, auto field) {
        std::vector<double> values;
        for (const Row& row : rows)
            if (row.photo_like == photo_like) {
                double value = field(row);
                if (!std::isnan(value)) values.push_back(value);
            }
        return values;
    };
    for (bool photo_like : {true, false}) {
        auto count = [&](auto test) {
            return std::count_if(rows.begin(), rows.end(),
                                 [&](const Row& row) { return row.photo_like == photo_like && test(row); });
        };
        const long pictures = count([](const Row&) { return true; });
        std::printf("%s: %ld pictures, %ld fitted\n", photo_like ? "photo-like" : "harder", pictures,
                    count([](const Row& row) { return row.fitted; }));
        auto gains = gather(photo_like, [](const Row& row) { return row.gain; });
        std::printf("  PSNR gain over the least fitting blending level: median %.2f dB (min %.2f, max %.2f)\n",
                    median(gains), gains.empty() ? NAN : *std::min_element(gains.begin(), gains.end()), largest(gains));
        auto below = gather(photo_like, [](const Row& row) { return row.below_best; });
        std::printf("  below the scan's best of the same kind: median %.2f dB, most %.2f dB; within 0.5 dB: %ld\n",
                    median(below), largest(below), count([](const Row& row) { return row.below_best <= 0.5; }));
        auto under = gather(photo_like, [](const Row& row) { return row.under_limit; });
        std::printf("  program under the limit: median %.1f%%, most %.1f%%; within 5%% or an unchanged screen: %ld\n",
                    median(under), largest(under),
                    count([](const Row& row) { return row.under_limit <= 5 || row.unchanged_screen; }));
        auto lossless = gather(photo_like, [](const Row& row) { return row.lossless_percent; });
        std::printf(
            "  coded tighter: median saving %.2f%% (min %.2f%%, max %.2f%%); would fit with no pixel changed: "
            "%ld; read back exactly: %ld\n",
            median(lossless), lossless.empty() ? NAN : *std::min_element(lossless.begin(), lossless.end()),
            largest(lossless), count([](const Row& row) { return row.lossless_fits; }),
            count([](const Row& row) { return row.lossless_read_back; }));
        auto search = gather(photo_like, [](const Row& row) { return row.search_ms; });
        std::printf("  search in memory, CPU: median %.1f ms, most %.1f ms\n", median(search), largest(search));
        if (!photo_like) continue;  // a program too big to write makes no whole-run figure
        for (bool cpu : {false, true}) {
            auto plain = gather(true, [&](const Row& row) { return cpu ? row.plain.cpu_ms : row.plain.wall_ms; });
            auto fit = gather(true, [&](const Row& row) { return cpu ? row.with_fit.cpu_ms : row.with_fit.wall_ms; });
            auto ratios = gather(true, [&](const Row& row) {
                return cpu ? row.with_fit.cpu_ms / row.plain.cpu_ms : row.with_fit.wall_ms / row.plain.wall_ms;
            });
            std::printf(
                "  whole run, %s: median %.1f ms without --fit, %.1f ms with (ratio of medians %.2f); "
                "ratio per picture median %.2f, most %.2f\n",
                cpu ? "CPU (user + system, children included)" : "wall", median(plain), median(fit),
                median(fit) / median(plain), median(ratios), largest(ratios));
        }
    }
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) std::printf("machine load average at the end: %.1f\n", load[0]);
    return 0;
}
