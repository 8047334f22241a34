#include "run/console.h"

#include "run/exit.h"

namespace run {

void print_char(dos::Dos& dos, uint8_t character) { dos.write_char(character); }

void print_text(dos::Dos& dos, std::string_view text) {
    for (char c : text) {
        if (c == '\0') break;
        dos.write_char(static_cast<uint8_t>(c));
    }
}

void print_line_end(dos::Dos& dos) {
    dos.write_char('\r');
    dos.write_char('\n');
}

void print_decimal(dos::Dos& dos, uint16_t value) {
    char digits[5];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) dos.write_char(static_cast<uint8_t>(digits[--count]));
}

bool poll_key(dos::Dos& dos) {
    if (!dos.key_waiting()) return false;
    dos.read_key();
    return true;
}

void ask_yes_no(Run& run) {
    for (;;) {
        auto key = run.dos.read_key();
        uint8_t letter = key ? static_cast<uint8_t>((*key & 0xFF) | 0x20) : 'n';
        if (letter == 'y') return;
        if (letter == 'n') {
            print_line_end(run.dos);
            print_text(run.dos, "Aborted at user request");
            print_line_end(run.dos);
            error_exit(run);
        }
    }
}

}  // namespace run
