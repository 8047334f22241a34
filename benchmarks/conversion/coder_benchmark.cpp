// The picture program's own share of a conversion: feed and coder over a
// framed picture held by the fake DOS, for the sample landscape and for
// 256-colour noise, with and without blending.
#include <benchmark/benchmark.h>

#include <random>

#include "run/run_state.h"
#include "dos/dos_fake.h"
#include "formats/raw_picture.h"
#include "picture/lzw_coder.h"
#include "picture/pixel_feed.h"
#include "picture/sample/sample_gif.h"

namespace {

// Times the picture program's own compression over a framed raw picture held in a fake DOS.
// framed_file builds the header block with each palette byte shifted down from 8-bit to 6-bit (255
// becomes 63) and appends the pixels. compress stores that file and copies its header into the
// run, then each pass opens the file, seeks past the header and runs a fresh PixelFeed through
// compress_picture.
std::vector<uint8_t> framed_file(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette8) {
    std::vector<uint8_t> file(raw_picture::header_block_size);
    for (std::size_t i = 0; i < 768; ++i) file[raw_picture::palette + i] = static_cast<uint8_t>(palette8[i] >> 2);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// The header is copied once, outside the loop, and only the handle and feed are remade per pass,
// so every pass reads the same pixels from their start. The stream length reported is the last
// pass's.
void compress(benchmark::State& state, const std::vector<uint8_t>& file, bool blend) {
    dos::FakeDos dos;
    dos.add_file(raw_picture::file_name, file);
    run::Run run(dos);
    run.buffer_a = dos.allocate(run::work_buffer_paragraphs);
    run.buffer_b = dos.allocate(run::work_buffer_paragraphs);
    std::copy(file.begin(), file.begin() + raw_picture::header_block_size, run.header_block());
    if (blend) run.settings.blend_flag = 1, run.settings.blend_tolerance = 3, run.settings.blend_period = 320;
    uint32_t length = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark library's loop
        auto handle = dos.open(raw_picture::file_name, dos::OpenMode::read).value;
        dos.seek(handle, raw_picture::header_block_size, dos::SeekFrom::start);
        run.picture.raw_handle = handle;
        picture::PixelFeed feed(run);
        length = picture::compress_picture(run, feed);
        dos.close(handle);
        dos.clear_console();
    }
    state.counters["stream_bytes"] = length;
    // Each pass codes 64,000 pixels, one 320 x 200 picture.
    state.SetItemsProcessed(state.iterations() * 64000);
}

void SampleLandscape(benchmark::State& state) {
    auto picture = sample::landscape(320, 200);
    compress(state, framed_file(picture.pixels, picture.palette), state.range(0) != 0);
}

void Noise256(benchmark::State& state) {
    // Seed 1 gives the same noise on every run; each palette byte is its own index modulo 256.
    std::mt19937 random(1);
    std::vector<uint8_t> pixels(64000), palette(768);
    for (auto& p : pixels) p = static_cast<uint8_t>(random());
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
    compress(state, framed_file(pixels, palette), state.range(0) != 0);
}

// state.range(0) is 0 for the run without blending and 1 for the run with it.
BENCHMARK(SampleLandscape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Noise256)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
