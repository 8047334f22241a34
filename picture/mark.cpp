// The mark table, built at compile time from the frame and our own 5 x 7
// letter shapes, so the table and the drawing cannot disagree.
#include "picture/mark.h"

#include <string_view>

namespace picture {
namespace {

constexpr int glyph_width = 5;
constexpr int glyph_height = 7;
constexpr int glyph_gap = 2;

// One string per row, top row first; '#' is a mark pixel.
struct Glyph {
    std::string_view rows[glyph_height];
};

constexpr Glyph word[] = {
    {{"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},  // M
    {{".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},  // O
    {{"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},  // X
    {{"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},  // L
    {{".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},  // A
    {{"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},  // R
};
constexpr int letters = sizeof word / sizeof word[0];
constexpr int word_width = letters * glyph_width + (letters - 1) * glyph_gap;

// The word centred in its box.
constexpr int word_left = mark_word_left_column + (mark_word_right_column - mark_word_left_column + 1 - word_width) / 2;
constexpr int word_top = mark_word_top_row + (mark_word_bottom_row - mark_word_top_row + 1 - glyph_height) / 2;
static_assert(word_left >= mark_word_left_column && word_left + word_width - 1 <= mark_word_right_column);

constexpr bool on_frame(int row, int column) {
    return row == mark_top_row || row == mark_bottom_row || column == mark_left_column || column == mark_right_column;
}

constexpr bool on_word(int row, int column) {
    int line = row - word_top;
    int offset = column - word_left;
    if (line < 0 || line >= glyph_height || offset < 0 || offset >= word_width) return false;
    int letter = offset / (glyph_width + glyph_gap);
    int x = offset % (glyph_width + glyph_gap);
    return x < glyph_width && word[letter].rows[line][x] == '#';
}

constexpr bool is_mark_pixel(int row, int column) { return on_frame(row, column) || on_word(row, column); }

constexpr int count_mark_pixels() {
    int count = 0;
    for (int row = mark_top_row; row <= mark_bottom_row; ++row)
        for (int column = mark_left_column; column <= mark_right_column; ++column)
            if (is_mark_pixel(row, column)) ++count;
    return count;
}

constexpr int mark_pixels = count_mark_pixels();

// Row by row, left to right: ascending frame positions.
constexpr std::array<uint16_t, mark_pixels> build_table() {
    std::array<uint16_t, mark_pixels> table{};
    int n = 0;
    for (int row = mark_top_row; row <= mark_bottom_row; ++row)
        for (int column = mark_left_column; column <= mark_right_column; ++column)
            if (is_mark_pixel(row, column)) table[n++] = static_cast<uint16_t>(row * 320 + column);
    return table;
}

constexpr auto table = build_table();
static_assert(table.size() <= MarkPositions{}.positions.size());
static_assert(table.front() >= mark_start_position);

}  // namespace

std::span<const uint16_t> mark_table() { return table; }

MarkPositions place_mark(uint16_t bottom_crop_offset) {
    MarkPositions mark;
    for (uint16_t entry : table) {
        if (entry < bottom_crop_offset) continue;  // would lie above the frame
        mark.positions[mark.count++] = static_cast<uint16_t>(entry - bottom_crop_offset);
    }
    mark.start =
        bottom_crop_offset > mark_start_position ? 0 : static_cast<uint16_t>(mark_start_position - bottom_crop_offset);
    return mark;
}

}  // namespace picture
