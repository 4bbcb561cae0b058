# Shared compile settings and helpers for every Vesk target.

add_library(vesk_options INTERFACE)
target_compile_options(vesk_options INTERFACE
  -Wall -Wextra -ffp-contract=off -fno-fast-math
  $<$<BOOL:${VESK_WERROR}>:-Werror>)
target_include_directories(vesk_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(VESK_MEMORY_TRACKER)
  target_compile_definitions(vesk_options INTERFACE VESK_MEMORY_TRACKER=1)
else()
  target_compile_definitions(vesk_options INTERFACE VESK_MEMORY_TRACKER=0)
endif()

if(VESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VESK_TSAN)
  # Fences are not modelled by the sanitizer (it says so for every one); the tests do not rely on them.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

if(VESK_SANITIZE OR VESK_TSAN OR VESK_FUZZ)
  # The checking builds link their executables at fixed addresses: a position-independent test
  # binary carries a relocation for every pointer the sanitizers' tables hold, a quarter of its size.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
endif()

# Fuzz seeds are written by the unit tests into this folder, one sub-folder per fuzz target.
set(VESK_FUZZ_SEED_DIR ${PROJECT_BINARY_DIR}/fuzz-seeds)

# vesk_add_tests(<target> [SUPPORT] [TIMEOUT seconds] [LIBS ...] [DIRS ...])
# Builds every tests/*.cpp of the calling directory (and of each extra DIRS entry) into one
# GoogleTest executable named <target>_tests and registers its cases with CTest. SUPPORT links
# the shared engine test fixtures of tests/support (which need the engine core); TIMEOUT bounds each
# case (300 s by default).
function(vesk_add_tests target)
  if(NOT VESK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SUPPORT" "TIMEOUT" "LIBS;DIRS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d IN LISTS ARG_DIRS)
    list(APPEND dirs ${d})
  endforeach()
  set(srcs)
  foreach(d IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS ${d}/tests/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target}_tests ${srcs})
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_LIBS} vesk_options GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(ARG_SUPPORT AND TARGET vesk_test_support)
    target_link_libraries(${target}_tests PRIVATE vesk_test_support)
  endif()
  target_compile_definitions(${target}_tests PRIVATE
    VESK_FUZZ_SEED_DIR="${VESK_FUZZ_SEED_DIR}"
    VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VESK_TEST_TMP_DIR="${PROJECT_BINARY_DIR}/test-tmp")
  gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "VESK_HEADLESS=1")
endfunction()

# vesk_link_proof(<name> WHOLE <library>... LIBS <library>...): a program (built with the tests)
# that takes in every object of the WHOLE libraries and links them with the LIBS alone, the
# libraries beneath them: an object that calls into a library above them leaves its symbol
# undefined and fails the build.
function(vesk_link_proof name)
  if(NOT VESK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "WHOLE;LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/AI/tests/link/LowerLibrariesLink.cpp)
  add_dependencies(${name} ${ARG_WHOLE})
  set(archives)
  foreach(lib IN LISTS ARG_WHOLE)
    list(APPEND archives $<TARGET_FILE:${lib}>)
  endforeach()
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive ${ARG_LIBS} vesk_options)
endfunction()

# vesk_glob_sources(<var> <dir>...): the .cpp and .c files directly in each directory.
function(vesk_glob_sources var)
  set(out)
  foreach(d IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND out ${found})
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

if(VESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VESK_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  # Every finding is fatal, as in the sanitizer build of the tests.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vesk_add_fuzzer(<name> <source> LIBS ...): a libFuzzer executable fuzz_<name>.
function(vesk_add_fuzzer name src)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${src})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} vesk_options)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZERS fuzz_${name})
endfunction()
