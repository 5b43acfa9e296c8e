# libseccomp from Debian's libseccomp-dev (libseccomp-dev:arm64 for the ARM64
# cross build), as the imported target avf::seccomp.
#
# The library is looked for in the target's multiarch folder. Its header is
# the same for every architecture and lives in /usr/include, which a cross
# compiler does not search (and must not: the host's C library is there), so
# a cross build takes a copy of the two header files alone.
if(TARGET avf::seccomp)
  return()
endif()
set(avf_seccomp_hints)
if(CMAKE_LIBRARY_ARCHITECTURE)
  list(APPEND avf_seccomp_hints /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
find_library(AVF_SECCOMP_LIBRARY NAMES seccomp HINTS ${avf_seccomp_hints} NO_CMAKE_FIND_ROOT_PATH)
find_path(AVF_SECCOMP_INCLUDE_DIR seccomp.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT AVF_SECCOMP_LIBRARY OR NOT AVF_SECCOMP_INCLUDE_DIR)
  message(FATAL_ERROR "libseccomp not found: install libseccomp-dev "
                      "(libseccomp-dev:arm64 for the ARM64 build; tools/setup-linux.sh, tools/setup-arm64.sh)")
endif()
set(avf_seccomp_include ${AVF_SECCOMP_INCLUDE_DIR})
if(CMAKE_CROSSCOMPILING)
  set(avf_seccomp_include ${CMAKE_BINARY_DIR}/seccomp-include)
  file(COPY ${AVF_SECCOMP_INCLUDE_DIR}/seccomp.h ${AVF_SECCOMP_INCLUDE_DIR}/seccomp-syscalls.h
       DESTINATION ${avf_seccomp_include})
endif()
add_library(avf::seccomp UNKNOWN IMPORTED)
set_target_properties(avf::seccomp PROPERTIES
  IMPORTED_LOCATION ${AVF_SECCOMP_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${avf_seccomp_include})
