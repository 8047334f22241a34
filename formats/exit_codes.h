// The exit codes of the programs the converter runs, and what each means:
// the program ends with them, the converter reads them. One definition for
// both sides.
#pragma once

#include <cstdint>

// The GIF decoder program (children/gifdecode). The converter takes
// `converted` and `converted_with_more_data` as success: the raw picture
// file is usable.
namespace gifdecode_exit {
inline constexpr uint8_t converted = 0;  // picture(s) written, nothing after the trailer
inline constexpr uint8_t cannot_open_source = 2;
inline constexpr uint8_t cannot_create_raw_file = 3;  // also: a write to it failed
inline constexpr uint8_t bad_header = 4;              // shorter than 13 bytes or no "GIF" signature
inline constexpr uint8_t short_colour_table = 5;
inline constexpr uint8_t no_global_colour_table = 6;
inline constexpr uint8_t short_image_descriptor = 7;
inline constexpr uint8_t not_full_screen = 8;  // offset, smaller or larger than the screen, or interlaced
inline constexpr uint8_t local_table_not_skipped = 9;
inline constexpr uint8_t local_colour_table = 10;
inline constexpr uint8_t no_code_size = 11;
inline constexpr uint8_t no_extension_label = 12;
inline constexpr uint8_t extension_cut_short = 13;
inline constexpr uint8_t converted_with_more_data = 15;  // as converted, but bytes follow the trailer
inline constexpr uint8_t screen_too_large = 16;          // more than raw_picture::max_screen_pixels
// The LZW errors were the negative values -5..-1 of the expansion; an exit
// value keeps only its low 8 bits, hence 251..255.
inline constexpr uint8_t bad_code_size = 251;        // LZW minimum code size outside 2..8
inline constexpr uint8_t data_ended = 252;           // image data ran out before the end code
inline constexpr uint8_t code_beyond_table = 253;    // a code above the next free table entry
inline constexpr uint8_t undefined_code = 254;       // the next free entry used with no previous code
inline constexpr uint8_t no_block_terminator = 255;  // the byte after the end code's sub-block is not 0
}  // namespace gifdecode_exit

// The JPEG converter program (children/jpegconv). The GIF is written on
// `converted` and `converted_with_warnings`.
namespace jpegconv_exit {
inline constexpr uint8_t converted = 0;
inline constexpr uint8_t failed = 1;                   // an error was reported; the GIF is incomplete
inline constexpr uint8_t converted_with_warnings = 2;  // the JPEG library warned about corrupt data
}  // namespace jpegconv_exit

// The PNG converter program (children/pngconv). The GIF is written on
// `converted` only.
namespace pngconv_exit {
enum Code : uint8_t {
    converted = 0,
    bad_command_line = 1,
    input_unreadable = 2,  // cannot be opened or read
    not_a_usable_png = 3,  // not a PNG, truncated, or damaged
    too_large = 4,
    output_failed = 5,  // the GIF cannot be made or written
    out_of_memory = 6,  // also: the quantizer failed
};
}  // namespace pngconv_exit

// The picture converter program (children/imgconv): WebP, HEIC, AVIF,
// TIFF and BMP. The PNG converter program's numbers for the same ends, and
// one more. The GIF is written on `converted` only.
namespace imgconv_exit {
enum Code : uint8_t {
    converted = 0,
    bad_command_line = 1,
    input_unreadable = 2,  // cannot be opened or read
    damaged = 3,           // truncated, or damaged
    too_large = 4,
    output_failed = 5,  // the GIF cannot be made or written
    out_of_memory = 6,  // also: the quantizer failed
    unsupported = 7,    // none of the formats, or a kind of one that cannot be read here
};
}  // namespace imgconv_exit

// Our scaling program (children/scaler), run for -q and -r. The GIF is
// written on `done` only.
namespace scaler_exit {
enum Code : uint8_t {
    done = 0,
    bad_command_line = 1,
    input_unreadable = 2,
    input_unusable = 3,  // not an HSI file we can scale
    output_failed = 4,
    quantizing_failed = 5,
};
}  // namespace scaler_exit
