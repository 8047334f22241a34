// The JPEG library's two-pass colour quantizer, written again to run over the
// decoded picture this program holds. Given the same pixels it chooses the
// same palette and the same index for every pixel as the library's own
// (libjpeg-turbo's jquant2.c):
//   - pass 1 counts the pixels in a histogram of 32 x 64 x 32 cells (the top
//     5, 6 and 5 bits of red, green and blue), each count stopping at 65,535;
//   - median cut: the box of cells with the most colours is split while
//     fewer than half the wanted boxes exist, then the box of the largest
//     scaled size, always across its longest side (distances scaled 2, 3, 1
//     for red, green, blue; ties go to green, then red); a box's colour is
//     the mean of its cells' centres, weighted by their counts;
//   - pass 2 maps each pixel through the cell it falls in to the colour
//     nearest that cell's centre (the first such colour on a tie), found for
//     a box of 4 x 8 x 4 cells when one of them is first met; with
//     Floyd-Steinberg dithering, rows run alternately left to right and right
//     to left, errors kept in sixteenths and bent down above 16 (the
//     library's error limiter).
// The library runs the same steps through its post-processing buffers;
// here pass 1 counts rows as they are decoded, pass 2 reads the picture in
// place and codes the GIF in the same loop, in less time (the folder's
// README gives it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "children/jpegconv/gif_writer.h"

namespace jpegconv {

class TwoPassQuantizer {
public:
    static constexpr int fewest_colours = 8;  // the library's own lower bound
    static constexpr int most_colours = 256;

    TwoPassQuantizer();

    // Pass 1: counts `pixels` RGB pixels (3 bytes each).
    void count(const uint8_t* rgb, std::size_t pixels);
    // Chooses at most `wanted` colours (fewest_colours to most_colours) from
    // the counts; answers how many were chosen (fewer when the picture has
    // fewer distinct cells).
    int choose_colours(int wanted);
    // Or takes `count` given colours (1 to most_colours, RGB triples) as the
    // palette, for a picture mapped to a colour map file's colours; pass 1
    // is then not needed.
    void use_colours(const std::array<uint8_t, 3>* colours, int count);
    int colour_count() const { return colours_; }
    // Colour `index` of the chosen palette: red, green, blue.
    std::array<uint8_t, 3> colour(int index) const;

    // Pass 2 over rows of `width` pixels, from the top, dithered or not.
    void start_mapping(std::size_t width, bool dither);
    // Maps the next row: `width` RGB pixels to as many palette indices.
    // Between its steps it codes the row before, `coded` (`width` indices,
    // none for the first row), through `writer`: both are chains of steps
    // that each wait for the one before, and the processor runs the two
    // side by side.
    void map_row(const uint8_t* rgb, uint8_t* indices, const uint8_t* coded, GifWriter& writer);

private:
    struct Box;

    static constexpr int red_bits = 5, green_bits = 6, blue_bits = 5;
    static constexpr int red_cells = 1 << red_bits, green_cells = 1 << green_bits, blue_cells = 1 << blue_bits;
    static constexpr int red_shift = 8 - red_bits, green_shift = 8 - green_bits, blue_shift = 8 - blue_bits;

    static std::size_t cell_of(int red, int green, int blue) {
        return (std::size_t(red >> red_shift) * green_cells + std::size_t(green >> green_shift)) * blue_cells +
               std::size_t(blue >> blue_shift);
    }
    static std::size_t cell_index(int r, int g, int b) { return (std::size_t(r) * green_cells + g) * blue_cells + b; }
    uint16_t& cell(int r, int g, int b) { return cells_[cell_index(r, g, b)]; }
    // A colour's entry in the inverse colour map: index, red, green, blue
    // from the low byte up.
    uint32_t packed_colour(int index) const;
    // An entry no colour has: index 255 with another colour than colour 255.
    uint32_t unfilled_entry() const { return packed_colour(most_colours - 1) ^ 1u << 24; }

    void shrink_box(Box& box);
    int cut_boxes(std::vector<Box>& boxes, int wanted);
    void set_box_colour(const Box& box, int index);
    // Fills the nearest colour of every cell in the 4 x 8 x 4 box of cells
    // that holds cell (r, g, b).
    void fill_nearest_colours(int r, int g, int b);
    template <int step>
    void map_row_dithered(const uint8_t* __restrict rgb, uint8_t* __restrict indices, const uint8_t* coded,
                          GifWriter& writer);
    void map_row_plain(const uint8_t* rgb, uint8_t* indices);

    // Pass 1: the pixel count of each cell, up to 65,535.
    std::vector<uint16_t> cells_;
    // Pass 2: each cell's nearest colour (packed_colour), unfilled_ while
    // not yet looked up.
    std::vector<uint32_t> nearest_;
    uint32_t unfilled_ = 0;
    std::array<std::array<uint8_t, most_colours>, 3> palette_{};  // [component][index]
    int colours_ = 0;

    std::size_t width_ = 0;
    bool dither_ = true;
    bool right_to_left_ = false;  // the next row's direction
    // Errors (in sixteenths) carried to the next row: (width + 2) pixels of
    // three components, with a spare pixel at each end.
    std::vector<int16_t> errors_;
};

}  // namespace jpegconv
