// The DOS layer: the one door between the converter and the machine it runs on.
//
// Every DOS, BIOS, mouse and VGA service a stage needs is a member of `Dos`.
// Stages receive a `Dos&` and never reach the host any other way, so each
// stage runs unchanged against the POSIX implementation (dos_posix.*) and the
// in-memory fake used by the tests (dos_fake.*).
//
// Names passed in are DOS names as the converter builds them: "\" separators,
// upper case, optional drive prefix. Mapping them to host paths is the
// implementation's business.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS error codes as INT 21h returns them in AX with carry set. Messages
// print them as one character, '0' + code.
enum class Error : uint8_t {
    none = 0,
    invalid_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    insufficient_memory = 8,
    invalid_drive = 15,
    no_more_files = 18,
};

// What a DOS call answers: its error code, and its value when there is none.
template <class T>
struct Answer {
    Error error = Error::none;
    T value{};
    bool ok() const { return error == Error::none; }
};

using Handle = uint16_t;

enum class OpenMode : uint8_t { read = 0, write = 1, read_write = 2 };
enum class SeekFrom : uint8_t { start = 0, current = 1, end = 2 };

// Find-first attribute bits (INT 21h/4Eh).
inline constexpr uint8_t attribute_directory = 0x10;

// The command-tail area of the program segment prefix (PSP:80h..FFh):
// a length byte, then the text, normally closed by CR. Stages edit it in
// place (options are blanked out, children get their tails built here).
struct CommandTail {
    static constexpr std::size_t capacity = 127;  // bytes after the length byte
    uint8_t length = 0;
    std::array<uint8_t, capacity> text{};

    // Fills the area the way DOS does: text, then CR (not counted).
    // Text longer than 126 characters is cut; callers refuse such input earlier.
    void assign(std::string_view s);
    std::string_view view() const { return {reinterpret_cast<const char*>(text.data()), length}; }
};

// The refusal of a host's command line that stays longer than a tail carries.
inline constexpr std::string_view command_line_too_long = "Sorry, the command line is longer than 126 characters";

// Thrown by `Dos::terminate`; the program's entry point catches it and
// returns the code to the host. Tests catch it to read the exit code.
struct ProgramEnd {
    uint8_t exit_code;
};

// BIOS keyboard word: scan code in the high byte, character in the low byte.
using KeyWord = uint16_t;

// Video BIOS values: the modes the converter sets, the answer of a VGA to
// the display combination call, the vertical retrace bit of port 3DAh.
inline constexpr uint8_t video_mode_text_40 = 0x01;   // 40 x 25 colour text
inline constexpr uint8_t video_mode_text_80 = 0x03;   // 80 x 25 colour text
inline constexpr uint8_t video_mode_graphics = 0x13;  // 320 x 200, 256 colours
inline constexpr uint8_t display_combination_vga = 0x1A;
inline constexpr uint8_t input_status_retrace = 0x08;

class Dos {
public:
    virtual ~Dos() = default;

    // --- Program segment prefix and environment --------------------------
    virtual CommandTail& command_tail() = 0;
    // Value of an environment variable ("COMSPEC", "MOXLAR"), if set.
    virtual std::optional<std::string> environment(std::string_view name) = 0;
    // The path of a program installed beside the converter's own program
    // file ("moxlar-scale"), in the form `execute` takes; empty when the
    // layer cannot tell where the converter lives.
    virtual std::string installed_program_path(std::string_view name) = 0;

