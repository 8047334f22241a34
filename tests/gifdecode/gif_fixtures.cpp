// Builders and the giflib reference behind gif_fixtures.h.
#include "gif_fixtures.h"

#include <gif_lib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

namespace gif_fixtures {

Bytes noise_pixels(std::size_t count, unsigned colours, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pixels(count);
    for (auto& pixel : pixels) pixel = static_cast<uint8_t>(random() % colours);
    return pixels;
}

Bytes gradient_pixels(uint16_t width, uint16_t height, unsigned colours) {
    Bytes pixels(std::size_t{width} * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) pixels[y * width + x] = static_cast<uint8_t>((x / 3 + y / 2) % colours);
    }
    return pixels;
}

Bytes random_palette(unsigned colours, uint32_t seed) {
    Bytes palette = noise_pixels(3u * colours, 256, seed);
    palette[0] = 255;  // at least one full byte, which becomes 63
    return palette;
}

Picture full_screen(uint16_t width, uint16_t height, unsigned colours, Bytes pixels, uint32_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.palette = random_palette(colours, seed);
    picture.images.push_back(Image{0, 0, width, height, false, {}, std::move(pixels)});
    return picture;
}

namespace {

int append_output(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

struct MapObject {
    explicit MapObject(const Bytes& rgb) {
        if (rgb.empty()) return;
        std::vector<GifColorType> colours(rgb.size() / 3);
        for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
        if (map == nullptr) throw std::runtime_error("colour table size is not a power of two");
    }
    ~MapObject() { GifFreeMapObject(map); }
    MapObject(const MapObject&) = delete;
    MapObject& operator=(const MapObject&) = delete;
    ColorMapObject* map = nullptr;
};

void check(int status, const char* step) {
    if (status != GIF_OK) throw std::runtime_error(std::string("giflib encoder failed at ") + step);
}

void put_extension(GifFileType* gif, const Extension& extension) {
    check(EGifPutExtensionLeader(gif, extension.label), "extension");
    for (const auto& block : extension.blocks) {
        check(EGifPutExtensionBlock(gif, static_cast<int>(block.size()), block.data()), "extension block");
    }
    check(EGifPutExtensionTrailer(gif), "extension trailer");
}

}  // namespace

Bytes encode_with_giflib(const Picture& picture) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_output, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
    EGifSetGifVersion(gif, true);
    MapObject global(picture.palette);
    check(EGifPutScreenDesc(gif, picture.width, picture.height, 8, picture.background, global.map), "screen");
    for (const auto& extension : picture.before) put_extension(gif, extension);
    for (const auto& image : picture.images) {
        MapObject local(image.local_palette);
        check(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlace, local.map),
              "image descriptor");
        Bytes pixels = image.pixels;  // giflib masks the line in place
        check(EGifPutLine(gif, pixels.data(), static_cast<int>(pixels.size())), "pixels");
    }
    for (const auto& extension : picture.after) put_extension(gif, extension);
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("EGifCloseFile failed");
    return out;
}

Bytes pack_codes(std::initializer_list<LzwCode> codes) { return pack_codes(std::vector<LzwCode>(codes)); }

Bytes pack_codes(const std::vector<LzwCode>& codes) {
    Bytes out;
    uint32_t bits = 0;
    unsigned count = 0;
    for (const auto& code : codes) {
        bits |= code.value << count;
        count += code.width;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

Bytes in_sub_blocks(std::span<const uint8_t> data, std::size_t block_size, bool terminator) {
    Bytes out;
    for (std::size_t at = 0; at < data.size(); at += block_size) {
        std::size_t part = std::min(block_size, data.size() - at);
        out.push_back(static_cast<uint8_t>(part));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + part));
    }
    if (terminator) out.push_back(0);
    return out;
}

std::vector<LzwCode> lzw_codes(std::span<const uint8_t> pixels, unsigned min_code_size, bool clear_when_full) {
    const unsigned clear = 1u << min_code_size;
    std::vector<LzwCode> codes;
    std::map<std::pair<unsigned, uint8_t>, unsigned> table;
    unsigned width = min_code_size + 1;
    unsigned next_free = clear + 2;
    auto reset = [&] {
        table.clear();
        width = min_code_size + 1;
        next_free = clear + 2;
    };
    codes.push_back({clear, width});
    if (pixels.empty()) {
        codes.push_back({clear + 1, width});
        return codes;
    }
    unsigned string = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        auto found = table.find({string, pixels[i]});
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        codes.push_back({string, width});
        // The decoder learns each entry one code later, so it widens its
        // codes when this side has gone one past the limit.
        if (next_free < 4096) {
            // cppcheck-suppress constStatement ; misread: an assignment into the map
            table[{string, pixels[i]}] = next_free++;
            if (next_free > (1u << width) && width < 12) ++width;
            if (next_free == 4096 && clear_when_full) {
                codes.push_back({clear, width});
                reset();
            }
        }
        string = pixels[i];
    }
    codes.push_back({string, width});
    if (next_free == (1u << width) && width < 12) ++width;
    codes.push_back({clear + 1, width});
    return codes;
}

