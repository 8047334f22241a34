// The highlight colour: the brightest-looking entry of the picture's palette.
// The mark and the preview caption are drawn in it.
#include "formats/raw_picture.h"
#include "picture/picture.h"

namespace picture {

void choose_highlight_colour(run::Run& run) {
    // Green weighs 256 times red or blue: the greenest entry wins, then the
    // one with most red + blue; on equal keys the later index wins (>=).
    const uint8_t* palette = run.header_block() + raw_picture::palette;
    uint16_t largest_key = 0;
    uint8_t highlight = 0;
    for (unsigned index = 0; index < 256; ++index) {
        const uint8_t* entry = palette + 3 * index;
        auto key = static_cast<uint16_t>(entry[1] * 256 + entry[0] + entry[2]);
        if (key >= largest_key) {
            largest_key = key;
            highlight = static_cast<uint8_t>(index);
        }
    }
    run.picture.highlight_colour = highlight;
}

}  // namespace picture
