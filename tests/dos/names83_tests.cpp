// DOS name rules without a disk: which host names DOS carries as they are,
// and what a long name's short form is made of. The stems were worked out
// apart from this code (64-bit FNV-1a, MurmurHash3's finalizer, six base-36
// digits, in a few lines of Python).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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

TEST(Names83, ShortFormsTakeSixDigitsOfTheHashAndTheExtension) {
    struct Case {
        std::string name;
        std::string stem, twin_stem;
        std::string extension;
    };
    const Case cases[] = {
        {"my pic.gif", "86E8ZB", "GG0VMN", "GIF"},
        {"con.gif", "LMKAO7", "817XJL", "GIF"},
        {"\xE5\x9B\xBE\xE7\x89\x87.gif", "IUYAGR", "ZXPX77", "GIF"},  // 图片
        {"holiday photo.jpeg", "3DK0X7", "07IBWW", "JPE"},            // the extension cut to three
        {".profile", "846QGA", "0G5ZAD", ""},                         // a leading dot starts no extension
        {"\xC3\x9Cn\xC3\xAF"
         "code name.png",
         "92NLK3", "XKLMH8", "PNG"},
        {"a.b.c", "QRCBSA", "ELWZH7", "C"},
        {"IMG_20240101_000566.jpg", "NLIAHS", "0BV0TW", "JPG"},
        {"IMG_20240101_000518.jpg", "J9M02Z", "Y9QDJH", "JPG"},  // the same two letters and 16-bit hash once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dos::ShortParts own = dos::short_parts(c.name);
        EXPECT_EQ(own.stem, c.stem);
        EXPECT_EQ(own.extension, c.extension);
        const dos::ShortParts twin = dos::short_parts(c.name, dos::StemKind::twin);
        EXPECT_EQ(twin.stem, c.twin_stem);
        EXPECT_EQ(twin.extension, c.extension);
    }
}

TEST(Names83, NumberedShortNamesKeepEightCharacters) {
    const dos::ShortParts parts{"ABM2D4", "JPG"};
    EXPECT_EQ(dos::numbered_short_name(parts, 1), "ABM2D4~1.JPG");
    EXPECT_EQ(dos::numbered_short_name(parts, 9), "ABM2D4~9.JPG");
    EXPECT_EQ(dos::numbered_short_name(parts, 10), "ABM2D~10.JPG");
    EXPECT_EQ(dos::numbered_short_name(parts, 123), "ABM2~123.JPG");
    EXPECT_EQ(dos::numbered_short_name({"T102DQ", ""}, 1), "T102DQ~1");
}

// A folder of camera names: a thousand as phones write them (all long) and
// a thousand as cameras do (8.3 names, carried as they are). Every long one
// takes a stem of its own, so none of them shares a short form. (In
// general 1,000 long names share a stem with odds of 0.023 %.)
TEST(Names83, AThousandCameraNamesTakeStemsOfTheirOwn) {
    std::map<std::string, std::string> stem_of;
    for (int number = 1; number <= 1000; ++number) {
        char phone[32], camera[16];
        std::snprintf(phone, sizeof phone, "IMG_20240101_%06d.jpg", number);
        std::snprintf(camera, sizeof camera, "IMG_%04d.JPG", number);
        EXPECT_TRUE(dos::carriable_component(camera)) << camera;
        ASSERT_FALSE(dos::carriable_component(phone)) << phone;
        const auto [at, added] = stem_of.emplace(dos::short_parts(phone).stem, phone);
        EXPECT_TRUE(added) << phone << " and " << at->second << " share " << at->first;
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
    EXPECT_EQ(dos::lone_dos_name("my pic.gif"), "86E8ZB~1.GIF");
    EXPECT_EQ(dos::lone_dos_name("holiday photo.jpeg"), "3DK0X7~1.JPE");
    EXPECT_EQ(dos::lone_dos_name("nul"), "T102DQ~1");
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
