// Key words of typed characters and terminal input (see bios_keys.h).
#include "dos/bios_keys.h"

#include <algorithm>
#include <cstddef>

namespace dos {

// Enter, Escape, Backspace, Tab and Space are settled first; any other character is looked up in
// the four rows, and its scan code is the row's first scan code plus its column.
KeyWord key_word_of(uint8_t character) {
    struct Row {
        const char* plain;
        const char* shifted;
        uint8_t first_scan;
    };
    static constexpr Row rows[] = {
        {"1234567890-=", "!@#$%^&*()_+", scan_digit_row},
        {"qwertyuiop[]", "QWERTYUIOP{}", scan_top_row},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~", scan_home_row},
        {"\\zxcvbnm,./", "|ZXCVBNM<>?", scan_bottom_row},
    };
    uint8_t scan = 0;
    switch (character) {
    case '\r':
    case '\n': return key_enter;
    case character_escape: return key_escape;
    case character_backspace:
    case character_delete: return key_word(scan_backspace, character_backspace);
    case '\t': return key_word(scan_tab, '\t');
    case ' ': return key_word(scan_space, ' ');
    default: break;
    }
    uint8_t lookup = character;
    // Control codes 1 to 26 are looked up as their letter but keep their own character: Ctrl+C (3)
    // finds "c" at column 3 of the bottom row, giving scan 0x2B + 3 = 0x2E with character 3.
    if (character >= 1 && character <= 26) lookup = static_cast<uint8_t>('a' + character - 1);  // Ctrl+letter
    for (const Row& row : rows) {
        for (std::size_t i = 0; row.plain[i]; ++i) {
            // A plain and a shifted character in the same column share one scan code, so "!" gets
            // the scan of "1".
            if (static_cast<uint8_t>(row.plain[i]) == lookup || static_cast<uint8_t>(row.shifted[i]) == lookup)
                scan = static_cast<uint8_t>(row.first_scan + i);
        }
    }
    // A character found in no row, such as a byte above 127, keeps scan 0.
    return key_word(scan, character);
}

namespace {

// Scan codes of the cursor block, from the terminal's escape sequences:
// CSI or SS3 with a final letter, or CSI with a number and "~".
KeyWord key_of_escape_sequence(char final_byte, int parameter) {
    switch (final_byte) {
    case 'A': return key_word(scan_up);
    case 'B': return key_word(scan_down);
    case 'C': return key_word(scan_right);
    case 'D': return key_word(scan_left);
    case 'H': return key_word(scan_home);
    case 'F': return key_word(scan_end);
    case '~':
        switch (parameter) {
        case 1:
        case 7: return key_word(scan_home);
        case 2: return key_word(scan_insert);
        case 3: return key_word(scan_delete);
        case 4:
        case 8: return key_word(scan_end);
        case 5: return key_word(scan_page_up);
        case 6: return key_word(scan_page_down);
        default: return 0;
        }
    default: return 0;
    }
}

}  // namespace

std::vector<KeyWord> keys_of_input(std::string_view bytes, bool from_terminal) {
    std::vector<KeyWord> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<uint8_t>(bytes[i]);
        // Only terminal input is parsed for sequences; an ESC that is not followed by "[" or "O"
        // falls through as the Escape key.
        if (from_terminal && c == character_escape && i + 1 < bytes.size() &&
            (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            std::size_t j = i + 2;
            int parameter = 0;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
                // Digits build the parameter, capped at 1000 so a long run of digits cannot
                // overflow; ";" is skipped without starting a new number.
                if (bytes[j] != ';') parameter = std::min(parameter * 10 + (bytes[j] - '0'), 1000);
                ++j;
            }
            // A sequence cut off at the end of the bytes is not consumed: its ESC and the bytes
            // after it become plain keys one by one.
            if (j < bytes.size()) {
                if (KeyWord key = key_of_escape_sequence(bytes[j], parameter)) keys.push_back(key);
                // The final byte is consumed along with the sequence, and a sequence that
                // key_of_escape_sequence does not know gives 0 and adds no key.
                i = j;
                continue;
            }
        }
        keys.push_back(key_word_of(c));
    }
    return keys;
}

}  // namespace dos
