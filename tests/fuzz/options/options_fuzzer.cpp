// Fuzzes the command tail: mode choice, option parsing and file naming on
// the in-memory DOS machine, then checks what the options left behind.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "converter/naming.h"
#include "converter/options.h"
#include "converter/run.h"
#include "run/exit.h"
#include "dos/dos_fake.h"
#include "formats/raw_picture.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// What must hold however the parse went; the password only when the parse
// finished (a refused password ends the run before any program is made).
void check_run(run::Run& run, bool parsed) {
    const run::RunSettings& s = run.settings;
    const uint8_t* head = run.program_head.data();
    require(s.top_crop_offset % converter::bytes_per_line == 0);
    require(s.bottom_crop_offset % converter::bytes_per_line == 0);
    require(s.top_crop_offset + s.bottom_crop_offset <= converter::max_cropped_lines * converter::bytes_per_line);
    require(formats::le16(head, viewer::picture_offset_field) == s.top_crop_offset);
    require(formats::le16(head, viewer::picture_length_field) ==
            viewer::full_picture_length - s.top_crop_offset - s.bottom_crop_offset);
    require(s.feed_end_position == viewer::full_picture_length - s.bottom_crop_offset);
    // The password field: empty (NUL first) or at most 16 characters, CR, NUL.
    const uint8_t* password = head + viewer::password_field;
    if (parsed && password[0] != 0) {
        std::size_t length = 0;
        while (length < viewer::password_max_length && password[length] != '\r') ++length;
        require(password[length] == '\r' && password[length + 1] == 0);
    }
    for (std::size_t i = 0; i < viewer::name_field_size; ++i) require(head[viewer::name_field + i] >= ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    dos::FakeDos machine;
    machine.add_file("PIC.GIF", "GIF89a");
    machine.add_directory("OUT");
    machine.set_command_tail(std::string_view(reinterpret_cast<const char*>(data), size));
    machine.queue_key(0x011B);  // a game the tail starts ends at its first frame, with Escape
    run::Run run(machine);
    bool parsed = false;
    try {
        converter::start_up(run);
        converter::choose_mode(run);
        converter::parse_options(run);
        parsed = true;
        converter::name_files(run);
        require(run.names.source.find('\0') == std::string::npos);
        require(run.names.output_path.empty() || run.names.output_path.back() == '\\');
    } catch (const dos::ProgramEnd& end) {
        // Every end here is an ordinary one: 0, a refusal, or 255 for a
        // missing output path.
        require(end.exit_code == 0 || end.exit_code == run::failure_exit_code || end.exit_code == 255);
    }
    check_run(run, parsed);
    return 0;
}
