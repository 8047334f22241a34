// The DOS layer's browser side: the converter compiled to WebAssembly and
// run by the web page's worker (web/). Its files are a `MemoryFiles`, the
// in-memory file half it shares with the tests' fake, filled from the
// page's working folder before the run and handed back after it; carried
// programs and the installed scaler run as modules of their own, which the
// page starts over a copy of the folder; console text and the preview's
// screen go to the page. Those few calls into the page are a `BrowserPage`:
// calls into the worker in the web build (dos_browser_page.*), a stand-in
// in the tests, so that this side builds natively and the contract cases
// run on it beside the fake and the POSIX side.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/memory_files.h"
#include "dos/vga_state.h"

namespace dos {

class BrowserPage {
public:
    // The working folder's files by their host names: UTF-8, "/" between
    // folders, relative to the folder; a folder as its name and "/", with
    // no bytes.
    using Folder = std::map<std::string, std::vector<uint8_t>>;

    virtual ~BrowserPage() = default;
    // Runs `program` (a file of the folder by its full host path, or the
    // name of a program installed beside the converter) with `words` over
    // `folder`, which then holds what the program left there. Its exit
    // code; none when the page has no such program.
    virtual std::optional<uint8_t> run_program(const std::string& program, const std::vector<std::string>& words,
                                               Folder& folder) = 0;
    // Console text as it comes, UTF-8.
    virtual void show_console(std::string_view text) = 0;
    // The preview's screen as a monitor shows it: 0xRRGGBB, row after row.
    virtual void show_screen(const std::vector<uint32_t>& pixels, int width, int height) = 0;
};

class BrowserDos final : public Dos {
public:
    // The working folder as the page's programs see it: the folder of the
    // words handed to a child.
    static constexpr std::string_view working_folder = "/work";
    // Passing files in the folder: under a name no DOS name reaches (a DOS
    // name never starts with a dot).
    static constexpr std::string_view passing_folder = ".passing";
    // Where the converter's own program file is: the page runs the programs
    // installed beside it by their names.
    static constexpr std::string_view installed_folder = "Z:\\";

    // A run over the command tail and the working folder's files.
    BrowserDos(std::string_view tail, BrowserPage& page, const BrowserPage::Folder& files);
    // Hands the rest of the console to the page, and the screen if the run
    // ends in mode 13h.
    ~BrowserDos() override;
    BrowserDos(const BrowserDos&) = delete;
    BrowserDos& operator=(const BrowserDos&) = delete;

    // The folder as the run leaves it: the user's files and folders and the
    // scratch files still there (what "$" keeps), never a passing file or an
    // output still open.
    BrowserPage::Folder folder() const;
    // Files may not grow past this, as a host's file size limit: a write
    // beyond it falls short, as on a full disk.
    void limit_file_size(std::size_t bytes) { files_.limit_file_size(bytes); }

    CommandTail& command_tail() override { return tail_; }
    // An empty environment: no MOXLAR= (our scaler), no COMSPEC (no batch runs).
    std::optional<std::string> environment(std::string_view) override { return std::nullopt; }
    std::string installed_program_path(std::string_view name) override {
        return std::string(installed_folder) + std::string(name);
    }
    Answer<Handle> create(std::string_view name) override { return files_.create(name); }
    Answer<Handle> open(std::string_view name, OpenMode mode) override { return files_.open(name, mode); }
    Error close(Handle handle) override { return files_.close(handle); }
    Answer<uint16_t> read(Handle handle, uint8_t* buffer, uint16_t count) override {
        return files_.read(handle, buffer, count);
    }
    Answer<uint16_t> write(Handle handle, const uint8_t* data, uint16_t count) override {
        return files_.write(handle, data, count);
    }
    Error remove(std::string_view name) override { return files_.remove(name); }
    Answer<uint32_t> seek(Handle handle, int32_t offset, SeekFrom from) override {
        return files_.seek(handle, offset, from);
    }
    Error find_first(std::string_view name, uint8_t attributes) override { return files_.find_first(name, attributes); }
    uint8_t found_attributes() const override { return files_.found_attributes(); }
    bool same_file(std::string_view first, std::string_view second) override { return files_.same_file(first, second); }
    Answer<Handle> create_program_file(std::string_view name) override { return files_.create_program_file(name); }
    void make_passing(std::string_view name) override { files_.make_passing(name); }
    Answer<uint8_t> execute(std::string_view program, const CommandTail& tail) override;
    void write_char(uint8_t character) override;
    void flush_console() override;
    // No keyboard reaches a conversion in the page: every wait ends, every
    // question is answered "no".
    bool key_waiting() override { return true; }
    std::optional<KeyWord> read_key() override { return std::nullopt; }
    bool keyboard_present() override { return false; }
    uint32_t tick_count() override;
    uint16_t mouse_buttons() override { return 0; }
    uint16_t multiplex(uint16_t ax) override { return ax; }
    bool resize_program_block(uint16_t) override { return true; }
    uint8_t* allocate(uint16_t paragraphs) override;
    void release(uint8_t* block) override;

    // A VGA whose mode 13h screen the page draws on a canvas once the
    // program leaves it (the page has no keyboard: a wait for a key ends at
    // once, so the screen is kept rather than shown live).
    uint8_t display_combination() override { return display_combination_vga; }
    uint8_t video_mode() override { return vga_.mode(); }
    void set_video_mode(uint8_t mode) override;
    void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) override {
        vga_.load_dac_block(first, count, rgb);
    }
    void sum_dac_to_grey(uint8_t first, uint16_t count) override { vga_.sum_dac_to_grey(first, count); }
    void set_overscan(uint8_t colour) override { vga_.set_overscan(colour); }
    void set_cursor_shape(uint8_t start, uint8_t end) override { vga_.set_cursor_shape(start, end); }
    void set_cursor_position(uint8_t row, uint8_t column) override { vga_.set_cursor(row, column); }
    uint16_t cursor_position() override { return vga_.cursor_word(); }
    uint16_t read_char_attribute() override { return vga_.char_attribute_word(); }
    void write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count) override {
        vga_.write_char_attribute(character, attribute, count);
    }
    void scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right) override {
        vga_.scroll_down(lines, attribute, top, left, bottom, right);
    }
    uint8_t read_input_status() override { return input_status_retrace; }
    uint8_t* video_memory() override { return vga_.memory(); }
    void name_screen(std::string_view) override {}

private:
    // Where a DOS name's file lies in the folder, by its host name; a
    // passing file under `passing_folder`.
    static std::string host_name(std::string_view dos_name, bool passing);
    // A word of a child's tail: a name of the folder's as its full host
    // path, as the host side hands its children; options as they are.
    std::string child_word(const std::string& word) const;
    // Takes back what a child left in the folder: new and changed files
    // (each a new file, as a host's program writes one), removed ones.
    void take_back(const BrowserPage::Folder& before, const BrowserPage::Folder& after);
    BrowserPage::Folder everything() const;
    // Hands the mode 13h screen to the page, framed as a monitor shows it.
    void show_screen();

    CommandTail tail_;
    BrowserPage& page_;
    MemoryFiles files_;
    std::string console_;  // UTF-8, not yet handed to the page
    VgaState vga_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace dos
