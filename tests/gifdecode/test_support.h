// Temporary folders and child processes for the decoder program's tests.
#pragma once

#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace gifdecode_tests {

using moxlar_test::ProgramRun;
using moxlar_test::run_program;
using moxlar_test::TempFolder;

}  // namespace gifdecode_tests
