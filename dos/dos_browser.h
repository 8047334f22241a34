// The DOS layer's browser side: the converter compiled to WebAssembly and
// run by the web page's worker (web/). Files live in the module's in-memory
// file system under one working folder; carried programs and the installed
// scaler run as WebAssembly modules of their own, started by the page's
// script with the folder's files and giving back their exit codes; console
// text goes to the page as UTF-8. The preview's screen (-d, -f) goes to the
// page as a picture when the preview leaves it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/vga_state.h"

namespace dos {

class BrowserDos final : public Dos {
public:
    // The folder every DOS name without a drive is found in.
    static constexpr const char* working_folder = "/work";
    // Where the converter's own program file is: the page runs the programs
    // installed beside it by their names.
    static constexpr std::string_view installed_folder = "Z:\\";

    explicit BrowserDos(std::string_view tail);
    ~BrowserDos() override;

    CommandTail& command_tail() override { return tail_; }
    std::optional<std::string> environment(std::string_view name) override;
    std::string installed_program_path(std::string_view name) override {
        return std::string(installed_folder) + std::string(name);
    }
    Answer<Handle> create(std::string_view name) override;
    Answer<Handle> open(std::string_view name, OpenMode mode) override;
    Error close(Handle handle) override;
    Answer<uint16_t> read(Handle handle, uint8_t* buffer, uint16_t count) override;
    Answer<uint16_t> write(Handle handle, const uint8_t* data, uint16_t count) override;
    Error remove(std::string_view name) override;
    Answer<uint32_t> seek(Handle handle, int32_t offset, SeekFrom from) override;
    Error find_first(std::string_view name, uint8_t attributes) override;
    uint8_t found_attributes() const override { return found_attributes_; }
    bool same_file(std::string_view first, std::string_view second) override;
    Answer<Handle> create_program_file(std::string_view name) override;
    Answer<uint8_t> execute(std::string_view program, const CommandTail& tail) override;
    void write_char(uint8_t character) override;
    void flush_console() override;
    // No keyboard reaches a conversion in the page: every wait ends, every
    // question is answered "no".
    bool key_waiting() override { return true; }
    std::optional<KeyWord> read_key() override { return std::nullopt; }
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
    uint16_t cursor_position() override;
    uint16_t read_char_attribute() override;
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
    // A DOS name as a path in the working folder: "\" as "/", each existing
    // component found ignoring letter case. Empty with `error` set when a
    // drive is named or a folder on the way is missing.
    struct HostPath {
        Error error = Error::none;
        std::string path;
        bool exists = false;
    };
    HostPath host_path(std::string_view name) const;
    std::string child_word(const std::string& word) const;
    // Hands the mode 13h screen to the page, framed as a monitor shows it.
    void show_screen();

    CommandTail tail_;
    uint8_t found_attributes_ = 0;  // of the last find_first match
    std::string console_;           // UTF-8, not yet handed to the page
    VgaState vga_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace dos
