// Key words of typed characters and terminal input, without a terminal.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "dos/bios_keys.h"

namespace {

// The words are written out as numbers: the scan codes are what a DOS
// program compares against, so the table checks the named constants too.
TEST(BiosKeys, TypedCharactersCarryTheirScanCodes) {
    struct Case {
        uint8_t character;
        dos::KeyWord word;
    };
    // clang-format off
    const Case cases[] = {{'y', 0x1579},  {'N', 0x314E}, {'\r', 0x1C0D}, {'\n', 0x1C0D}, {0x1B, 0x011B},
                          {' ', 0x3920},  {'1', 0x0231}, {'=', 0x0D3D},  {0x7F, 0x0E08}, {0x08, 0x0E08},
                          {'\t', 0x0F09}, {'|', 0x2B7C}, {0x19, 0x1519} /* Ctrl+Y */, {0xE9, 0x00E9}};
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(dos::key_word_of(c.character), c.word) << int(c.character);
}

TEST(BiosKeys, TerminalCursorKeysBecomeScanCodes) {
    using Keys = std::vector<dos::KeyWord>;
    EXPECT_EQ(dos::keys_of_input("\x1b[A\x1b[B\x1b[C\x1b[D", true), (Keys{0x4800, 0x5000, 0x4D00, 0x4B00}));
    EXPECT_EQ(dos::keys_of_input("\x1bOA\x1b[5~\x1b[6~\x1b[1;5A", true), (Keys{0x4800, 0x4900, 0x5100, 0x4800}));
    EXPECT_EQ(dos::keys_of_input("\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[1~\x1b[4~", true),
              (Keys{0x4700, 0x4F00, 0x5200, 0x5300, 0x4700, 0x4F00}));
    EXPECT_EQ(dos::keys_of_input("\x1b", true), (Keys{0x011B}));
    EXPECT_EQ(dos::keys_of_input("a\x1b[Zb\x1b[99~", true), (Keys{0x1E61, 0x3062}));  // unknown sequences dropped
    // From a pipe, the bytes are keys as they are.
    EXPECT_EQ(dos::keys_of_input("\x1b[A", false), (Keys{0x011B, 0x1A5B, 0x1E41}));
}

}  // namespace
