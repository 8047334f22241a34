// The converter's entry in the web page: the page's worker passes the words
// of the command line (names already in DOS form) and the files in the
// working folder; the run's exit code is the program's. The worker names
// the picture's file by the layer's own rule first (moxlar_dos_name).
#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "converter/run.h"
#include "dos/cp437.h"
#include "dos/dos_browser.h"
#include "dos/names83.h"

// The DOS name of the picture file `host_name` (UTF-8), alone in the page's
// working folder: as it is when DOS carries it, else its short form
// ("PHOTO.JPE" for "photo.jpeg", "MY65E4~1.GIF" for "my pic.gif"). Valid
// until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* moxlar_dos_name(const char* host_name) {
    static std::string name;
    name = dos::lone_dos_name(host_name);
    return name.c_str();
}

int main(int argc, char** argv) {
    // Words come as UTF-8 and go into the tail in code page 437, as typed
    // on a DOS keyboard (a password "é" is the byte 82h).
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        std::optional<std::string> word = dos::utf8_to_cp437(argv[i]);
        if (!word) {
            std::fprintf(stderr, "Sorry, \"%s\" holds a character a DOS keyboard cannot type\n", argv[i]);
            return 255;
        }
        if (i > 1) tail += ' ';
        tail += *word;
    }
    if (tail.size() >= dos::CommandTail::capacity) {
        std::fprintf(stderr, "Sorry, the command line is longer than 126 characters\n");
        return 255;
    }
    dos::BrowserDos machine(tail);
    return converter::run_converter(machine);
}
