// What the POSIX layer's files share with its other parts (files_posix.cpp).
#pragma once

#include "dos/dos.h"

namespace dos {

// The DOS error code of a host errno: 2 not found, 3 path not found, 4 too
// many open files, 6 invalid handle, 8 no memory, 1 invalid function, any
// other 5 access denied.
Error error_from_errno(int code);

}  // namespace dos
