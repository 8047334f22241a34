// The converter's entry in the web page: the page's worker passes the words
// of the command line and the files in the working folder; the words are
// judged by the converter's own grammar (converter/command_line.h) and end
// as the program on a host ends them, and the run's exit code is the
// program's. The worker names the picture's file by the layer's own rule
// first (moxlar_dos_name) and asks about option words as they are typed
// (moxlar_option_refusal).
#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "converter/command_line.h"
#include "converter/run.h"
#include "dos/cp437.h"
#include "dos/dos_browser.h"
#include "dos/dos_browser_page.h"
#include "dos/names83.h"

namespace {

// What is at a path of the page's folder: the converter's grammar asks it
// of a word that starts with "/".
dos::BrowserPage::Folder folder;

dos::HostPathKind page_path_kind(const std::string& path) {
    if (folder.count(path + "/")) return dos::HostPathKind::folder;
    return folder.count(path) ? dos::HostPathKind::regular_file : dos::HostPathKind::none;
}

bool is_name_word(std::string_view word) { return converter::is_name_word(word, page_path_kind); }

// The text a call below returns, valid until the next call.
const char* answer(std::string text) {
    static std::string kept;
    kept = std::move(text);
    return kept.c_str();
}

}  // namespace

// The DOS name of the picture file `host_name` (UTF-8), alone in the page's
// working folder: as it is when DOS carries it, else its short form
// ("PHOTO.JPE" for "photo.jpeg", "86E8ZB~1.GIF" for "my pic.gif").
extern "C" EMSCRIPTEN_KEEPALIVE const char* moxlar_dos_name(const char* host_name) {
    return answer(dos::lone_dos_name(host_name));
}

// Why the converter refuses the option word `word` (UTF-8) before a run,
// or an empty text when it takes it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* moxlar_option_refusal(const char* word) {
    if (is_name_word(word)) return answer({});
    return answer(converter::option_refusal(word).value_or(std::string()));
}

int main(int argc, char** argv) {
    folder = dos::WorkerPage::read_folder();
    const std::vector<std::string> words(argv + 1, argv + argc);
    for (const std::string& word : words) {
        if (is_name_word(word)) continue;
        if (std::optional<std::string> refusal = converter::option_refusal(word)) {
            std::fprintf(stderr, "%s\n", refusal->c_str());
            return converter::refusal_exit_code;
        }
    }
    // Options in code page 437, as typed on a DOS keyboard (a password "é"
    // is the byte 82h); names as the layer carries a lone file's name.
    std::string tail;
    for (const std::string& word : words) {
        if (!tail.empty()) tail += ' ';
        tail += *dos::utf8_to_cp437(is_name_word(word) ? dos::lone_dos_name(word) : word);
    }
    if (tail.size() >= dos::CommandTail::capacity) {
        std::fprintf(stderr, "%s\n", std::string(dos::command_line_too_long).c_str());
        return converter::too_long_exit_code;
    }
    dos::WorkerPage page;
    dos::BrowserDos machine(tail, page, folder);
    const int code = converter::run_converter(machine);
    dos::WorkerPage::write_folder(machine.folder());
    return code;
}
