// The web page's build carries no picture converter program (libwebp,
// libheif and libtiff are not built for the browser): an empty one, which
// picture intake refuses by name.
#include "intake/carried_programs.h"

namespace imgconv {
const unsigned char program_image[] = {0};
const std::size_t program_image_size = 0;
}  // namespace imgconv
