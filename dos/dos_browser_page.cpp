/*
 * Bridges the DOS layer's browser page to the worker script: each run copies a `Folder` map of
 * names to bytes into the module's in-memory file system, runs the program through the worker,
 * then reads the whole folder back into the same map. `read_into` and `remove_tree` walk that
 * folder recursively. Folder entries ending in "/" stand for sub-folders with no bytes. Console
 * text and screen pixels go straight to the worker without any state kept here.
 */
#include "dos/dos_browser_page.h"

#include <dirent.h>
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

// The worker's side (web/moxlar-worker.js): a child run over the module's
// working folder, the console, the preview's screen.
EM_JS(int, moxlar_page_execute, (const char* program, const char* const* argv, int argc), {
    const words = [];
    for (let i = 0; i < argc; ++i) words.push(UTF8ToString(HEAP32[(argv >> 2) + i]));
    return Module.moxlarExecute(UTF8ToString(program), words);
});
// The length is passed so the text needs no terminating NUL; a string_view may point into a larger
// buffer.
EM_JS(void, moxlar_page_console, (const char* text, int length), { Module.moxlarConsole(UTF8ToString(text, length)); });
// Pixels as 0xRRGGBB, row after row.
EM_JS(void, moxlar_page_screen, (const uint32_t* pixels, int width, int height),
      { Module.moxlarScreen(HEAPU32.slice(pixels >> 2, (pixels >> 2) + width * height), width, height); });

namespace dos {

namespace {

// Every path below is built from this root, so the folder map only ever holds names relative to
// it.
const std::string folder_path(BrowserDos::working_folder);

// Fills `folder` with every file and sub-folder under `relative`, recursing depth first. A folder
// that cannot be opened, or an entry whose stat fails, is skipped rather than reported.
void read_into(const std::string& relative, BrowserPage::Folder& folder) {
    const std::string path = relative.empty() ? folder_path : folder_path + "/" + relative;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string inner = relative.empty() ? name : relative + "/" + name;
        struct stat facts {};
        if (::stat((folder_path + "/" + inner).c_str(), &facts) != 0) continue;
        if (S_ISDIR(facts.st_mode)) {
            // A sub-folder gets an entry with empty bytes and a trailing "/", which `write_folder`
            // uses to recreate empty folders.
            folder[inner + "/"];
            read_into(inner, folder);
        } else if (std::FILE* file = std::fopen((folder_path + "/" + inner).c_str(), "rb")) {
            std::vector<uint8_t>& bytes = folder[inner];
            // The buffer is sized from stat and then cut to what fread actually returned, so a
            // file that shrank between the two calls does not keep stale zero bytes.
            bytes.resize(static_cast<std::size_t>(facts.st_size));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
            std::fclose(file);
        }
    }
    ::closedir(dir);
}

// Deletes a file or a whole tree: anything that opens as a directory is emptied first and then
// removed, and anything else is unlinked.
void remove_tree(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") remove_tree(path + "/" + name);
        }
        ::closedir(dir);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

BrowserPage::Folder WorkerPage::read_folder() {
    Folder folder;
    read_into("", folder);
    return folder;
}

void WorkerPage::write_folder(const Folder& folder) {
    // The old contents go first, so the folder ends up holding only the map's entries and nothing
    // left over from an earlier run.
    remove_tree(folder_path);
    ::mkdir(folder_path.c_str(), 0700);
    for (const auto& [name, bytes] : folder) {
        // Creates each parent folder of the name in turn, shortest prefix first. For "a/b/c.txt"
        // that is "a", then "a/b"; mkdir failing on a folder that already exists is harmless.
        for (std::size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1))
            ::mkdir((folder_path + "/" + name.substr(0, cut)).c_str(), 0700);
        if (name.back() == '/') continue;  // a folder, made above
        if (std::FILE* file = std::fopen((folder_path + "/" + name).c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    ::chdir(folder_path.c_str());
}

// `words` must stay alive for the whole call, because `argv` holds pointers into its strings.
std::optional<uint8_t> WorkerPage::run_program(const std::string& program, const std::vector<std::string>& words,
                                               Folder& folder) {
    write_folder(folder);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    const int code = moxlar_page_execute(program.c_str(), argv.data(), static_cast<int>(argv.size()));
    // The folder is read back even when the run failed, so the caller always sees what the child
    // left behind.
    folder = read_folder();
    if (code < 0) return std::nullopt;
    // Only the low byte is kept, as a DOS exit code: 257 becomes 1. A negative result means the
    // worker could not run the program at all.
    return static_cast<uint8_t>(code & 0xFF);
}

void WorkerPage::show_console(std::string_view text) {
    moxlar_page_console(text.data(), static_cast<int>(text.size()));
}

void WorkerPage::show_screen(const std::vector<uint32_t>& pixels, int width, int height) {
    moxlar_page_screen(pixels.data(), width, height);
}

}  // namespace dos
