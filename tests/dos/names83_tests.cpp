// DOS name rules without a disk: which host names DOS carries as they are,
// and what a long name's short form is made of. The hash digits were
// worked out apart from this code (FNV-1a, folded to 16 bits).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dos/names83.h"

namespace {

TEST(Names83, CarriableComponents) {
    struct Case {
        std::string name;
        bool carried;
    };
    // clang-format off
    const Case cases[] = {
        {"PIC.GIF", true},        {"pic.gif", true},         {"ABCDEFGH.GIF", true},  {"ABCDEFGHI.GIF", false},
        {"A.GIFX", false},        {"my pic.gif", false},     {"a+b.gif", false},      {"a.b.c", false},
        {".gif", false},          {"", false},               {".", true},             {"..", true},
        {"caf\xC3\xA9.gif", true} /* é is in code page 437 */, {"\xE5\x9B\xBE.gif", false} /* 图 is not */,
        {"con.gif", false},       {"Lpt9", false},           {"clock$.txt", false},   {"LPT10", true},
        {"{A}~1.$$$", true},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(dos::carriable_component(c.name), c.carried) << c.name;
    EXPECT_TRUE(dos::carriable_folder("pics/old/"));
    EXPECT_TRUE(dos::carriable_folder("/tmp/"));
    EXPECT_FALSE(dos::carriable_folder("pics/my pictures/"));
}

TEST(Names83, ShortFormsTakeTwoLettersTheHashAndTheExtension) {
    struct Case {
        std::string name;
        std::string stem;
        std::string extension;
    };
    const Case cases[] = {
        {"my pic.gif", "MY65E4", "GIF"},
        {"con.gif", "CO9394", "GIF"},
        {"\xE5\x9B\xBE\xE7\x89\x87.gif", "EE88", "GIF"},  // 图片: no letter DOS takes
        {"holiday photo.jpeg", "HO6ED5", "JPE"},          // the extension cut to three
        {".profile", "PR6839", ""},                       // a leading dot starts no extension
        {"\xC3\x9Cn\xC3\xAF"
         "code name.png",
         "\x9AN7647", "PNG"},  // Ü as code page 437 9Ah
    };
    for (const Case& c : cases) {
        dos::ShortParts parts = dos::short_parts(c.name);
        EXPECT_EQ(parts.stem, c.stem) << c.name;
        EXPECT_EQ(parts.extension, c.extension) << c.name;
    }
}

TEST(Names83, OnlyATooLongExtensionIsCutToThreeWhenTheRestIsAnEightThreeName) {
    struct Case {
        std::string name;
        std::optional<std::string> cut;
    };
    const Case cases[] = {
        {"photo.jpeg", "PHOTO.JPE"},
        {"IMG_1234.JPEG", "IMG_1234.JPE"},  // as a phone names it
        {"pic.jfif", "PIC.JFI"},
        {"caf\xC3\xA9.jpeg", "CAF\x82.JPE"},   // é as code page 437 82h, which DOS does not fold
        {"pic.jpg", std::nullopt},             // an 8.3 name already
        {"holiday photo.jpeg", std::nullopt},  // a blank in the base
        {"holidays.2024.jpeg", std::nullopt},  // a dot in the base
        {"longername.jpeg", std::nullopt},     // a base over eight
        {"con.jpeg", std::nullopt},            // a device
        {"pic.jp g", std::nullopt},            // a blank in the three kept
        {"pic.\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", std::nullopt},  // no code page 437 form
        {".jpeg", std::nullopt},                                                 // a dot first starts no extension
    };
    for (const Case& c : cases) EXPECT_EQ(dos::cut_extension_form(c.name), c.cut) << c.name;
}

TEST(Names83, AFileAloneTakesItsNameItsCutFormOrItsFirstShortForm) {
    EXPECT_EQ(dos::lone_dos_name("pic.gif"), "pic.gif");
    EXPECT_EQ(dos::lone_dos_name("photo.jpeg"), "PHOTO.JPE");
    EXPECT_EQ(dos::lone_dos_name("caf\xC3\xA9.jpeg"), "CAF\xC3\xA9.JPE");  // back in host spelling
    EXPECT_EQ(dos::lone_dos_name("my pic.gif"), "MY65E4~1.GIF");
    EXPECT_EQ(dos::lone_dos_name("holiday photo.jpeg"), "HO6ED5~1.JPE");
    EXPECT_EQ(dos::lone_dos_name("nul"), "NU5152~1");
}

TEST(Names83, LettersFoldAsDosFoldsThem) {
    EXPECT_EQ(dos::fold('a'), 'A');
    EXPECT_EQ(dos::fold('z'), 'Z');
    EXPECT_EQ(dos::fold('{'), '{');
    EXPECT_EQ(dos::fold('\x82'), '\x82');  // é stays: DOS folds only a-z here
    EXPECT_TRUE(dos::same_ignoring_case("Clock$", "CLOCK$"));
    EXPECT_FALSE(dos::same_ignoring_case("PIC", "PIC."));
    EXPECT_TRUE(dos::is_device_name("nul"));
    EXPECT_FALSE(dos::is_device_name("NULL"));
}

}  // namespace
