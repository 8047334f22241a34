// The pixel feed: 1 KB reads, crops, pair blending, the mark.
#include "picture/pixel_feed.h"

#include <algorithm>
#include <cstdlib>

#include "run/console.h"
#include "run/exit.h"
#include "formats/raw_picture.h"

namespace picture {

PixelFeed::PixelFeed(run::Run& run)
    : PixelFeed(run.settings, run.header_block() + raw_picture::palette, run.picture.highlight_colour, {},
                BlendSetting::of(run.settings)) {
    run_ = &run;
}

PixelFeed::PixelFeed(const run::RunSettings& settings, const uint8_t* palette, uint8_t highlight_colour,
                     std::span<const uint8_t> kept, BlendSetting blend)
    : run_(nullptr),
      palette_(palette),
      highlight_colour_(highlight_colour),
      memory_(kept),
      top_crop_offset_(settings.top_crop_offset),
      feed_end_position_(raw_picture::frame_pixels -
                         std::min<uint32_t>(settings.bottom_crop_offset, raw_picture::frame_pixels)),
      blending_(blend.on),
      tolerance_(blend.tolerance),
      period_(blend.period),
      countdown_(blend_countdown_start),
      marking_(!settings.no_mark),
      mark_(place_mark(settings.bottom_crop_offset)) {}

int PixelFeed::next_pixel() {
    if (index_ == fill_ && !take_block()) return end;
    uint32_t frame_position = pixels_handed_ + top_crop_offset_;
    if (frame_position >= feed_end_position_) return end;
    ++pixels_handed_;
    uint8_t pixel = block_[index_];
    if (blending_) blend(pixel, frame_position);
    if (marking_) pixel = stamp_mark(pixel, frame_position);
    ++index_;
    return pixel;
}

// Makes the next block current: the one read ahead, or a fresh read.
// False at the end of the file.
bool PixelFeed::take_block() {
    if (ahead_loaded_) {
        block_ = ahead_;
        fill_ = ahead_fill_;
        ahead_loaded_ = false;
    } else {
        fill_ = read_block(block_);
    }
    index_ = 0;
    return fill_ != 0;
}

// A read error leaves no sound picture to write: the run ends here, before
// any picture program file is created.
uint16_t PixelFeed::read_block(std::array<uint8_t, block_size>& into) {
    if (run_ == nullptr) {
        auto count = static_cast<uint16_t>(std::min<std::size_t>(block_size, memory_.size() - memory_read_));
        std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(memory_read_), count, into.begin());
        memory_read_ += count;
        return count;
    }
    auto got = run_->dos.read(run_->picture.raw_handle, into.data(), block_size);
    if (got.ok()) return got.value;
    run::print_line_end(run_->dos);
    run::print_char(run_->dos, static_cast<uint8_t>('0' + static_cast<uint8_t>(got.error)));
    run::print_text(run_->dos, "Error reading picture file");
    run::print_char(run_->dos, run::bell);
    run::print_line_end(run_->dos);
    run::error_exit(*run_);
}

// The pixel after the current one, reading the next block early when the
// current pixel is the last of its block; null at the end of the file.
uint8_t* PixelFeed::following_pixel() {
    if (index_ + 1 < fill_) return &block_[index_ + 1];
    if (!ahead_loaded_) {
        ahead_fill_ = read_block(ahead_);
        ahead_loaded_ = true;
    }
    return ahead_fill_ != 0 ? ahead_.data() : nullptr;
}

void PixelFeed::blend(uint8_t pixel, uint32_t frame_position) {
    if (--countdown_ == 0) countdown_ = period_;
    if (countdown_ < blend_first_count || countdown_ > blend_last_count) return;
    if (!armed_) {
        armed_ = true;  // a replaced pixel only re-arms
        return;
    }
    if (frame_position + 1 >= feed_end_position_) return;  // the last pixel has no neighbour
    uint8_t* following = following_pixel();
    if (following == nullptr || !colours_close(pixel, *following)) return;
    *following = pixel;
    armed_ = false;
}

bool PixelFeed::colours_close(uint8_t a, uint8_t b) const {
    const uint8_t* first = palette_ + 3 * a;
    const uint8_t* second = palette_ + 3 * b;
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(first[channel] - second[channel]) > tolerance_) return false;
    return true;
}

// Mark positions are met in ascending order; those inside the top crop are
// passed over and never drawn.
uint8_t PixelFeed::stamp_mark(uint8_t pixel, uint32_t frame_position) {
    if (frame_position < mark_.start) return pixel;
    while (next_mark_ < mark_.count && mark_.positions[next_mark_] < frame_position) ++next_mark_;
    if (next_mark_ < mark_.count && mark_.positions[next_mark_] == frame_position) {
        ++next_mark_;
        return highlight_colour_;
    }
    return pixel;
}

}  // namespace picture
