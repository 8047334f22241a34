// Helpers for the picture program tests: a converter run on the fake DOS
// with a framed raw picture file open, a pixel source over a vector, and a
// stream reader that follows the decoding rule with its own plain tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "dos/dos_fake.h"
#include "formats/raw_picture.h"
#include "picture/lzw_coder.h"
#include "picture/mark.h"
#include "picture/pixel_feed.h"
#include "viewer/stub_image.h"
#include "viewer/stub_layout.h"

namespace picture_test {

using Palette = std::vector<uint8_t>;  // 768 bytes, 0..63

// 256 distinct colours: red the low six bits of the index, blue its top two
// (times 16), green the index / 4; no two entries are equal.
inline Palette distinct_palette() {
    Palette palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i & 63);
        palette[3 * i + 1] = static_cast<uint8_t>(i >> 2);
        palette[3 * i + 2] = static_cast<uint8_t>((i >> 6) * 16);
    }
    return palette;
}

inline std::vector<uint8_t> noise_pixels(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(count);
    for (auto& p : pixels) p = static_cast<uint8_t>(random() & 0xFF);
    return pixels;
}

inline std::vector<uint8_t> raw_picture_file(const Palette& palette, const std::vector<uint8_t>& pixels,
                                             uint8_t background = 0) {
    std::vector<uint8_t> file(raw_picture::header_block_size);
    file[0] = 'Q';
    file[1] = 'Z';
    formats::put_le16(file.data(), raw_picture::screen_width, 320);
    formats::put_le16(file.data(), raw_picture::screen_height, 200);
    formats::put_le16(file.data(), raw_picture::row_width, 320);
    formats::put_le16(file.data(), raw_picture::row_count, 200);
    file[raw_picture::background_index] = background;
    std::copy(palette.begin(), palette.end(), file.begin() + raw_picture::palette);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Where the mark lands: table entries moved up by the bottom crop, those
// inside the top crop left out.
inline std::set<uint32_t> expected_mark(int bottom_rows, int top_rows) {
    std::set<uint32_t> expected;
    for (uint16_t entry : picture::mark_table()) {
        int moved = entry - 320 * bottom_rows;
        if (moved >= 320 * top_rows) expected.insert(static_cast<uint32_t>(moved));
    }
    return expected;
}

// A plain statement of the feed over a whole framed picture in memory, with
// no blocks: blending (period 0: off), then the mark.
inline std::vector<uint8_t> expected_feed(const std::vector<uint8_t>& frame, const Palette& palette, int top_rows,
                                          int bottom_rows, int tolerance, int period, bool mark, uint8_t highlight) {
    std::vector<uint8_t> kept(frame.begin() + 320 * top_rows, frame.end() - 320 * bottom_rows);
    std::vector<uint8_t> marked(frame.size(), 0);
    if (mark)
        for (uint32_t position : expected_mark(bottom_rows, top_rows)) marked[position] = 1;
    std::vector<uint8_t> out;
    out.reserve(kept.size());
    int countdown = 320;
    bool armed = true;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        uint8_t value = kept[i];
        if (period) {
            countdown = countdown - 1 == 0 ? period : countdown - 1;
            if (countdown >= 5 && countdown <= 315) {
                if (!armed) {
                    armed = true;
                } else if (i + 1 < kept.size()) {
                    bool close = true;
                    for (int ch = 0; ch < 3; ++ch)
                        close = close && std::abs(palette[3 * value + ch] - palette[3 * kept[i + 1] + ch]) <= tolerance;
                    if (close) kept[i + 1] = value, armed = false;
                }
            }
        }
        out.push_back(marked[i + 320 * static_cast<std::size_t>(top_rows)] ? highlight : value);
    }
    return out;
}

// A run that has framed its picture: raw picture file open behind its header
// block, the stub template with the header block copy behind it, work
// buffers taken, the stub fields that option parsing fills set from the crops.
struct PictureRun {
    dos::FakeDos dos;
    run::Run run{dos};

