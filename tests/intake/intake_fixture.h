// Shared ground for the intake tests: a fake DOS whose calls can be made to
// fail, a run with its work buffers and names, and small file builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intake/intake.h"
#include "run/run_state.h"
#include "dos/dos_fake.h"

namespace intake_test {

// The fake DOS with one more kind of trouble: the n-th read, write or seek
// from now fails with a given DOS error.
class TestDos : public dos::FakeDos {
public:
    enum class Call { read, write, seek };
    void fail_call(Call call, int nth, dos::Error error) { failures_[call] = {nth, error}; }

    dos::Answer<uint16_t> read(dos::Handle handle, uint8_t* buffer, uint16_t count) override;
    dos::Answer<uint16_t> write(dos::Handle handle, const uint8_t* data, uint16_t count) override;
    dos::Answer<uint32_t> seek(dos::Handle handle, int32_t offset, dos::SeekFrom from) override;

private:
    struct Failure {
        int countdown = 0;
        dos::Error error = dos::Error::none;
    };
    dos::Error take_failure(Call call);
    std::map<Call, Failure> failures_;
};

// A GIF header as intake reads it: signature, screen, flags, background.
std::vector<uint8_t> gif_header(uint16_t width, uint16_t height, uint8_t background = 0);

// A raw picture file as the decoder program writes it. `pixel_bytes`
// defaults to width x height; pixels follow `pattern_pixel`.
std::vector<uint8_t> raw_file(uint16_t width, uint16_t height, uint8_t background,
                              std::optional<std::size_t> pixel_bytes = std::nullopt);
// The picture's pixel at (column, row): never 250 to 255, so borders show.
uint8_t pattern_pixel(uint32_t column, uint32_t row);

// A PNG's head as intake reads it: signature and header chunk.
std::vector<uint8_t> png_head(uint32_t width, uint32_t height);

// The first bytes of a picture the picture converter program reads, as its
// makers write them: "webp", "heic" (libheif's brands), "avif", "tiff"
// (little-endian), "bmp" (a Windows 3 header).
std::vector<uint8_t> image_head_bytes(const std::string& format);

// Reads the 16-bit little-endian word at `offset`.
uint16_t word_at(const std::vector<uint8_t>& bytes, std::size_t offset);

class IntakeTest : public testing::Test {
protected:
    IntakeTest();

    // Names as run control builds them from the typed source token.
    void name_source(const std::string& typed, const std::string& output_path = "");
    // The decoder program stand-in: writes `raw` (if any) and answers `code`.
    void decoder_writes(std::optional<std::vector<uint8_t>> raw, uint8_t code = 0);
    // A carried converter program's stand-in (`program_file`: the JPEG's,
    // the PNG's or the picture converter's): writes `gif` (if any) under the second name of its tail and
    // answers `code`.
    void converter_writes(const char* program_file, std::optional<std::vector<uint8_t>> gif, uint8_t code = 0);
    void jpeg_converter_writes(std::optional<std::vector<uint8_t>> gif, uint8_t code = 0) {
        converter_writes(intake::jpeg_converter_file, std::move(gif), code);
    }
    void png_converter_writes(std::optional<std::vector<uint8_t>> gif, uint8_t code = 0) {
        converter_writes(intake::png_converter_file, std::move(gif), code);
    }
    void image_converter_writes(std::optional<std::vector<uint8_t>> gif, uint8_t code = 0) {
        converter_writes(intake::image_converter_file, std::move(gif), code);
    }
    // Puts a raw picture file in place and opens it as decoding leaves it.
    void open_raw(const std::vector<uint8_t>& raw);

    // Runs `step`; the exit code when it ended the program, none when it returned.
    std::optional<uint8_t> end_code(const std::function<void()>& step);

    TestDos dos;
    run::Run run{dos};
};

}  // namespace intake_test
