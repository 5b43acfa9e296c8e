# Cross build for x86_64 Windows with Debian's mingw-w64 compilers. The posix
# thread model is the one with std::mutex and std::thread (GoogleTest needs
# them). Test programs run under Wine through tools/windows/wine-run, with a
# Wine prefix in the build folder unless $AVF_WINEPREFIX names another.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
