// Writes the project's sample picture as a GIF:
//   moxlar-sample-gif FILE.GIF [WIDTH HEIGHT]     (default 320 x 200)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "picture/sample/sample_gif.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s FILE.GIF [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    long width = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 320;
    long height = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 200;
    if (width < 1 || width > 65535 || height < 1 || height > 65535) {
        std::fprintf(stderr, "width and height must be 1 to 65535\n");
        return 2;
    }
    auto picture = sample::landscape(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    std::string error;
    if (!sample::write_gif(picture, argv[1], error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
