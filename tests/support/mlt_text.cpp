#include "tests/support/mlt_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace moxlar_test {

std::vector<uint8_t> below_clip_line(const std::vector<uint8_t>& mlt, ClipLine clip) {
    const std::string line = "REMOVE THIS LINE AND EVERYTHING ABOVE IT .......";
    auto at = std::search(mlt.begin(), mlt.end(), line.begin(), line.end());
    if (at == mlt.end()) {
        EXPECT_NE(clip, ClipLine::required) << "no clip line";
        return mlt;
    }
    // The line ends as the text was saved: CR LF, LF or CR.
    // cppcheck-suppress derefInvalidIteratorRedundantCheck ; not the end: that case returned above
    auto below = at + static_cast<std::ptrdiff_t>(line.size());
    if (below != mlt.end() && *below == '\r') ++below;
    if (below != mlt.end() && *below == '\n') ++below;
    return {below, mlt.end()};
}

}  // namespace moxlar_test
