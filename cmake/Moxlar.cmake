# Build helpers shared by the subsystem folders.

# Our own code builds warning-clean; warnings stop the build only where
# MOXLAR_WERROR asks (scripts/test and CI), never because of a build type.
function(moxlar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${MOXLAR_WERROR}>:-Werror>)
endfunction()

# Gives a library its include root: a folder in the build tree that holds
# links to the library's own source folders only (FOLDERS; a library made
# of one file of a folder names that file's header). The root is public,
# so a library standing on it sees it too; one below or beside it never
# does, and an include of a folder above or beside it is not found. BELOW
# names the libraries it stands on.
function(moxlar_layer target)
  cmake_parse_arguments(L "" "" "FOLDERS;BELOW" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  foreach(folder ${L_FOLDERS})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
  if(L_BELOW)
    target_link_libraries(${target} ${scope} ${L_BELOW})
  endif()
endfunction()

# Turns a binary file into a C++ source that defines
#   namespace NAMESPACE { extern const unsigned char SYMBOL[]; extern const std::size_t SYMBOL_size; }
# and adds it to TARGET. DEPENDS names the target that makes INPUT.
function(moxlar_embed_binary)
  cmake_parse_arguments(E "" "TARGET;INPUT;SYMBOL;NAMESPACE;DEPENDS" "" ${ARGN})
  # Named by namespace and symbol: two programs may both call theirs program_image.
  set(name ${E_NAMESPACE}_${E_SYMBOL})
  set(out ${PROJECT_BINARY_DIR}/generated/embedded/${name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${E_INPUT} -DOUTPUT=${out}
            -DSYMBOL=${E_SYMBOL} -DNAMESPACE=${E_NAMESPACE}
            -P ${PROJECT_SOURCE_DIR}/cmake/bin2cpp.cmake
    DEPENDS ${E_INPUT} ${E_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/bin2cpp.cmake
    COMMENT "Embedding ${E_SYMBOL}")
  # The generated source must belong to a target of this folder.
  add_library(${name}_embedded OBJECT ${out})
  target_sources(${E_TARGET} PRIVATE $<TARGET_OBJECTS:${name}_embedded>)
endfunction()

# Assembles a flat binary with NASM, keeping a listing beside it.
function(moxlar_nasm_binary)
  cmake_parse_arguments(N "" "SOURCE;OUTPUT" "INCLUDES;DEPENDS" ${ARGN})
  set(flags)
  foreach(dir ${N_INCLUDES})
    list(APPEND flags -I${dir}/)
  endforeach()
  add_custom_command(
    OUTPUT ${N_OUTPUT}
    COMMAND ${NASM} -f bin -w+error ${flags} -l ${N_OUTPUT}.lst -o ${N_OUTPUT} ${N_SOURCE}
    DEPENDS ${N_SOURCE} ${N_DEPENDS}
    COMMENT "Assembling ${N_OUTPUT}")
endfunction()

# A program the converter carries and writes out to run it (the GIF decoder
# and the JPEG and PNG converter programs): the few C++ run-time pieces it
# uses are linked in rather than the whole shared C++ library mapped at
# start-up, and its file is embedded in the intake stage as
# NAMESPACE::program_image, with STRIPPED without symbols and debug sections.
# The programs are listed in the global property MOXLAR_CARRIED_PROGRAMS,
# from which the web page's build takes them.
function(moxlar_carried_program)
  cmake_parse_arguments(C "STRIPPED" "PROGRAM;NAMESPACE" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY MOXLAR_CARRIED_PROGRAMS ${C_PROGRAM})
  if(EMSCRIPTEN)
    # In the web build the carried program is the child's WebAssembly
    # module, which the page runs (web/CMakeLists.txt sets its form). It
    # ships inside the converter only: the page's worker knows it by the
    # name marked in it.
    set(module $<TARGET_FILE_DIR:${C_PROGRAM}>/${C_PROGRAM}.wasm)
    add_custom_command(TARGET ${C_PROGRAM} POST_BUILD
      COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/wasm_name_section.py ${module} ${C_PROGRAM}
      COMMENT "Marking ${C_PROGRAM}.wasm with its name")
    moxlar_embed_binary(TARGET moxlar_intake INPUT ${module}
                        SYMBOL program_image NAMESPACE ${C_NAMESPACE} DEPENDS ${C_PROGRAM})
    return()
  endif()
  if(NOT MOXLAR_FUZZ)
    target_link_options(${C_PROGRAM} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  set(carried $<TARGET_FILE:${C_PROGRAM}>)
  if(C_STRIPPED)
    set(carried ${CMAKE_CURRENT_BINARY_DIR}/${C_PROGRAM}.carried)
    add_custom_command(
      OUTPUT ${carried}
      COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${C_PROGRAM}> ${carried}
      DEPENDS ${C_PROGRAM}
      COMMENT "Stripping the carried ${C_PROGRAM}")
  endif()
  moxlar_embed_binary(TARGET moxlar_intake INPUT ${carried}
                      SYMBOL program_image NAMESPACE ${C_NAMESPACE} DEPENDS ${C_PROGRAM})
endfunction()
