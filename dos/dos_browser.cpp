/*
 * Serves the Dos interface from memory and a BrowserPage: the constructor loads the page's folder
 * into MemoryFiles, and execute hands a child a snapshot of every file, then merges back what
 * changed. Console text is buffered as UTF-8 and handed to the page in pieces; the mode 13h screen
 * is rendered for the page when the program leaves that mode or the run ends. Allocated blocks are
 * owned by blocks_ until released.
 */
#include "dos/dos_browser.h"

#include <algorithm>

#include "dos/bios_clock.h"
#include "dos/cp437.h"
#include "dos/screen_image.h"

namespace dos {

namespace {

// A host name of the folder as a DOS name: code page 437, "\" between
// folders. Empty for a name DOS cannot carry (the page hands over DOS names
// only; a child writes the names it was given).
std::optional<std::string> dos_name_of(std::string_view host) {
    std::optional<std::string> name = utf8_to_cp437(host);
    if (name) std::replace(name->begin(), name->end(), '/', '\\');
    return name;
}

bool starts_with_folder(std::string_view host, std::string_view folder) {
    // The folder name must be followed by "/", so ".passingX" does not match and the bare name
    // ".passing" does not either.
    return host.size() > folder.size() && host.substr(0, folder.size()) == folder && host[folder.size()] == '/';
}

bool is_folder_entry(std::string_view host) { return !host.empty() && host.back() == '/'; }

}  // namespace

BrowserDos::BrowserDos(std::string_view tail, BrowserPage& page, const BrowserPage::Folder& files) : page_(page) {
    tail_.assign(tail);
    for (const auto& [host, bytes] : files) {
        std::optional<std::string> name = dos_name_of(host);
        // Host names outside code page 437 and anything under the passing folder are never loaded.
        if (!name || starts_with_folder(host, passing_folder)) continue;
        // Each folder on the way is made first: "A/B/C.TXT" puts folders "A" and "A\B", then the
        // file; a folder entry "A/" puts only "A".
        for (std::size_t cut = name->find('\\'); cut != std::string::npos; cut = name->find('\\', cut + 1))
            files_.put_directory(name->substr(0, cut));
        if (!is_folder_entry(host)) files_.put_file(*name, bytes);
    }
}

BrowserDos::~BrowserDos() {
    flush_console();
    // Still in mode 13h means set_video_mode never showed the screen, so it is shown here.
    if (vga_.mode() == VgaState::graphics_mode) show_screen();
}

std::string BrowserDos::host_name(std::string_view dos_name, bool passing) {
    std::string host = cp437_to_utf8(dos_name);
    std::replace(host.begin(), host.end(), '\\', '/');
    // A passing "SUB\X.GIF" becomes ".passing/SUB/X.GIF".
    return passing ? std::string(passing_folder) + "/" + host : host;
}

BrowserPage::Folder BrowserDos::folder() const {
    BrowserPage::Folder out;
    // Folders become entries named with a trailing "/" and no bytes.
    for (const std::string& folder : files_.folders()) out[host_name(folder, false) + "/"];
    for (const MemoryFiles::Entry& entry : files_.entries())
        if (!entry.passing) out[host_name(entry.spelling, false)] = *entry.bytes;
    return out;
}

BrowserPage::Folder BrowserDos::everything() const {
    BrowserPage::Folder out = folder();
    // The folders a child writes a passing file into, made or not.
    for (const std::string& name : files_.passing_names()) {
        const std::string host = host_name(name, true);
        // Adds each folder prefix of a passing name, so "SUB\X.GIF" adds ".passing/" and
        // ".passing/SUB/".
        for (std::size_t cut = host.find('/'); cut != std::string::npos; cut = host.find('/', cut + 1))
            out[host.substr(0, cut + 1)];
    }
    for (const MemoryFiles::Entry& entry : files_.entries())
        if (entry.passing) out[host_name(entry.spelling, true)] = *entry.bytes;
    return out;
}

std::string BrowserDos::child_word(const std::string& word) const {
    if (word.empty() || word[0] == '-') return word;
    // A word with a dot, backslash or colon is also mapped when its file is reachable; other words
    // only when the run sees them.
    const bool looks_like_name = word.find_first_of(".\\:") != std::string::npos;
    if (!files_.run_sees(word) && !(looks_like_name && files_.reachable(word))) return word;
    const bool passing = files_.is_passing(word);
    return std::string(working_folder) + "/" + host_name(files_.spelled(word, passing), passing);
}

void BrowserDos::take_back(const BrowserPage::Folder& before, const BrowserPage::Folder& after) {
    auto place = [](const std::string& host) {
        const bool passing = starts_with_folder(host, passing_folder);
        // Strips ".passing/" (the folder plus its slash) before turning the rest back into a DOS
        // name.
        return std::pair{dos_name_of(passing ? std::string_view(host).substr(passing_folder.size() + 1) : host),
                         passing};
    };
    // Removals come first: a file present before but gone after is dropped.
    for (const auto& [host, bytes] : before) {
        if (after.count(host) || is_folder_entry(host)) continue;
        auto [name, passing] = place(host);
        if (name) files_.drop_file(*name, passing);
    }
    for (const auto& [host, bytes] : after) {
        auto old = before.find(host);
        // Unchanged files are skipped so they are not written again.
        if (old != before.end() && old->second == bytes) continue;
        auto [name, passing] = place(host);
        if (!name) continue;
        if (is_folder_entry(host))
            files_.put_directory(*name);
        else if (passing)
            files_.put_run_file(*name, bytes);
        else
            files_.put_file(*name, bytes);
    }
}

Answer<uint8_t> BrowserDos::execute(std::string_view program, const CommandTail& tail) {
    // A program file of the folder goes by its full host path; the page
    // knows the programs installed beside the converter by their names.
    std::string file;
    if (files_.run_sees(program)) {
        const bool passing = files_.is_passing(program);
        file = std::string(working_folder) + "/" + host_name(files_.spelled(program, passing), passing);
    } else if (program.substr(0, installed_folder.size()) == installed_folder) {
        file = std::string(program);
    } else {
        return {Error::file_not_found, 0};
    }
    // Each word of the tail that names a file of the folder is rewritten to its "/work/" path.
    std::vector<std::string> words = split_command_tail(tail);
    for (std::string& word : words) word = child_word(word);
    const BrowserPage::Folder before = everything();
    BrowserPage::Folder after = before;
    // Our console text goes to the page before the child's can appear.
    flush_console();
    std::optional<uint8_t> code = page_.run_program(file, words, after);
    // When the page has no such program the folder is left as it was, without taking anything
    // back.
    if (!code) return {Error::file_not_found, 0};
    take_back(before, after);
    return {Error::none, *code};
}

void BrowserDos::write_char(uint8_t character) {
    append_cp437_as_utf8(console_, character);
    // Lines and progress dots reach the page as they come.
    if (character == '\n' || character == '.' || console_.size() >= 4096) flush_console();
}

void BrowserDos::flush_console() {
    if (console_.empty()) return;
    page_.show_console(console_);
    console_.clear();
}

uint32_t BrowserDos::tick_count() { return bios_ticks_now(); }

uint8_t* BrowserDos::allocate(uint16_t paragraphs) {
    // Size is computed as size_t, so 0xFFFF paragraphs give 1,048,560 bytes without overflow.
    blocks_.push_back(std::make_unique<uint8_t[]>(std::size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void BrowserDos::release(uint8_t* block) {
    // A pointer not from allocate matches nothing and nothing is released.
    std::erase_if(blocks_, [block](const auto& held) { return held.get() == block; });
}

void BrowserDos::set_video_mode(uint8_t mode) {
    // The screen is shown before set_mode clears it, and only when leaving mode 13h.
    if (vga_.mode() == VgaState::graphics_mode && mode != VgaState::graphics_mode) show_screen();
    vga_.set_mode(mode);
}

void BrowserDos::show_screen() {
    const PictureFrame frame = window_frame(1);
    std::vector<uint32_t> pixels;
    render_graphics(vga_, frame, pixels);
    page_.show_screen(pixels, frame.width, frame.height);
}

}  // namespace dos
