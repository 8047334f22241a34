#include "intake_fixture.h"

#include "intake/intake.h"
#include "intake/picture_kinds.h"
#include "formats/raw_picture.h"

namespace intake_test {

// Counts down the failure set for this kind of call. With nth 3 the first two calls pass and the
// third returns the error, which leaves the countdown at 0 so later calls pass again. A call kind
// never set, or set with 0, never fails.
dos::Error TestDos::take_failure(Call call) {
    auto it = failures_.find(call);
    if (it == failures_.end() || it->second.countdown == 0) return dos::Error::none;
    if (--it->second.countdown != 0) return dos::Error::none;
    return it->second.error;
}

dos::Answer<uint16_t> TestDos::read(dos::Handle handle, uint8_t* buffer, uint16_t count) {
    // A failing call returns the error with a count of 0 and never reaches the fake DOS, so no
    // bytes move and no file position changes.
    if (dos::Error e = take_failure(Call::read); e != dos::Error::none) return {e, 0};
    return FakeDos::read(handle, buffer, count);
}

dos::Answer<uint16_t> TestDos::write(dos::Handle handle, const uint8_t* data, uint16_t count) {
    if (dos::Error e = take_failure(Call::write); e != dos::Error::none) return {e, 0};
    return FakeDos::write(handle, data, count);
}

dos::Answer<uint32_t> TestDos::seek(dos::Handle handle, int32_t offset, dos::SeekFrom from) {
    if (dos::Error e = take_failure(Call::seek); e != dos::Error::none) return {e, 0};
    return FakeDos::seek(handle, offset, from);
}

namespace {
// Little-endian: 640 goes in as 0x80 and then 0x02.
void append_word(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}
}  // namespace

std::vector<uint8_t> gif_header(uint16_t width, uint16_t height, uint8_t background) {
    std::vector<uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a'};
    append_word(bytes, width);
    append_word(bytes, height);
    bytes.push_back(0xF7);  // global table of 256 entries
    bytes.push_back(background);
    bytes.push_back(0);
    // Fills 256 table entries of three bytes each, so the whole header is 782 bytes: 13 for
    // signature, screen and flags, 768 of table and 1 trailer.
    bytes.resize(bytes.size() + 768, 0x40);
    bytes.push_back(';');
    return bytes;
}

// Values run from 0 to 249, and each row shifts the pattern by 101, so neighbouring rows differ
// and a wrong row step shows.
uint8_t pattern_pixel(uint32_t column, uint32_t row) { return static_cast<uint8_t>((column + row * 101) % 250); }

std::vector<uint8_t> raw_file(uint16_t width, uint16_t height, uint8_t background,
                              std::optional<std::size_t> pixel_bytes) {
    std::vector<uint8_t> bytes{'Q', 'Z'};
    append_word(bytes, width);
    append_word(bytes, height);
    bytes.push_back(0xF7);
    bytes.push_back(background);
    // Layout by offset: signature at 0, width at 2, height at 4, flags at 6 and background at 7,
    // then four words at 8, 10, 12 and 14 holding 0, 0, width and height. The palette follows at
    // 16 and the pixels at 784.
    append_word(bytes, 0);
    append_word(bytes, 0);
    append_word(bytes, width);
    append_word(bytes, height);
    for (int i = 0; i < 768; ++i) bytes.push_back(static_cast<uint8_t>((i * 7) % 64));
    // Pixels are row-major, so byte n is column n % width of row n / width. A width of 0 writes 1s
    // instead of dividing by zero, and a count shorter than width x height gives a truncated
    // picture.
    const std::size_t count = pixel_bytes.value_or(std::size_t{width} * height);
    bytes.reserve(bytes.size() + count);
    for (std::size_t n = 0; n < count; ++n)
        bytes.push_back(width ? pattern_pixel(static_cast<uint32_t>(n % width), static_cast<uint32_t>(n / width)) : 1);
    return bytes;
}

uint16_t word_at(const std::vector<uint8_t>& bytes, std::size_t offset) {
    // Uses at(), so an offset at the last byte or past the end throws instead of reading out of
    // bounds.
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

IntakeTest::IntakeTest() {
    // These two allocations are the two blocks the JPEG and PNG tests expect to be held after a
    // conversion. The source is PIC.GIF until a test renames it.
    run.buffer_a = dos.allocate(run::work_buffer_paragraphs);
    run.buffer_b = dos.allocate(run::work_buffer_paragraphs);
    name_source("PIC.GIF");
}

void IntakeTest::name_source(const std::string& typed, const std::string& output_path) {
    auto& names = run.names;
    names.source = typed;
    // Splits after the last colon or backslash, so D:\PICS\PICTURE.XYZ gives directory D:\PICS\,
    // base PICTURE and extension .XYZ. For a name with several dots, everything from the first dot
    // goes into the extension.
    auto cut = typed.find_last_of(":\\");
    names.source_directory = cut == std::string::npos ? "" : typed.substr(0, cut + 1);
    std::string file = typed.substr(names.source_directory.size());
    auto dot = file.find('.');
    names.base = file.substr(0, dot);
    names.extension = dot == std::string::npos ? "" : file.substr(dot);
    names.output_path = output_path;
    names.candidates.clear();
    // The .MQB name comes first, then one candidate for each extension of each known picture
    // format, all in the source's directory. The made files below go to output_path instead.
    names.candidates = {names.source_directory + names.base + ".MQB"};
    for (const intake::PictureFormat& format : intake::picture_formats())
        for (std::string_view extension : format.extensions)
            names.candidates.push_back(names.source_directory + names.base + std::string(extension));
    names.quantized = output_path + names.base + ".MQB";
    names.made_gif = output_path + names.base + ".GIF";
    names.program = output_path + names.base + ".COM";
    names.mlt = output_path + names.base + ".MLT";
    names.reduced = output_path + names.base + ".RIF";
    names.uue = output_path + names.base + ".UUE";
}

void IntakeTest::decoder_writes(std::optional<std::vector<uint8_t>> raw, uint8_t code) {
    dos.set_child(intake::decoder_program_file,
                  [raw, code](dos::FakeDos& machine, std::string_view, const dos::CommandTail&) {
                      if (raw) machine.add_file(raw_picture::file_name, *raw);
                      return code;
                  });
}

void IntakeTest::converter_writes(const char* program_file, std::optional<std::vector<uint8_t>> gif, uint8_t code) {
    dos.set_child(program_file, [gif, code](dos::FakeDos& machine, std::string_view, const dos::CommandTail& tail) {
        const std::string_view text = tail.view();
        // The target is everything after the first space in the tail, so "PIC.JPG PIC.GIF" gives
        // PIC.GIF. With no space, find returns npos and npos + 1 wraps to 0, so the whole tail is
        // used.
        if (gif) machine.add_run_file(text.substr(text.find(' ') + 1), *gif);
        return code;
    });
}

std::vector<uint8_t> png_head(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Writes width and then height, each as four big-endian bytes, as the PNG header chunk stores
    // them.
    for (uint32_t number : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(number >> shift));
    bytes.insert(bytes.end(), {8, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0x78});  // RGB, and a checksum no one reads here
    return bytes;
}

std::vector<uint8_t> image_head_bytes(const std::string& format) {
    const auto text = [](std::string_view chars) { return std::vector<uint8_t>(chars.begin(), chars.end()); };
    using namespace std::string_view_literals;
    if (format == "webp") return text("RIFF\x40\x00\x00\x00WEBPVP8L\x34\x00\x00\x00\x2F"sv);
    if (format == "heic")
        return text(
            "\x00\x00\x00\x18"
            "ftypheic\x00\x00\x00\x00mif1heic"sv);
    if (format == "avif")
        return text(
            "\x00\x00\x00\x1C"
            "ftypavif\x00\x00\x00\x00"
            "avifmif1miaf"sv);
    if (format == "tiff") return text("II\x2A\x00\x08\x00\x00\x00"sv);
    if (format == "bmp") return text("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00"sv);
    // An unknown name marks the test as failed without stopping it, and returns no bytes.
    ADD_FAILURE() << "no head for " << format;
    return {};
}

void IntakeTest::open_raw(const std::vector<uint8_t>& raw) {
    dos.add_file(raw_picture::file_name, raw);
    auto opened = dos.open(raw_picture::file_name, dos::OpenMode::read_write);
    // On failure ASSERT_TRUE returns from this function, which leaves raw_open false.
    ASSERT_TRUE(opened.ok());
    run.picture.raw_handle = opened.value;
    run.picture.raw_open = true;
}

std::optional<uint8_t> IntakeTest::end_code(const std::function<void()>& step) {
    // Only dos::ProgramEnd is caught; any other exception passes through to the test.
    try {
        step();
    } catch (const dos::ProgramEnd& end) {
        return end.exit_code;
    }
    return std::nullopt;
}

}  // namespace intake_test
