#include "tests/bootstrap/picture_cases.h"

#include <algorithm>

#include "tests/viewer/picture_program.h"
#include "viewer/stub_layout.h"

namespace bootstrap_test {
namespace {

constexpr std::size_t screen_pixels = 64000;
constexpr std::size_t mlt_limit = 50700;

// Noise over the first rows, flat bands below: the most noise whose program
// still gets an MLT file.
std::vector<uint8_t> near_limit_pixels() {
    static const std::vector<uint8_t> pixels = [] {
        const std::vector<uint8_t> noise = viewer_test::noise_pixels(screen_pixels, 11);
        auto picture_with = [&](std::size_t noisy) {
            std::vector<uint8_t> p(screen_pixels);
            for (std::size_t i = 0; i < screen_pixels; ++i) p[i] = i < noisy ? noise[i] : static_cast<uint8_t>(i / 640);
            return p;
        };
        const std::size_t stream_limit = mlt_limit - viewer::program_head_size;
        std::size_t low = 0, high = screen_pixels;
        while (high - low > 1) {
            const std::size_t middle = (low + high) / 2;
            (viewer_test::encode(picture_with(middle)).bytes.size() <= stream_limit ? low : high) = middle;
        }
        return picture_with(low);
    }();
    return pixels;
}

viewer_test::ProgramSpec spec_of(const PictureCase& c) {
    viewer_test::ProgramSpec parts;
    parts.pixels = c.kind == PictureKind::pattern ? viewer_test::pattern_pixels(screen_pixels) : near_limit_pixels();
    parts.palette = viewer_test::random_palette(5);
    parts.border_index = 4;
    parts.password = c.password;
    parts.has_password = !c.password.empty();
    return parts;
}

}  // namespace

std::vector<PictureCase> picture_cases() {
    std::vector<PictureCase> cases;
    auto add = [&cases](PictureCase c) { cases.push_back(std::move(c)); };
    add({.name = "Plain", .command_tail = " -t1 -v", .keeps_graphics = true});
    add({.name = "Wide", .command_tail = " -t1 -v", .line_pairs = 36, .keeps_graphics = true});
    add({.name = "NearLimit", .kind = PictureKind::near_limit, .command_tail = " -t1 -v", .keeps_graphics = true});
    add({.name = "NearLimitWideWholeFile",
         .kind = PictureKind::near_limit,
         .command_tail = " -v",
         .keys = "x",
         .line_pairs = 36,
         .whole_file = true,
         .keeps_graphics = true,
         .waits_for_key = true});
    add({.name = "Password",
         .password = "Moxlar7",
         .command_tail = " -t1 -v",
         .keys = "Moxlar7\r",
         .keeps_graphics = true});
    add({.name = "WrongPassword", .password = "Moxlar7", .command_tail = " -t1 -v", .keys = "m"});
    add({.name = "Help", .command_tail = " /HELP", .shows_usage = true});
    add({.name = "TimedBackToText", .command_tail = " -t1"});
    return cases;
}

std::vector<uint8_t> picture_program(const PictureCase& c) { return viewer_test::build_program(spec_of(c)).bytes; }

bool shows_picture(const PictureCase& c, const std::vector<uint8_t>& video) {
    const std::vector<uint8_t> pixels = spec_of(c).pixels;
    return video.size() >= pixels.size() && std::equal(pixels.begin(), pixels.end(), video.begin());
}

}  // namespace bootstrap_test
