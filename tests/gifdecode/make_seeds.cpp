// Writes the fuzzer's seed GIFs (tests/fuzz/gifdecode/seeds): tiny pictures
// that reach the decoder's main paths. Run: gifdecode_make_seeds <folder>.
#include <cstdio>
#include <string>

#include "gif_fixtures.h"

using namespace gif_fixtures;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    auto save = [&folder](const char* name, const Bytes& gif) { write_file(folder + "/" + name, gif); };

    save("one-pixel.gif", encode_with_giflib(full_screen(1, 1, 2, {1})));
    save("noise-12x9.gif", encode_with_giflib(full_screen(12, 9, 16, noise_pixels(12 * 9, 16, 7))));

    Picture extended = full_screen(8, 6, 4, gradient_pixels(8, 6, 4));
    extended.before.push_back({0xF9, {{0x04, 0x00, 0x00, 0x00}}});
    extended.before.push_back({0xFF, {Bytes{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}}});
    extended.after.push_back({0xFE, {Bytes{'m', 'o', 'x', 'l', 'a', 'r'}}});
    save("extensions.gif", encode_with_giflib(extended));

    Picture two = full_screen(5, 4, 8, noise_pixels(20, 8, 3));
    two.images.push_back(Image{0, 0, 5, 4, false, {}, gradient_pixels(5, 4, 8)});
    save("two-images.gif", encode_with_giflib(two));

    Picture local = full_screen(4, 4, 2, noise_pixels(16, 2, 5));
    local.images[0].local_palette = random_palette(4, 9);
    save("local-table.gif", encode_with_giflib(local));

    // Hand-made: clear, 0, 1, 2, the KwKwK code 8 ... then the end code.
    GifBytes hand;
    hand.header(6, 1, 0x81, 1, "GIF87a").colour_table(4).image_descriptor(0, 0, 6, 1);
    hand.image_data(2, pack_codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {8, 4}, {5, 4}})).trailer().byte('x');
    save("hand-made.gif", hand.data());

    const Bytes runs(300, 3);
    GifBytes deep;
    deep.header(30, 10, 0x81).colour_table(4).image_descriptor(0, 0, 30, 10);
    deep.image_data(2, pack_codes(lzw_codes(runs, 2, false))).trailer();
    save("long-strings.gif", deep.data());
    return 0;
}
