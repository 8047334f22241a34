#include "tests/support/mlt_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace moxlar_test {

std::vector<uint8_t> below_clip_line(const std::vector<uint8_t>& mlt, ClipLine clip) {
    const std::string line = "REMOVE THIS LINE AND EVERYTHING ABOVE IT .......\r\n";
    auto at = std::search(mlt.begin(), mlt.end(), line.begin(), line.end());
    if (at == mlt.end()) {
        EXPECT_NE(clip, ClipLine::required) << "no clip line";
        return mlt;
    }
    // cppcheck-suppress derefInvalidIteratorRedundantCheck ; not the end: that case returned above
    return {at + static_cast<std::ptrdiff_t>(line.size()), mlt.end()};
}

}  // namespace moxlar_test
