# Build-time check of the assembled bootstrap block; fails the build when the
# layout that the MLT writer and the DOS loader rely on is broken.
# Usage: cmake -DINPUT=bootstrap.bin -DSTAMP=file -P check_block.cmake
set(lines 7)
set(chars 64)
math(EXPR expected "${lines} * (${chars} + 2)")

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(NOT size EQUAL expected)
  message(FATAL_ERROR "${INPUT}: ${size} bytes, expected ${expected}")
endif()

# Byte at line (1-based) and column (0-based), as a number.
function(byte_at line column out)
  math(EXPR at "((${line} - 1) * (${chars} + 2) + ${column}) * 2")
  string(SUBSTRING "${hex}" ${at} 2 pair)
  math(EXPR value "0x${pair}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(expect line column value what)
  byte_at(${line} ${column} got)
  if(NOT got EQUAL ${value})
    message(FATAL_ERROR "${INPUT}: line ${line} column ${column} is ${got}, expected ${what}")
  endif()
endfunction()

foreach(line RANGE 1 ${lines})
  math(EXPR last "${chars} - 1")
  foreach(column RANGE 0 ${last})
    byte_at(${line} ${column} c)
    if(c LESS 33 OR c GREATER 126)
      message(FATAL_ERROR "${INPUT}: line ${line} column ${column} holds ${c}, not a printable character")
    endif()
  endforeach()
  expect(${line} ${chars} 13 "CR")
  math(EXPR lf "${chars} + 1")
  expect(${line} ${lf} 10 "LF")
endforeach()

# Bootstrap name field: '<' at column 46 of line 2, then 13 '>' fillers.
expect(2 46 60 "'<'")
foreach(column RANGE 47 59)
  expect(2 ${column} 62 "'>' filler of the name field")
endforeach()

# Check field: line 7 columns 57-58, a character pair of the alphabet.
foreach(column RANGE 57 58)
  byte_at(7 ${column} c)
  if(c LESS 33 OR c GREATER 123)
    message(FATAL_ERROR "${INPUT}: check field column ${column} holds ${c}, not a character of the encoding")
  endif()
endforeach()

# Size field: line 7 columns 59-62 upper-case hex digits, '<' at column 63.
foreach(column RANGE 59 62)
  byte_at(7 ${column} c)
  if(NOT ((c GREATER_EQUAL 48 AND c LESS_EQUAL 57) OR (c GREATER_EQUAL 65 AND c LESS_EQUAL 70)))
    message(FATAL_ERROR "${INPUT}: size field column ${column} holds ${c}, not a hex digit")
  endif()
endforeach()
expect(7 63 60 "'<'")

# DOS would load a file that starts with "MZ" or "ZM" as an EXE.
string(SUBSTRING "${hex}" 0 4 first)
string(TOLOWER "${first}" first)
if(first STREQUAL "4d5a" OR first STREQUAL "5a4d")
  message(FATAL_ERROR "${INPUT}: starts with an EXE signature")
endif()

file(WRITE ${STAMP} "checked\n")
