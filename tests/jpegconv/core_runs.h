// The JPEG converter program's core run in memory, as the conversion,
// orientation and CMYK tests run it.
#pragma once

#include <string>
#include <vector>

#include "children/jpegconv/jpeg_to_gif.h"
#include "gif_fixtures.h"
#include "jpeg_fixtures.h"

namespace core_runs {

using jpeg_fixtures::Bytes;

struct Converted {
    jpegconv::Outcome outcome = jpegconv::Outcome::failed;
    Bytes gif;
    std::vector<std::string> lines;  // the console's message lines
    std::string progress;            // the progress display's text
};

// Runs the core on `jpeg` with the options as they would be typed.
Converted convert(const Bytes& jpeg, std::vector<std::string> options = {}, bool progress = false,
                  std::vector<jpegconv::Rgb> map = {});

// RGB of each pixel of a one-image GIF, through its global table.
Bytes gif_rgb(const gif_fixtures::Reference& gif);

Bytes grey_to_rgb(const Bytes& grey);

}  // namespace core_runs
