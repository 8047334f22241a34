// Numbers in messages, written as the converter writes them: a comma every
// three digits.
#pragma once

#include "formats/grouped_number.h"

namespace unpack {

using formats::grouped;

}  // namespace unpack
