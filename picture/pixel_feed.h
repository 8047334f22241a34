// The pixel feed: the framed picture's pixels one at a time, as they will be
// shown: cropped rows left out, neighbours of close colour blended in pairs,
// and the mark stamped in the highlight colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "run/run_state.h"
#include "picture/mark.h"

namespace picture {

// Where the coder takes its pixels from: 0-255, or `end`.
class PixelSource {
public:
    static constexpr int end = -1;
    virtual ~PixelSource() = default;
    virtual int next_pixel() = 0;
};

// Pixels whose blend countdown lies in this range take part in blending.
inline constexpr uint16_t blend_first_count = 5;
inline constexpr uint16_t blend_last_count = 315;
inline constexpr uint16_t blend_countdown_start = 320;

// Blending as the options set it, or as --fit tries it.
struct BlendSetting {
    bool on = false;
    uint8_t tolerance = 0;
    uint16_t period = run::blend_period_plain;

    static BlendSetting of(const run::RunSettings& settings) {
        return {settings.blend_flag != 255, settings.blend_tolerance, settings.blend_period};
    }
};

// Reads the raw picture file through `run.dos` from `run.picture.raw_handle`,
// which must stand at the first pixel of the first kept row. Takes the crops,
// blend and mark settings from `run.settings`, the palette from the header
// block copy and the highlight colour from `run.picture`.
//
// The second form reads the same pixels from memory (`kept`: the raw
// picture file's pixels from the first kept row on) with a blend of the
// caller's, so that --fit can try settings without the file or a console.
class PixelFeed final : public PixelSource {
public:
    static constexpr uint16_t block_size = 1024;

    explicit PixelFeed(run::Run& run);
    PixelFeed(const run::RunSettings& settings, const uint8_t* palette, uint8_t highlight_colour,
              std::span<const uint8_t> kept, BlendSetting blend);
    int next_pixel() override;

private:
    bool take_block();
    uint16_t read_block(std::array<uint8_t, block_size>& into);
    uint8_t* following_pixel();
    void blend(uint8_t pixel, uint32_t frame_position);
    bool colours_close(uint8_t a, uint8_t b) const;
    uint8_t stamp_mark(uint8_t pixel, uint32_t frame_position);

    run::Run* run_;  // null when the pixels come from memory
    const uint8_t* palette_;
    uint8_t highlight_colour_;
    std::span<const uint8_t> memory_;
    std::size_t memory_read_ = 0;

    // Input: the current 1 KB block, and the next one once the blend has had
    // to look past the current block's last pixel.
    std::array<uint8_t, block_size> block_{};
    uint16_t fill_ = 0;
    uint16_t index_ = 0;
    std::array<uint8_t, block_size> ahead_{};
    uint16_t ahead_fill_ = 0;
    bool ahead_loaded_ = false;

    uint32_t pixels_handed_ = 0;
    uint32_t top_crop_offset_;
    uint32_t feed_end_position_;

    bool blending_;
    uint8_t tolerance_;
    uint16_t period_;
    uint16_t countdown_ = blend_countdown_start;
    bool armed_ = true;

    bool marking_;
    MarkPositions mark_;
    uint16_t next_mark_ = 0;  // first mark position not yet met
};

}  // namespace picture
