// The highlight colour: green counts 256 times, later entries win ties.
#include <gtest/gtest.h>

#include "formats/raw_picture.h"
#include "picture/picture.h"
#include "picture_fixture.h"

namespace {

struct Entry {
    int index, red, green, blue;
};

// Writes each entry's three channel bytes at 3 * index into the run's header-block palette, then
// returns the colour that choose_highlight_colour picks for that run.
uint8_t highlight_of(std::initializer_list<Entry> entries) {
    dos::FakeDos dos;
    run::Run run(dos);
    uint8_t* palette = run.header_block() + raw_picture::palette;
    for (Entry e : entries) {
        palette[3 * e.index] = static_cast<uint8_t>(e.red);
        palette[3 * e.index + 1] = static_cast<uint8_t>(e.green);
        palette[3 * e.index + 2] = static_cast<uint8_t>(e.blue);
    }
    picture::choose_highlight_colour(run);
    return run.picture.highlight_colour;
}

TEST(HighlightColour, PicksTheBrightestLookingEntry) {
    EXPECT_EQ(highlight_of({}), 255);  // all black: the last entry
    // Equal white entries tie, so the later index wins: 255 over 15 here, and 100 over 15 below.
    EXPECT_EQ(highlight_of({{15, 63, 63, 63}, {255, 63, 63, 63}}), 255);
    EXPECT_EQ(highlight_of({{15, 63, 63, 63}, {100, 63, 63, 63}}), 100);
    // Green weighs 256 each: 63*256+126 beats 62*256+126, so entry 15 wins despite coming first.
    EXPECT_EQ(highlight_of({{15, 63, 63, 63}, {200, 63, 62, 63}}), 15);
    EXPECT_EQ(highlight_of({{3, 0, 63, 0}, {9, 62, 62, 62}}), 3);  // 16,128 beats 15,996
    EXPECT_EQ(highlight_of({{3, 10, 40, 0}, {9, 0, 40, 11}}), 9);  // equal green: red + blue
    EXPECT_EQ(highlight_of({{3, 1, 0, 0}}), 3);                    // unused zero entries lose
    EXPECT_EQ(highlight_of({{0, 63, 63, 63}}), 0);
}

}  // namespace
