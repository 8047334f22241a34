// Build-time tool: turns an 8 x 8 console font of the distribution (PSF 1 or
// 2, gzip-compressed, with a Unicode table) into the VGA character set of
// code page 437 that mode 13h writes its characters with.
//
//   make_vga_font FONT.psf.gz OUTPUT.cpp
//
// Each code-page-437 character takes the glyph the font's Unicode table
// gives its Unicode character (or a listed look-alike); characters the font
// does not have take its replacement glyph, or stay blank. They are listed
// on standard output.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/cp437.h"

namespace {

constexpr int glyph_rows = 8;

// Code page 437 below 128: the pictures the VGA shows for the control codes.
constexpr std::array<char32_t, 32> low_pictures = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t house = 0x2302;  // character 127

char32_t unicode_of(int character) {
    if (character < 32) return low_pictures[static_cast<std::size_t>(character)];
    if (character == 127) return house;
    if (character < 128) return static_cast<char32_t>(character);
    return dos::cp437_high_to_unicode(static_cast<uint8_t>(character));
}

// Look-alikes a font may carry instead.
std::vector<char32_t> alternatives(char32_t c) {
    switch (c) {
    case 0x25BA: return {0x25B6};  // pointer right: the triangle
    case 0x25C4: return {0x25C0};  // pointer left
    case 0x2219: return {0x00B7};  // bullet operator: middle dot
    default: return {};
    }
}

struct Font {
    std::vector<std::array<uint8_t, glyph_rows>> glyphs;
    std::map<char32_t, std::size_t> glyph_of;  // first glyph listed for a character
};

std::optional<std::vector<uint8_t>> read_gzip(const char* path) {
    gzFile file = gzopen(path, "rb");
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    bool failed = n < 0;
    gzclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

uint32_t word32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Decodes one UTF-8 character of a PSF 2 table; advances `at`.
char32_t utf8_at(const std::vector<uint8_t>& b, std::size_t& at, std::size_t end) {
    uint8_t lead = b[at++];
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : more == 1 ? lead & 0x1F : lead;
    for (int i = 0; i < more && at < end; ++i) c = (c << 6) | (b[at++] & 0x3F);
    return c;
}

std::optional<Font> parse_psf(const std::vector<uint8_t>& b, std::string& problem) {
    Font font;
    std::size_t count = 0, height = 0, start = 0, bytes_per_glyph = 0;
    bool has_table = false, psf2 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        count = (b[2] & 0x01) ? 512 : 256;
        has_table = (b[2] & 0x06) != 0;
        height = bytes_per_glyph = b[3];
        start = 4;
    } else if (b.size() >= 32 && word32(b, 0) == 0x864AB572) {
        psf2 = true;
        start = word32(b, 8);
        has_table = (word32(b, 12) & 1) != 0;
        count = word32(b, 16);
        bytes_per_glyph = word32(b, 20);
        height = word32(b, 24);
        if (word32(b, 28) != 8) {
            problem = "the font is not 8 pixels wide";
            return std::nullopt;
        }
    } else {
        problem = "not a PSF font";
        return std::nullopt;
    }
    if (height != glyph_rows || bytes_per_glyph != glyph_rows) {
        problem = "the font is not 8 pixels high";
        return std::nullopt;
    }
    if (!has_table) {
        problem = "the font has no Unicode table";
        return std::nullopt;
    }
    std::size_t table = start + count * bytes_per_glyph;
    if (b.size() < table) {
        problem = "the font is cut short";
        return std::nullopt;
    }
    for (std::size_t g = 0; g < count; ++g) {
        std::array<uint8_t, glyph_rows> glyph{};
        for (int r = 0; r < glyph_rows; ++r)
            glyph[static_cast<std::size_t>(r)] = b[start + g * bytes_per_glyph + static_cast<std::size_t>(r)];
        font.glyphs.push_back(glyph);
    }
    // The table lists, glyph after glyph, the characters each one shows;
    // sequences of combining characters (after the sequence mark) are skipped.
    std::size_t at = table, glyph = 0;
    bool in_sequence = false;
    while (at < b.size() && glyph < count) {
        if (psf2) {
            uint8_t byte = b[at];
            if (byte == 0xFF) {
                ++at;
                ++glyph;
                in_sequence = false;
                continue;
            }
            if (byte == 0xFE) {
                ++at;
                in_sequence = true;
                continue;
            }
            char32_t c = utf8_at(b, at, b.size());
            if (!in_sequence) font.glyph_of.emplace(c, glyph);
        } else {
            if (at + 1 >= b.size()) break;
            char32_t c = static_cast<char32_t>(b[at] | b[at + 1] << 8);
            at += 2;
            if (c == 0xFFFF) {
                ++glyph;
                in_sequence = false;
                continue;
            }
            if (c == 0xFFFE) {
                in_sequence = true;
                continue;
            }
            if (!in_sequence) font.glyph_of.emplace(c, glyph);
        }
    }
    return font;
}

std::optional<std::size_t> find_glyph(const Font& font, char32_t c) {
    if (auto it = font.glyph_of.find(c); it != font.glyph_of.end()) return it->second;
    for (char32_t other : alternatives(c))
        if (auto it = font.glyph_of.find(other); it != font.glyph_of.end()) return it->second;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_vga_font FONT.psf.gz OUTPUT.cpp\n", stderr);
        return 2;
    }
    auto bytes = read_gzip(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "make_vga_font: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string problem;
    auto font = parse_psf(*bytes, problem);
    if (!font) {
        std::fprintf(stderr, "make_vga_font: %s: %s\n", argv[1], problem.c_str());
        return 1;
    }

    std::optional<std::size_t> replacement = find_glyph(*font, 0xFFFD);
    std::string missing;
    std::string table;
    for (int character = 0; character < 256; ++character) {
        std::array<uint8_t, glyph_rows> glyph{};  // character 0 stays blank
        if (character != 0) {
            auto found = find_glyph(*font, unicode_of(character));
            if (!found) {
                missing.append(1, ' ').append(std::to_string(character));
                found = replacement;
            }
            if (found) glyph = font->glyphs[*found];
        }
        table += "    ";
        for (uint8_t row : glyph) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X,", row);
            table += hex;
        }
        table += "  // " + std::to_string(character) + "\n";
    }
    if (!missing.empty())
        std::printf("make_vga_font: not in the font, shown as its replacement glyph:%s\n", missing.c_str());

    // A source cut short must not stand for a whole one: it goes on failure.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "// Generated at build time by dos/make_vga_font.cpp from " << argv[1] << "; do not edit.\n"
        << "#include \"dos/vga_state.h\"\n\nnamespace dos {\n\n"
        << "const std::array<uint8_t, 256 * 8> vga_font_8x8 = {\n"
        << table << "};\n\n}  // namespace dos\n";
    out.close();
    if (!out) {
        std::remove(argv[2]);
        std::fprintf(stderr, "make_vga_font: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
