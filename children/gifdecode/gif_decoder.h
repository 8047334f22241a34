// The decoding core of the GIF decoder program: reads a GIF of the simple kind
// the converter can use (global colour table; every image full-screen at the
// top left corner, non-interlaced, without a local colour table) and writes the
// raw picture file: "QZ" and the screen fields, then per image its position
// and size, the palette in 6-bit form and the pixel indices.
//
// It works over two small byte interfaces, so the program runs it on files and
// the tests and the fuzzer run it in memory. Memory is fixed whatever the
// picture size: the LZW tables, one sub-block and a 16,384-byte output buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gifdecode {

// Where the GIF comes from. The position only moves forward.
class GifSource {
public:
    // Reads up to `count` bytes into `into`; fewer arrive only at the end of
    // the file or on a read error.
    virtual std::size_t read(uint8_t* into, std::size_t count) = 0;
    // Moves forward over `count` bytes without reading them; false when that
    // would pass the end of the file or the seek fails.
    virtual bool skip(std::size_t count) = 0;
    // True when no byte is left after the position.
    virtual bool at_end() = 0;

protected:
    ~GifSource() = default;
};

// Where the raw picture file goes.
class RawSink {
public:
    // Appends `count` bytes; false when they could not all be written.
    virtual bool write(const uint8_t* bytes, std::size_t count) = 0;

protected:
    ~RawSink() = default;
};

// How a decode ends. Each value has one exit code of the program (exit_code).
enum class DecodeEnd : uint8_t {
    converted,                 // picture(s) written, nothing after the closing byte
    converted_with_more_data,  // the same, but more bytes follow the closing byte
    cannot_open_source,
    cannot_create_raw_file,
    raw_file_write_failed,  // shares the exit code of cannot_create_raw_file
    bad_header,             // shorter than 13 bytes or no "GIF" signature
    short_colour_table,
    no_global_colour_table,
    short_image_descriptor,
    not_full_screen,  // offset, smaller or larger than the screen, or interlaced
    local_table_not_skipped,
    local_colour_table,
    no_code_size,
    no_extension_label,
    extension_cut_short,
    bad_code_size,        // LZW minimum code size outside 2..8
    data_ended,           // image data ran out before the end code
    code_beyond_table,    // a code above the next free table entry
    undefined_code,       // the next free entry used with no previous code
    no_block_terminator,  // the byte after the end code's sub-block is not 0
    screen_too_large,     // more than raw_picture::max_screen_pixels pixels
};

// The scratch data a GIF can make the decoder write is bounded: a screen of
// more pixels than raw_picture::max_screen_pixels is refused, and of what
// follows the first image's pixels (further images, data that decodes to
// more pixels than the image holds) at most `later_bytes_kept` bytes are stored. Nobody reads further:
// scaling takes the first image's rows, framing only needs to see a file
// longer than one framed picture.
inline constexpr uint64_t later_bytes_kept = 65536;

// The program's exit code for a result: the one place where they are paired.
// The converter takes 0 and 15 as success.
int exit_code(DecodeEnd result);

// Outcome of one image's data: the result (converted on success) and the
// number of pixel bytes written to the raw sink.
struct Expansion {
    DecodeEnd result;
    uint64_t pixel_count;
};

// Decodes one image's LZW data from `gif`, positioned just after the minimum
// code size byte, into `raw`. The pixel count is not held against the image
// size: the raw sink gets what the data yields.
Expansion expand_image_data(GifSource& gif, RawSink& raw, uint8_t min_code_size);

// Decodes a whole GIF from its first byte into the raw picture file, at
// most the first image record and `later_bytes_kept` bytes more.
DecodeEnd decode_gif(GifSource& gif, RawSink& file);

}  // namespace gifdecode
