# Helpers every library uses, so that adding a source, test or benchmark file
# needs no CMake edit: sources are globbed from src/, tests from test/ and
# benchmarks from bench/.

# Warnings, errors with WY_WERROR: for every target of the tree.
function(wy_warning_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${WY_WERROR}>:-Werror>)
endfunction()

# Warnings and engine code rules: no exceptions, no RTTI.
function(wy_engine_flags target)
  wy_warning_flags(${target})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()

# wy_pick_files(OUT RECURSE <ON|OFF> [globs...]): the files of a target, by
# globs relative to the library folder: the caller's SOURCES (WY_SOURCES) or
# else the given defaults, less the caller's EXCLUDE (WY_EXCLUDE). Lets one
# folder hold two targets, as a library and its Lua half.
function(wy_pick_files out recurse)
  set(globs ${WY_SOURCES})
  if(NOT globs)
    set(globs ${ARGN})
  endif()
  list(TRANSFORM globs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(skip ${WY_EXCLUDE})
  list(TRANSFORM skip PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(skipped)
  if(recurse)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
    if(skip)
      file(GLOB_RECURSE skipped CONFIGURE_DEPENDS ${skip})
    endif()
  else()
    file(GLOB files CONFIGURE_DEPENDS ${globs})
    if(skip)
      file(GLOB skipped CONFIGURE_DEPENDS ${skip})
    endif()
  endif()
  if(skipped)
    list(REMOVE_ITEM files ${skipped})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# wy_add_library(NAME DOMAIN <log domain> [OBJECT] [SOURCES globs...]
#                [EXCLUDE globs...] [DEPS targets...])
# Builds engine/<lib>/src/**.cpp into target NAME. Public headers live in
# include/<lib>/ (PUBLIC); src/<lib>/ holds sources and private headers and
# only the library itself, its tests, benchmarks and fuzz targets see it.
# SOURCES and EXCLUDE (globs relative to the library folder, over src/ and
# include/) split a folder between two targets: the sources built and the
# public headers each one's header check covers.
function(wy_add_library name)
  cmake_parse_arguments(WY "OBJECT" "DOMAIN" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  wy_pick_files(files ON src/*.cpp src/*.c include/*.h)
  set(srcs ${files})
  list(FILTER srcs EXCLUDE REGEX "\\.h$")
  set(headers ${files})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  if(WY_OBJECT)
    add_library(${name} OBJECT ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    message(FATAL_ERROR "${name}: public headers belong in ${CMAKE_CURRENT_SOURCE_DIR}/include/")
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE WY_LOG_DOMAIN="${WY_DOMAIN}")
  target_link_libraries(${name} PUBLIC ${WY_DEPS})
  wy_engine_flags(${name})
  wy_check_public_headers(${name} HEADERS ${headers})
endfunction()

# wy_check_public_headers(NAME [HEADERS headers...]): every public header of
# the library (those listed, else all of include/**/*.h) compiles alone. One
# generated unit per header holding only its #include, built against what
# the library's dependents see (never its src/), as the OBJECT target
# NAME_headers beside the tests.
function(wy_check_public_headers name)
  if(NOT WY_BUILD_TESTS)
    return()
  endif()
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/include)
  cmake_parse_arguments(WY "" "" "HEADERS" ${ARGN})
  set(headers ${WY_HEADERS})
  if(NOT "HEADERS" IN_LIST ARGN)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${root}/*.h)
  endif()
  set(units)
  foreach(path ${headers})
    file(RELATIVE_PATH header ${root} ${path})
    string(MAKE_C_IDENTIFIER ${header} stem)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include <${header}>\n")
    list(APPEND units ${unit})
  endforeach()
  if(NOT units)
    return()
  endif()
  add_library(${name}_headers OBJECT ${units})
  target_link_libraries(${name}_headers PRIVATE ${name})
  wy_engine_flags(${name}_headers)
endfunction()

# wy_add_tests(NAME DOMAIN <log domain> DEPS targets... [SOURCES globs...]
#              [EXCLUDE globs...] [PROPERTIES ctest properties...])
# One test program per library from test/*.cpp (SOURCES, less EXCLUDE, as
# wy_pick_files: a library's Lua half has its own), registered with ctest.
function(wy_add_tests name)
  if(NOT WY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(WY "" "DOMAIN" "DEPS;PROPERTIES;SOURCES;EXCLUDE" ${ARGN})
  wy_pick_files(srcs OFF test/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                             ${CMAKE_CURRENT_SOURCE_DIR}/test
                                             ${CMAKE_SOURCE_DIR}/engine/testing
                                             ${CMAKE_SOURCE_DIR}/engine/testing_script
                                             ${CMAKE_SOURCE_DIR}/engine/testing_gl)
  target_compile_definitions(${name} PRIVATE WY_LOG_DOMAIN="${WY_DOMAIN}"
    WY_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/test/data"
    WY_TEST_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  wy_warning_flags(${name})
  target_link_libraries(${name} PRIVATE ${WY_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "WY_TEST=1" ${WY_PROPERTIES})
endfunction()

# wy_add_bench(NAME DEPS targets... [SOURCES globs...] [EXCLUDE globs...]):
# Google Benchmark program from bench/*.cpp (picked as wy_pick_files).
function(wy_add_bench name)
  if(NOT WY_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(WY "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  wy_pick_files(srcs OFF bench/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/engine/testing)
  wy_warning_flags(${name})
  target_link_libraries(${name} PRIVATE ${WY_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# wy_add_fuzzers(DEPS targets... [SOURCES globs...] [EXCLUDE globs...]): one
# libFuzzer program per fuzz/*.cpp file (picked as wy_pick_files), built
# only in the fuzz build (scripts/fuzz, clang, WY_FUZZ=ON).
function(wy_add_fuzzers)
  if(NOT WY_FUZZ)
    return()
  endif()
  cmake_parse_arguments(WY "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  wy_pick_files(srcs OFF fuzz/*.cpp)
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(target fuzz_${stem})
    add_executable(${target} ${src})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE ${WY_DEPS})
    wy_warning_flags(${target})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  endforeach()
endfunction()