    PictureRun(const Palette& palette, const std::vector<uint8_t>& pixels, uint8_t top_rows = 0,
               uint8_t bottom_rows = 0) {
        run.buffer_a = dos.allocate(run::work_buffer_paragraphs);
        run.buffer_b = dos.allocate(run::work_buffer_paragraphs);
        run.names.base = "PIC";
        run.names.program = "PIC.COM";
        run.names.mlt = "PIC.MLT";
        run.names.opened_source = "PIC.GIF";
        auto stub = viewer::stub_bytes();
        std::copy(stub.begin(), stub.begin() + std::min(stub.size(), viewer::stub_size), run.program_head.begin());
        auto file = raw_picture_file(palette, pixels);
        std::copy(file.begin(), file.begin() + raw_picture::header_block_size, run.header_block());
        dos.add_file(raw_picture::file_name, std::move(file));
        auto opened = dos.open(raw_picture::file_name, dos::OpenMode::read);
        run.picture.raw_handle = opened.value;
        run.picture.raw_open = true;
        dos.seek(opened.value, raw_picture::header_block_size, dos::SeekFrom::start);
        set_crops(top_rows, bottom_rows);
        for (std::size_t i = 0; i < viewer::name_field_size; ++i)
            run.program_head[viewer::name_field + i] = i < 3 ? "PIC"[i] : ' ';
    }

    // What option parsing does for -p: the text, CR, NUL.
    void set_password(std::string_view password) {
        uint8_t* field = run.program_head.data() + viewer::password_field;
        std::copy(password.begin(), password.end(), field);
        field[password.size()] = '\r';
        field[password.size() + 1] = 0;
    }

    // What option parsing does for -t and -b.
    void set_crops(uint8_t top_rows, uint8_t bottom_rows) {
        run.settings.top_crop_offset = static_cast<uint16_t>(320 * top_rows);
        run.settings.bottom_crop_offset = static_cast<uint16_t>(320 * bottom_rows);
        run.settings.feed_end_position = static_cast<uint16_t>(64000 - run.settings.bottom_crop_offset);
        formats::put_le16(run.program_head.data(), viewer::picture_offset_field, run.settings.top_crop_offset);
        formats::put_le16(run.program_head.data(), viewer::picture_length_field,
                          static_cast<uint16_t>(64000 - 320 * (top_rows + bottom_rows)));
    }

    void blend(uint8_t tolerance, uint16_t period) {
        run.settings.blend_flag = 1;
        run.settings.blend_tolerance = tolerance;
        run.settings.blend_period = period;
    }

    // Every pixel the feed hands out, after the top crop skip the writer does.
    std::vector<uint8_t> feed_all() {
        if (run.settings.top_crop_offset)
            dos.seek(run.picture.raw_handle, run.settings.top_crop_offset, dos::SeekFrom::current);
        picture::PixelFeed feed(run);
        std::vector<uint8_t> out;
        for (int p = feed.next_pixel(); p != picture::PixelSource::end; p = feed.next_pixel())
            out.push_back(static_cast<uint8_t>(p));
        return out;
    }

    // Runs `stage`; the exit code when it ended the run, nothing when it returned.
    template <class Stage>
    std::optional<uint8_t> run_stage(Stage stage) {
        try {
            stage(run);
        } catch (const dos::ProgramEnd& end) {
            return end.exit_code;
        }
        return std::nullopt;
    }
};

class VectorSource : public picture::PixelSource {
public:
    explicit VectorSource(std::vector<uint8_t> pixels) : pixels_(std::move(pixels)) {}
    int next_pixel() override { return next_ < pixels_.size() ? pixels_[next_++] : end; }

private:
    std::vector<uint8_t> pixels_;
    std::size_t next_ = 0;
};

// The stream length the coder makes of these pixels.
inline uint32_t stream_length_of(const std::vector<uint8_t>& pixels) {
    dos::FakeDos dos;
    run::Run run(dos);
    run.buffer_a = dos.allocate(run::work_buffer_paragraphs);
    run.buffer_b = dos.allocate(run::work_buffer_paragraphs);
    VectorSource source(pixels);
    return picture::compress_picture(run, source);
}