    // --- Files (INT 21h 3Ch-42h, 4Eh) -------------------------------------
    virtual Answer<Handle> create(std::string_view name) = 0;                                // 3Ch, truncates
    virtual Answer<Handle> open(std::string_view name, OpenMode mode) = 0;                   // 3Dh
    virtual Error close(Handle handle) = 0;                                                  // 3Eh
    virtual Answer<uint16_t> read(Handle handle, uint8_t* buffer, uint16_t count) = 0;       // 3Fh
    virtual Answer<uint16_t> write(Handle handle, const uint8_t* data, uint16_t count) = 0;  // 40h
    virtual Error remove(std::string_view name) = 0;                                         // 41h
    virtual Answer<uint32_t> seek(Handle handle, int32_t offset, SeekFrom from) = 0;         // 42h
    // The size of an open file, leaving the position at its end. On DOS the
    // seek to the end (42h) gives it; a host file may hold more than its
    // 32 bits carry, so the reports that print sizes ask this.
    virtual Answer<uint64_t> file_size(Handle handle) {
        Answer<uint32_t> end = seek(handle, 0, SeekFrom::end);
        return {end.error, end.value};
    }
    // 4Eh: does anything match `name` with these attributes? (The converter
    // only asks whether a path exists, so no transfer area is returned.)
    virtual Error find_first(std::string_view name, uint8_t attributes) = 0;
    // The attribute byte of the last match (the transfer area's offset 15h):
    // attribute_directory set for a folder, as a DOS program reads it to
    // tell a folder from a file when it asked for both.
    virtual uint8_t found_attributes() const = 0;
    // 60h (true name) on both: do the two names lead to the same file?
    virtual bool same_file(std::string_view first, std::string_view second) = 0;

    // Creates a file for a carried child program: any old file of that name
    // is removed first, the new one is made exclusively (never through a
    // symlink), owner-only, runnable. Then written with `write` as usual.
    virtual Answer<Handle> create_program_file(std::string_view name) = 0;

    // A file this run makes and removes again (the GIF made on the way under
    // -k). DOS keeps it where it is named; a host may keep it in the run's
    // private scratch folder instead, so that no file of the user's is
    // touched. Later names equal to `name` lead there.
    virtual void make_passing(std::string_view name) { (void)name; }

    // --- Load and execute (4B00h) and child return code (4Dh) ---------------
    // Runs the program file with the given command tail; the result is the
    // child's exit code (low 8 bits). Fails when the child cannot be started.
    virtual Answer<uint8_t> execute(std::string_view program, const CommandTail& tail) = 0;

    // --- Console ----------------------------------------------------------
    // DOS character output (02h): one code-page-437 character.
    virtual void write_char(uint8_t character) = 0;
    // Fast console output (INT 29h) for single error characters.
    virtual void fast_write_char(uint8_t character) { write_char(character); }

    // --- Keyboard BIOS (INT 16h) ----------------------------------------------
    // Function 01h: is a key waiting? (Does not remove it.)
    virtual bool key_waiting() = 0;
    // Function 00h: waits for and removes a key. Empty when no key will ever
    // come (end of redirected input): callers treat that as their "no".
    virtual std::optional<KeyWord> read_key() = 0;
    // Not a DOS service: whether anyone can type at all. False where no
    // keyboard reaches the run (the web page's converter), so that what is
    // only there to be played is not started.
    virtual bool keyboard_present() { return true; }

    // --- Clock BIOS (INT 1Ah/00h) -------------------------------------------
    // Ticks since midnight, about 18.2 a second, wrapping at midnight.
    virtual uint32_t tick_count() = 0;

    // --- Mouse driver (INT 33h/03h) ------------------------------------------
    // Button state; 0 when no driver is present.
    virtual uint16_t mouse_buttons() = 0;

    // --- Multiplex interrupt (INT 2Fh) ---------------------------------------
    // Returns AX after the call; an unanswered call leaves AX as it was.
    virtual uint16_t multiplex(uint16_t ax) = 0;

    // --- Memory (INT 21h 48h, 49h, 4Ah) ------------------------------------
    // 4Ah on the program's own block. False when DOS refuses.
    virtual bool resize_program_block(uint16_t paragraphs) = 0;
    // 48h: a block of `paragraphs` x 16 bytes, or nullptr when refused.
    virtual uint8_t* allocate(uint16_t paragraphs) = 0;
    // 49h.
    virtual void release(uint8_t* block) = 0;

