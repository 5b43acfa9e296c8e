# Sanitizer builds. Injected into the top-level project by the configure
# presets "asan" and "tsan" (CMakePresets.json; tools/run-sanitizers uses
# them), which also choose the release's clang (Debian's `clang` package: 14 on
# Debian 12, 19 on Debian 13) for C and C++.
#
# Everything of the build gets the same instrumentation: the plugin module,
# the test double, GoogleTest, the test programs and the tools. The runtime
# is linked into the programs only, as clang does by default (ThreadSanitizer
# has no working shared runtime): the programs export its interface, and the
# plugin and the test double, modules that the tests load with dlopen, find
# it there. So these modules must be allowed undefined symbols, which the
# plugin's own link forbids (-z defs); the normal build still checks that.
# The system's libmediainfo is not instrumented: its own loads and stores
# are not checked, but its allocations and frees, its threads and locks go
# through the runtime's interceptors like everyone's.
set(AVF_SANITIZE "" CACHE STRING
    "Sanitizers for the whole build, as for -fsanitize= (address,undefined or thread)")
option(AVF_FUZZ "Coverage for libFuzzer in the whole build, and the libFuzzer targets" OFF)

if(AVF_SANITIZE STREQUAL "" AND NOT AVF_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "AVF_SANITIZE and AVF_FUZZ need clang (CMAKE_CXX_COMPILER=clang++)")
endif()

set(avf_sanitize_flags -fno-omit-frame-pointer -fno-optimize-sibling-calls)
if(NOT AVF_SANITIZE STREQUAL "")
  list(APPEND avf_sanitize_flags -fsanitize=${AVF_SANITIZE} -fno-sanitize-recover=all)
endif()
add_compile_options(${avf_sanitize_flags})
if(AVF_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

add_link_options(${avf_sanitize_flags})
# The modules are C++ and find the runtime in the program: a C program (the
# plain host) must carry the runtime's C++ part too, and the C++ library that
# part needs.
if(AVF_SANITIZE MATCHES "undefined")
  add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
endif()
# Appended to the end of every module link, after the target's own -z defs.
string(APPEND CMAKE_CXX_CREATE_SHARED_MODULE " -Wl,-z,undefs")

if(AVF_SANITIZE MATCHES "address")
  # The standard library's own checks: bounds of operator[] and friends, and
  # vector capacity annotated for AddressSanitizer (so every user of
  # std::vector must be built alike: GoogleTest too, below).
  add_compile_definitions(_GLIBCXX_ASSERTIONS _GLIBCXX_SANITIZE_VECTOR)
endif()

# GoogleTest from its sources, with the same flags, rather than the
# uninstrumented package.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