// Noise over the first pixels, one colour after them, with as much noise as
// keeps the stream within `limit` bytes: a picture near the size limit.
inline std::vector<uint8_t> noise_up_to_stream_length(uint32_t limit, uint32_t seed) {
    auto noise = noise_pixels(64000, seed);
    auto picture = [&](std::size_t count) {
        std::vector<uint8_t> pixels(64000, 3);
        std::copy(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(count), pixels.begin());
        return pixels;
    };
    std::size_t low = 0, high = noise.size();
    while (low < high) {  // the most noise that still fits
        std::size_t middle = (low + high + 1) / 2;
        if (stream_length_of(picture(middle)) <= limit)
            low = middle;
        else
            high = middle - 1;
    }
    return picture(low);
}

// One code as the reader met it.
struct ReadCode {
    uint16_t code;
    uint8_t width;
};

struct DecodedStream {
    std::vector<uint8_t> pixels;
    std::vector<ReadCode> codes;
    bool ended = false;          // the end code was met
    std::size_t bytes_used = 0;  // bytes up to and including the end code's last bit
    bool padding_zero = true;    // bits above the end code are zero
    std::string fault;           // empty when the stream read cleanly
};

// Reads a stream by the decoding rule: a prefix/suffix table, strings built
// back to front. Written apart from the coder, on purpose.
inline DecodedStream decode_stream(const std::vector<uint8_t>& stream) {
    DecodedStream out;
    std::vector<uint16_t> prefix(4097, 0);
    std::vector<uint8_t> suffix(4097, 0);
    for (int i = 0; i < 256; ++i) suffix[i] = static_cast<uint8_t>(i);
    std::size_t bit = 0;
    // A code is `width` bits from `bit` on, lowest first: at most three bytes.
    auto read = [&](int width) -> std::optional<uint16_t> {
        if (bit + width > stream.size() * 8) return std::nullopt;
        uint32_t window = 0;
        for (std::size_t i = 0; i < 3 && bit / 8 + i < stream.size(); ++i)
            window |= uint32_t{stream[bit / 8 + i]} << (8 * i);
        auto value = static_cast<uint16_t>((window >> (bit % 8)) & ((1u << width) - 1));
        bit += static_cast<std::size_t>(width);
        return value;
    };
    out.pixels.reserve(64000);
    // Appends the string of `code` to the output: found last pixel first,
    // then turned around in place. Returns its first pixel.
    auto put_string = [&](uint16_t code) {
        std::size_t start = out.pixels.size();
        while (code > 257) {
            out.pixels.push_back(suffix[code]);
            code = prefix[code];
        }
        out.pixels.push_back(static_cast<uint8_t>(code));
        std::reverse(out.pixels.begin() + static_cast<std::ptrdiff_t>(start), out.pixels.end());
        return static_cast<uint8_t>(code);
    };
    int width = 9, limit = 512, next = 258;
    int previous = -1;
    for (;;) {
        auto code = read(width);
        if (!code) {
            out.fault = "stream ends without end code";
            return out;
        }
        out.codes.push_back({*code, static_cast<uint8_t>(width)});
        if (*code == 257) break;
        if (*code == 256) {
            width = 9, limit = 512, next = 258;
            auto single = read(width);
            if (!single || *single > 255) {
                out.fault = "clear code not followed by a pixel";
                return out;
            }
            out.codes.push_back({*single, 9});
            out.pixels.push_back(static_cast<uint8_t>(*single));
            previous = *single;
            continue;
        }
        if (previous < 0 || *code > next || (*code == next && next == 4096) || *code == 256) {
            out.fault = "code " + std::to_string(*code) + " out of order";
            return out;
        }
        uint8_t first;
        if (*code < next) {
            first = put_string(*code);
        } else {
            first = put_string(static_cast<uint16_t>(previous));
            out.pixels.push_back(first);
        }
        if (next < 4096) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first;
            ++next;
            if (next == limit && width < 12) ++width, limit *= 2;
        }
        previous = *code;
    }
    out.ended = true;
    out.bytes_used = (bit + 7) / 8;
    if (bit % 8 && (stream[bit / 8] >> (bit % 8)) != 0) out.padding_zero = false;
    return out;
}

}  // namespace picture_test
