// Feeds arbitrary raw picture files to built-in scaling and framing, the
// way the run sequence takes them after decoding: a large screen is scaled
// first. Every end must be a reported one (a ProgramEnd), never a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/run_state.h"
#include "dos/dos_fake.h"
#include "intake/intake.h"
#include "formats/raw_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    dos::FakeDos machine;
    run::Run run(machine);
    run.buffer_a = machine.allocate(run::work_buffer_paragraphs);
    run.buffer_b = machine.allocate(run::work_buffer_paragraphs);
    run.picture.border_colour = size ? data[0] : 0;
    machine.add_file(raw_picture::file_name, std::vector<uint8_t>(data, data + size));
    auto opened = machine.open(raw_picture::file_name, dos::OpenMode::read_write);
    run.picture.raw_handle = opened.value;
    run.picture.raw_open = true;

    const bool large = size >= raw_picture::header_size &&
                       (formats::le16(data, raw_picture::screen_width) > raw_picture::frame_width ||
                        formats::le16(data, raw_picture::screen_height) > raw_picture::frame_height);
    try {
        if (large) intake::scale_picture(run);
        intake::frame_picture(run, large);
    } catch (const dos::ProgramEnd&) {
        return 0;
    }
    // A framed file always holds the whole 320 x 200 picture.
    if (machine.file(raw_picture::file_name).size() < raw_picture::framed_size) __builtin_trap();
    return 0;
}