GifBytes& GifBytes::header(uint16_t width, uint16_t height, uint8_t packed, uint8_t background, const char* signature) {
    for (int i = 0; i < 6; ++i) byte(static_cast<uint8_t>(signature[i]));
    return word(width).word(height).byte(packed).byte(background).byte(0);
}

GifBytes& GifBytes::colour_table(unsigned entries, uint8_t first) {
    for (unsigned i = 0; i < entries; ++i) {
        byte(static_cast<uint8_t>(first + 3 * i))
            .byte(static_cast<uint8_t>(first + 3 * i + 1))
            .byte(static_cast<uint8_t>(first + 3 * i + 2));
    }
    return *this;
}

GifBytes& GifBytes::image_descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t packed) {
    return byte(',').word(left).word(top).word(width).word(height).byte(packed);
}

GifBytes& GifBytes::image_data(uint8_t min_code_size, const Bytes& packed_codes) {
    byte(min_code_size);
    return bytes(in_sub_blocks(packed_codes));
}

GifBytes& GifBytes::extension(uint8_t label, std::initializer_list<Bytes> blocks) {
    byte('!').byte(label);
    for (const auto& block : blocks) byte(static_cast<uint8_t>(block.size())).bytes(block);
    return byte(0);
}

namespace {

struct InputState {
    std::span<const uint8_t> bytes;
    std::size_t position = 0;
};

int read_input(GifFileType* gif, GifByteType* into, int count) {
    auto* state = static_cast<InputState*>(gif->UserData);
    std::size_t part = std::min<std::size_t>(static_cast<std::size_t>(count), state->bytes.size() - state->position);
    std::copy_n(state->bytes.begin() + static_cast<std::ptrdiff_t>(state->position), part, into);
    state->position += part;
    return static_cast<int>(part);
}

}  // namespace

Reference decode_with_giflib(std::span<const uint8_t> bytes) {
    Reference reference;
    InputState state{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&state, read_input, &error);
    if (gif == nullptr) {
        reference.error = GifErrorString(error);
        return reference;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        reference.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return reference;
    }
    reference.ok = true;
    reference.width = gif->SWidth;
    reference.height = gif->SHeight;
    reference.global_table = gif->SColorMap != nullptr;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& colour = gif->SColorMap->Colors[i];
            reference.palette.insert(reference.palette.end(), {colour.Red, colour.Green, colour.Blue});
        }
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        const GifImageDesc& desc = saved.ImageDesc;
        ReferenceImage image{desc.Left, desc.Top, desc.Width, desc.Height, desc.Interlace, desc.ColorMap != nullptr,
                             {}};
        image.pixels.assign(saved.RasterBits, saved.RasterBits + std::size_t(desc.Width) * std::size_t(desc.Height));
        reference.images.push_back(std::move(image));
    }
    DGifCloseFile(gif, &error);
    return reference;
}

Bytes expected_raw(const Reference& reference, std::span<const uint8_t> gif) {
    Bytes raw = {'Q', 'Z'};  // (GCC 12 at -O3 misreads an insert into an empty vector here)
    auto word = [&raw](int value) {
        raw.push_back(static_cast<uint8_t>(value));
        raw.push_back(static_cast<uint8_t>(value >> 8));
    };
    word(reference.width);
    word(reference.height);
    raw.push_back(gif[10]);
    raw.push_back(gif[11]);
    Bytes palette(768, 0);
    for (std::size_t i = 0; i < reference.palette.size(); ++i)
        palette[i] = static_cast<uint8_t>(reference.palette[i] >> 2);
    for (const auto& image : reference.images) {
        word(image.left);
        word(image.top);
        word(image.width);
        word(image.height);
        raw.insert(raw.end(), palette.begin(), palette.end());
        raw.insert(raw.end(), image.pixels.begin(), image.pixels.end());
    }
    return raw;
}

}  // namespace gif_fixtures
