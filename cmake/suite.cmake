# suite_library(NAME name [SOURCES ...] [DEPS ...] [PUBLIC_DEPS ...])
#   One library per folder; headers are included as "folder/file.h" from the
#   repository root.
function(suite_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

# suite_program(name SOURCES ... DEPS ...)
#   A program of the suite, built into bin/ of the build folder, where
#   `./dev run name` finds it.
function(suite_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# suite_tests(NAME name SOURCES ... [DEPS ...] [LABELS unit|ui|peer|threads])
#   One GoogleTest executable per folder, registered with CTest.
function(suite_tests name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The tests' own code is not optimised, whatever the build type (the code
  # under test is): it compiles in half the time. (With optimisation, GCC 12
  # also reports false array bounds in std::string once the standard headers
  # come from the precompiled header.)
  target_compile_options(${name} PRIVATE -O0)
  if(SUITE_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(TARGET suite_test_pch)
    # The test framework's headers are compiled once; Qt asks for -fPIC in
    # executables, so every test takes it to share that header.
    target_compile_options(${name} PRIVATE -fPIC)
    target_precompile_headers(${name} REUSE_FROM suite_test_pch)
  endif()
  target_compile_definitions(${name} PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  # One label per executable (test discovery cannot carry a list):
  # unit, ui, peer, or threads for those that also run under ThreadSanitizer.
  list(GET A_LABELS 0 label)
  if(label STREQUAL "threads")
    # The ThreadSanitizer run builds only these.
    add_dependencies(suite_threads_tests ${name})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label} TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
endfunction()

# suite_fuzzer(name [SOURCES ...] DEPS lib ...)
#   A libFuzzer target, built only with SUITE_FUZZ=ON (clang). Every target
#   lives in the top-level fuzz folder: its source is fuzz/<name>.cpp unless
#   SOURCES says otherwise, its seeds are in fuzz/corpus/<name>/ (small ones:
#   a short run must get through thousands of inputs), its large reproducers
#   in fuzz/regression/<name>/. `./dev fuzz` runs each reproducer once, then
#   each target briefly from its seeds.
function(suite_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT SUITE_FUZZ)
    return()
  endif()
  if(NOT A_SOURCES)
    set(A_SOURCES ${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  add_dependencies(suite_fuzzers ${name})
endfunction()
