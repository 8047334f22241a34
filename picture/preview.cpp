// The preview (-d, -f): the framed picture on the VGA screen instead of a
// picture program, with the crops, grey and border of the options and an
// optional caption, until a key or the end of the display time.
#include <string>

#include "formats/raw_picture.h"
#include "picture/picture.h"
#include "run/console.h"
#include "run/exit.h"

namespace picture {
namespace {

// Where the caption stands, in character cells of mode 13h.
constexpr uint8_t name_row = 0;
constexpr uint8_t facts_row = 1;
constexpr uint8_t screen_flags_colour_bits = 0x07;  // GIF packed byte: colour table size field

void load_palette(run::Run& run) { run.dos.load_dac_block(0, 256, run.header_block() + raw_picture::palette); }

// The framed pixels straight into video memory; the cropped rows keep the
// index 0 of the mode set. Seek and read failures are not reported:
// whatever was read is shown.
void show_pixels(run::Run& run) {
    const run::RunSettings& s = run.settings;
    const dos::Handle raw = run.picture.raw_handle;
    if (s.top_crop_offset != 0) run.dos.seek(raw, s.top_crop_offset, dos::SeekFrom::current);
    uint32_t cropped = uint32_t{s.top_crop_offset} + s.bottom_crop_offset;
    if (cropped < raw_picture::frame_pixels) {
        auto shown = static_cast<uint16_t>(raw_picture::frame_pixels - cropped);
        run.dos.read(raw, run.dos.video_memory() + s.top_crop_offset, shown);
    }
    run.dos.close(raw);  // the pixels are all in
    run.picture.raw_open = false;
}

// One character in the highlight colour at the cursor, then the cursor one
// column to the right.
void write_caption_text(run::Run& run, std::string_view text) {
    for (char c : text) {
        run.dos.write_char_attribute(static_cast<uint8_t>(c), run.picture.highlight_colour, 1);
        uint16_t cursor = run.dos.cursor_position();
        run.dos.set_cursor_position(static_cast<uint8_t>(cursor >> 8), static_cast<uint8_t>((cursor & 0xFF) + 1));
    }
}

// Row 0: the source name. Row 1: width x height x colours, then the size,
// as in "320x200x256 12,345 bytes".
void write_caption(run::Run& run) {
    run.dos.set_cursor_position(name_row, 0);
    write_caption_text(run, run.names.source);
    unsigned colours = 2u << (run.picture.screen_flags & screen_flags_colour_bits);
    std::string facts = std::to_string(run.picture.screen_width) + "x" + std::to_string(run.picture.screen_height) +
                        "x" + std::to_string(colours) + " " + run::format_grouped(run.values.source_size) + " bytes";
    run.dos.set_cursor_position(facts_row, 0);
    write_caption_text(run, facts);
}

// Ticks that passed from `start` to `now` on the BIOS clock, which starts
// again from 0 at midnight.
uint32_t ticks_between(uint32_t start, uint32_t now) {
    constexpr uint32_t ticks_per_day = 0x1800B0;
    return now >= start ? now - start : now + ticks_per_day - start;
}

// Until a key (read and discarded) or, with a display time, until that many
// ticks have passed. The mouse is not looked at.
void wait_for_key_or_time(run::Run& run) {
    const uint16_t display_ticks = run.settings.display_ticks;
    if (display_ticks == 0) {
        run.dos.read_key();
        return;
    }
    // The end is "that many ticks have passed", not "the count shows the
    // target": a host process can miss a single tick, and the wait must
    // not then run on for an hour.
    const uint32_t start = run.dos.tick_count();
    for (;;) {
        if (run.dos.key_waiting()) {
            run.dos.read_key();
            return;
        }
        if (ticks_between(start, run.dos.tick_count()) >= display_ticks) return;
    }
}

}  // namespace

void show_preview(run::Run& run, HelpScreen show_help_screen) {
    if (run.dos.display_combination() != dos::display_combination_vga) {
        show_help_screen(run);  // ends the run
        run::common_exit(run);
    }
    run.dos.name_screen(run.names.source);
    run.dos.set_video_mode(dos::video_mode_graphics);
    load_palette(run);
    choose_highlight_colour(run);
    if (run.settings.mono) run.dos.sum_dac_to_grey(0, 256);
    if (!run.settings.no_border) run.dos.set_overscan(run.header_block()[raw_picture::background_index]);
    show_pixels(run);
    if (run.settings.caption) write_caption(run);
    wait_for_key_or_time(run);
    run.dos.set_video_mode(dos::video_mode_text_80);
    run::common_exit(run);
}

}  // namespace picture
