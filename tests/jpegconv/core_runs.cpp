// The core with a console that records what it is told.
#include "core_runs.h"

#include <gtest/gtest.h>

#include "children/jpegconv/command_line.h"

namespace core_runs {

namespace {

class Recorder final : public jpegconv::Console {
public:
    void line(std::string_view text) override { lines.emplace_back(text); }
    void progress(std::string_view text) override { shown += text; }
    std::vector<std::string> lines;
    std::string shown;
};

}  // namespace

// Appends fixed input and output names only so the parser accepts a complete command line; just
// the parsed options and trace level are copied, while the JPEG bytes are handed over directly as
// `{nullptr, jpeg}` and the GIF lands in a MemorySink.
Converted convert(const Bytes& jpeg, std::vector<std::string> options, bool progress, std::vector<jpegconv::Rgb> map) {
    options.push_back("IN.JPG");
    options.push_back("OUT.GIF");
    const jpegconv::CommandLine line = jpegconv::parse_command_line(options);
    // EXPECT rather than ASSERT, so a bad option list is reported and the run still goes ahead.
    EXPECT_FALSE(line.usage_error);
    jpegconv::Conversion conversion;
    conversion.options = line.options;
    conversion.trace_level = line.trace_level;
    conversion.progress_display = progress;
    conversion.map_colours = std::move(map);
    madegif::MemorySink sink;
    Recorder console;
    Converted result;
    result.outcome = jpegconv::convert_jpeg(conversion, {nullptr, jpeg}, sink, console);
    result.gif = sink.data;
    result.lines = console.lines;
    result.progress = console.shown;
    return result;
}

Bytes gif_rgb(const gif_fixtures::Reference& gif) {
    Bytes rgb;
    // Each palette index picks three consecutive palette bytes: index 2 gives bytes 6, 7 and 8.
    for (uint8_t index : gif.images.at(0).pixels)
        rgb.insert(rgb.end(), gif.palette.begin() + 3 * index, gif.palette.begin() + 3 * index + 3);
    return rgb;
}

Bytes grey_to_rgb(const Bytes& grey) {
    Bytes rgb;
    // Each grey byte becomes three equal bytes, so {10, 200} becomes {10, 10, 10, 200, 200, 200},
    // comparable with gif_rgb.
    for (uint8_t g : grey) rgb.insert(rgb.end(), {g, g, g});
    return rgb;
}

}  // namespace core_runs
