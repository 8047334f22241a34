// The JPEG converter program's GIF writer: its GIFs read back through giflib
// and the GIF decoder program's core, with the layout the converter relies on.
#include <gtest/gtest.h>

#include <random>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "children/jpegconv/gif_writer.h"
#include "gif_fixtures.h"

namespace {

using gif_fixtures::Bytes;

// Stores whatever is written, up to an optional capacity; a write that would pass it is refused
// whole, and `finishes` counts finish calls.
class MemorySink final : public jpegconv::ByteSink {
public:
    explicit MemorySink(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    bool write(const uint8_t* bytes, std::size_t count) override {
        // Subtracting from the capacity rather than adding to the size keeps the default SIZE_MAX
        // from overflowing; with capacity 100 and 90 stored, a 20-byte write fails and stores
        // nothing.
        if (count > capacity_ - data.size()) return false;
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    bool finish() override {
        ++finishes;
        return true;
    }
    Bytes data;
    int finishes = 0;

private:
    std::size_t capacity_;
};

// The colour count is the palette length over three; a 300-colour palette would pass 100.
Bytes write_gif(uint16_t width, uint16_t height, const Bytes& palette, const Bytes& pixels) {
    MemorySink sink;
    jpegconv::GifWriter writer(sink);
    EXPECT_TRUE(writer.start(width, height, palette.data(), static_cast<unsigned>(palette.size() / 3)));
    // Row by row, as the decompression hands them over.
    for (std::size_t row = 0; row < height; ++row) EXPECT_TRUE(writer.put_pixels(pixels.data() + row * width, width));
    EXPECT_TRUE(writer.finish());
    // Finish must reach the sink exactly once per finished GIF.
    EXPECT_EQ(sink.finishes, 1);
    return sink.data;
}

// A fixed seed makes every case repeatable; each value is taken modulo `colours`, so it is always
// a valid index.
Bytes noise(std::size_t count, unsigned colours, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pixels(count);
    for (auto& p : pixels) p = static_cast<uint8_t>(random() % colours);
    return pixels;
}

// The image data's codes read the way a decoder reads them: the number of
// data codes between each clear code and the next one or the end code.
struct CodeRuns {
    bool ok = false;
    std::vector<std::size_t> runs;
};

// The sub-blocks are first joined into one bit string, stopping at the zero-length block, and
// codes are then read with the growing width a decoder uses; `ok` stays false if the bits run out
// or the first code is not a clear.
CodeRuns code_runs(const Bytes& gif, std::size_t data_start) {
    CodeRuns result;
    const unsigned min_code_size = gif[data_start];
    Bytes data;
    std::size_t at = data_start + 1;
    while (at < gif.size() && gif[at] != 0) {
        data.insert(data.end(), gif.begin() + static_cast<long>(at) + 1,
                    gif.begin() + static_cast<long>(at) + 1 + gif[at]);
        at += 1 + gif[at];
    }
    // With minimum code size 8: clear 256, end 257, first free code 258, first width 9 bits.
    const unsigned clear = 1u << min_code_size, end = clear + 1;
    unsigned width = min_code_size + 1, running = clear + 2;
    std::size_t bit = 0;
    bool first = true;
    for (;;) {
        if (bit + width > data.size() * 8) return result;
        unsigned code = 0;
        // Bits are taken least significant first within each byte, the order in which GIF packs
        // its codes.
        for (unsigned i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
        if (code == clear) {
            // The first clear opens nothing; each later clear adds a zero count that the following
            // data codes increment.
            if (!first) result.runs.push_back(0);
            first = false;
            width = min_code_size + 1;
            running = clear + 2;
            continue;
        }
        // Any data code before the first clear leaves `ok` false.
        if (first) return result;  // no clear code first
        if (code == end) {
            result.ok = true;
            return result;
        }
        if (result.runs.empty()) result.runs.push_back(0);
        ++result.runs.back();
        // Width 9 with running at 512: the next data code makes running 513, above 512, so width
        // becomes 10; width stops at 12 and running stops counting at 4097.
        if (running < 4097 && ++running > (1u << width) && width < 12) ++width;
    }
}

TEST(GifWriter, PicturesReadBackThroughGiflibAndTheDecoder) {
    struct Case {
        uint16_t width, height;
        unsigned colours;
        Bytes pixels;
    };
    // Cases cover a single pixel, odd sizes, many full tables, long runs of one colour and a
    // smooth gradient.
    const Case cases[] = {
        {1, 1, 2, {1}},
        {7, 3, 3, noise(21, 3, 1)},
        {64, 48, 16, noise(64 * 48, 16, 2)},
        {320, 200, 256, noise(64000, 256, 3)},  // many full tables
        {1000, 700, 5, Bytes(700000, 4)},       // long strings of one colour
        {333, 251, 256, gif_fixtures::gradient_pixels(333, 251, 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.colours) +
                     " colours");
        const Bytes palette = gif_fixtures::random_palette(c.colours, 9);
        const Bytes gif = write_gif(c.width, c.height, palette, c.pixels);

        const auto reference = gif_fixtures::decode_with_giflib(gif);
        ASSERT_TRUE(reference.ok) << reference.error;
        ASSERT_EQ(reference.images.size(), 1u);
        const auto& image = reference.images[0];
        EXPECT_EQ(image.left, 0);
        EXPECT_EQ(image.top, 0);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_FALSE(image.interlace);
        EXPECT_FALSE(image.local_table);
        // Indices must match exactly: writing loses nothing.
        EXPECT_TRUE(image.pixels == c.pixels);

        gifdecode::MemorySource source(gif);
        gifdecode::MemorySink raw;
        // Only the decoder core's result is checked here; its output bytes are not compared.
        EXPECT_EQ(gifdecode::decode_gif(source, raw), gifdecode::DecodeEnd::converted);
    }
}

TEST(GifWriter, LayoutHasThePaddedTableAndTheSmallestCodeSize) {
    const struct {
        unsigned colours, bits, min_code_size;
    } cases[] = {{1, 1, 2},  {2, 1, 2},   {3, 2, 2},   {4, 2, 2},  {5, 3, 3},
                 {17, 5, 5}, {128, 7, 7}, {129, 8, 8}, {256, 8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours");
        // Table bits are the fewest that hold the colours, at least 1: 5 colours need 3 bits, an
        // 8-entry table.
        EXPECT_EQ(jpegconv::table_bits(c.colours), c.bits);
        // A two-colour palette is made and cut to one entry for the one-colour case.
        const Bytes palette = gif_fixtures::random_palette(c.colours == 1 ? 2 : c.colours, 4);
        const Bytes given(palette.begin(), palette.begin() + 3 * c.colours);
        const Bytes gif = write_gif(300, 2, given, noise(600, c.colours, 5));

        // Header 13 bytes, the padded table 3 << bits, the descriptor 10 bytes and the code size
        // byte must all be present.
        ASSERT_GT(gif.size(), 13u + (3u << c.bits) + 11u);
        EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
        EXPECT_EQ(gif[6] | gif[7] << 8, 300);
        EXPECT_EQ(gif[8] | gif[9] << 8, 2);
        // Global table flag, then colour resolution and table size both as bits minus one: 5 bits
        // gives 0x80 | 0x40 | 0x04 = 0xC4.
        EXPECT_EQ(gif[10], 0x80 | (c.bits - 1) << 4 | (c.bits - 1));
        EXPECT_EQ(gif[11], 0);
        EXPECT_EQ(gif[12], 0);
        const std::size_t table_end = 13 + (3u << c.bits);
        EXPECT_TRUE(std::equal(given.begin(), given.end(), gif.begin() + 13));
        EXPECT_TRUE(std::all_of(gif.begin() + 13 + static_cast<long>(given.size()),
                                gif.begin() + static_cast<long>(table_end), [](uint8_t b) { return b == 0; }))
            << "padding is black";
        // Separator, left 0, top 0, width 300 as 44, 1 (little-endian, 256 + 44), height 2, then
        // flags 0: no local table, not interlaced.
        const Bytes descriptor = {',', 0, 0, 0, 0, 44, 1, 2, 0, 0};
        EXPECT_TRUE(std::equal(descriptor.begin(), descriptor.end(), gif.begin() + static_cast<long>(table_end)));
        // The minimum code size is never below 2, so one or two colours still get 2.
        EXPECT_EQ(gif[table_end + 10], c.min_code_size);
        EXPECT_EQ(gif.back(), ';');
        EXPECT_EQ(gif[gif.size() - 2], 0) << "zero-length block before the trailer";
    }
}

TEST(GifWriter, DataComeInFullSubBlocksAndClearOnlyWhenTheTableIsFull) {
    const Bytes palette = gif_fixtures::random_palette(256, 6);
    const Bytes gif = write_gif(320, 200, palette, noise(64000, 256, 8));
    // 13 header bytes, a 256-entry table of 768 bytes and the 10-byte descriptor; the code size
    // byte sits at data_start.
    const std::size_t data_start = 13 + 768 + 10;
    // Every sub-block but the last holds 255 bytes.
    std::size_t at = data_start + 1, blocks = 0;
    while (gif[at] != 0) {
        // A block is checked only if another block follows it, so only the last one may be short.
        if (gif[at + gif[at] + 1] != 0) {
            EXPECT_EQ(gif[at], 255) << "block " << blocks;
        }
        at += 1 + gif[at];
        ++blocks;
    }
    // The terminator and the trailer must be the last two bytes.
    EXPECT_EQ(at, gif.size() - 2);
    EXPECT_GT(blocks, 100u);

    const CodeRuns runs = code_runs(gif, data_start);
    ASSERT_TRUE(runs.ok) << "the data must start with a clear code and end with the end code";
    ASSERT_GT(runs.runs.size(), 2u);
    // Codes 258 to 4,095 are defined one a data code, then one more code is
    // sent before the clear: 3,839 data codes for each full table.
    for (std::size_t i = 0; i + 1 < runs.runs.size(); ++i) EXPECT_EQ(runs.runs[i], 3839u) << "table " << i;
    // The last table may stop part-way.
    EXPECT_LE(runs.runs.back(), 3839u);
}

// Compares what the decoder core writes with the expected raw picture file
// as it comes, without keeping it.
class CheckingSink final : public gifdecode::RawSink {
public:
    // Keeps a reference to the expected pixels, which must outlive the sink; only a running
    // position and a difference count are stored.
    explicit CheckingSink(const Bytes& pixels) : pixels_(pixels) {}
    bool write(const uint8_t* bytes, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i, ++at_) {
            // The first header_size bytes are skipped; every later byte that differs or lies past
            // the expected pixels adds one difference.
            if (at_ >= header_size && (at_ - header_size >= pixels_.size() || bytes[i] != pixels_[at_ - header_size]))
                ++differences;
        }
        return true;
    }
    std::size_t pixel_count() const { return at_ - header_size; }
    std::size_t differences = 0;

private:
    static constexpr std::size_t header_size = 784;
    const Bytes& pixels_;
    std::size_t at_ = 0;
};

// 5000 by 6000 noise is 30,000,000 pixels, enough for thousands of full tables.
TEST(GifWriter, MoreThan4095TablesStayCorrect) {
    // The string table starts a new generation at each clear code and is
    // wiped after 4,095 of them; noise fills a table every few thousand pixels.
    const uint16_t width = 5000, height = 6000;
    const Bytes palette = gif_fixtures::random_palette(256, 3);
    const Bytes pixels = noise(std::size_t{width} * height, 256, 11);
    const Bytes gif = write_gif(width, height, palette, pixels);
    const CodeRuns runs = code_runs(gif, 13 + 768 + 10);
    ASSERT_TRUE(runs.ok);
    // More than 4,200 runs means more than 4,095 clear codes, past the point where the string
    // table is wiped.
    EXPECT_GT(runs.runs.size(), 4200u);

    gifdecode::MemorySource source(gif);
    CheckingSink sink(pixels);
    EXPECT_EQ(gifdecode::decode_gif(source, sink), gifdecode::DecodeEnd::converted);
    // The decoder must deliver every pixel, no more and no fewer, before the differences say
    // anything.
    EXPECT_EQ(sink.pixel_count(), pixels.size());
    EXPECT_EQ(sink.differences, 0u);
}

TEST(GifWriter, AFailingSinkStopsEveryCall) {
    MemorySink sink(100);
    jpegconv::GifWriter writer(sink);
    const Bytes palette = gif_fixtures::random_palette(256, 2);
    // The header and padded table together are far more than the sink's 100 bytes, yet start
    // succeeds because nothing has been sent.
    EXPECT_TRUE(writer.start(320, 200, palette.data(), 256));  // still buffered
    const Bytes pixels = noise(64000, 256, 4);
    // The first flush is larger than the sink's capacity and is refused whole, so put_pixels
    // fails.
    EXPECT_FALSE(writer.put_pixels(pixels.data(), pixels.size()));
    // After a refused write, finish fails too without calling the sink's finish.
    EXPECT_FALSE(writer.finish());
    // Since the sink refuses a write whole, no part of the GIF reaches it.
    EXPECT_TRUE(sink.data.empty());
    EXPECT_EQ(sink.finishes, 0);
}

}  // namespace
