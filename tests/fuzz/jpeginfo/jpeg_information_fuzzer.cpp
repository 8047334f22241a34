// Feeds arbitrary bytes as PIC.JPG to the JPEG information report (-i),
// over the fake DOS. Besides the sanitizers' findings it stops on an end
// that is not the report's: an exit code other than 0 (255 when the start
// of image is missing), a first line that does not give the file's size,
// a last line that is none of the three answers, or a converter program run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_fake.h"
#include "intake/intake.h"
#include "run/console.h"
#include "run/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    dos::FakeDos machine;
    run::Run run(machine);
    run.buffer_a = machine.allocate(run::work_buffer_paragraphs);
    run.buffer_b = machine.allocate(run::work_buffer_paragraphs);
    run.names.made_gif = "PIC.GIF";
    run.settings.info_only = 1;
    machine.add_file("PIC.JPG", std::vector<uint8_t>(data, data + size));

    int exit_code = -1;
    try {
        intake::convert_jpeg(run, "PIC.JPG");
    } catch (const dos::ProgramEnd& end) {
        exit_code = end.exit_code;
    }
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    if (exit_code != (jpeg ? 0 : 255) || !machine.executed().empty()) __builtin_trap();

    const std::string& console = machine.console();
    const std::string first = "PIC.JPG is " + run::format_grouped(static_cast<uint32_t>(size)) + " bytes\r\n";
    if (console.compare(0, first.size(), first) != 0) __builtin_trap();
    const std::string last = console.substr(first.size());
    const bool answered = jpeg ? (last == "No more information in this file\r\n" ||
                                  (last.starts_with("Image size is ") && last.ends_with("\r\n")))
                               : last == "This is NOT a JPEG file\r\n";
    if (!answered) __builtin_trap();
    return 0;
}