    // --- Largest free block (48h asked for FFFFh paragraphs) -----------------
    // For the JPEG conversion's "Available memory" line: the paragraphs
    // of the largest block DOS could still hand out, which DOS returns in BX
    // when it refuses the request. A host with more memory than the 16-bit
    // count holds answers the largest count, 65,535 (just under 1 MB).
    virtual uint16_t largest_free_paragraphs() { return 0xFFFF; }

    // --- Video BIOS (INT 10h), VGA ports and video memory ---------------------
    // The screen of the preview and the game; the state behind it is a
    // `VgaState` (vga_state.h). The converter uses display page 0 only.
    //
    // 1A00h read display combination: AL after the call, 1Ah when a VGA
    // answered (an adapter without the function leaves AL at 00h).
    virtual uint8_t display_combination() = 0;
    // 0Fh the current video mode (03h, 80-column text, at the start).
    virtual uint8_t video_mode() = 0;
    // 00h set mode (01h 40x25 text, 03h 80x25 text, 13h 320x200x256): clears
    // the screen, puts the cursor home, resets the DAC and the overscan.
    virtual void set_video_mode(uint8_t mode) = 0;
    // 1012h load a block of DAC registers from red, green, blue triples (0-63).
    virtual void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) = 0;
    // 101Bh sum a block of DAC registers to grey.
    virtual void sum_dac_to_grey(uint8_t first, uint16_t count) = 0;
    // 1001h set the overscan (border) register.
    virtual void set_overscan(uint8_t colour) = 0;
    // 01h cursor shape: start and end scan line; bit 5 of `start` hides it.
    virtual void set_cursor_shape(uint8_t start, uint8_t end) = 0;
    // 02h set and 03h read the cursor position (row in the high byte of the
    // result, column in the low byte, as DH and DL).
    virtual void set_cursor_position(uint8_t row, uint8_t column) = 0;
    virtual uint16_t cursor_position() = 0;
    // 08h read the character (low byte) and attribute (high byte) at the cursor.
    virtual uint16_t read_char_attribute() = 0;
    // 09h write a character with an attribute `count` times from the cursor;
    // the cursor does not move. In mode 13h the attribute is the colour.
    virtual void write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count) = 0;
    // 07h scroll a window down by `lines` (0 clears it); the lines that come
    // in are blanks with `attribute`.
    virtual void scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                             uint8_t right) = 0;
    // Port 3DAh, input status 1: bit 3 is set during the vertical retrace.
    virtual uint8_t read_input_status() = 0;
    // Video memory at segment A000h: 65,536 bytes, the pixels of mode 13h.
    virtual uint8_t* video_memory() = 0;
    // Not a DOS service: the name of what the screen shows, for the host
    // (the title of a window).
    virtual void name_screen(std::string_view title) = 0;

    // --- Terminate with exit code (4Ch) --------------------------------------
    // Flushes console output and throws ProgramEnd{code}.
    [[noreturn]] void terminate(uint8_t code) {
        flush_console();
        throw ProgramEnd{code};
    }
    // Console output may be buffered; it leaves before a child runs, before
    // waiting for a key and at the end.
    virtual void flush_console() {}
};

// Upper-cases a DOS name the way the converter does (a-z lose bit 5).
std::string upper_dos_name(std::string_view name);

// True for a scratch name: a bare name (no drive, no folder) ending in
// ".$$$". A scratch file is the run's own: a host keeps it in a private
// folder, writes it in place and never counts it as a source.
bool is_scratch_name(std::string_view name);

// Splits a child's command tail into argument words the way a DOS C run-time
// does: up to the first NUL or CR, words separated by blanks and tabs,
// double quotes group, backslashes before a quote escape it.
std::vector<std::string> split_command_tail(const CommandTail& tail);

}  // namespace dos
