# Cross build for i686 Windows with Debian's mingw-w64 compilers. The posix
# thread model is the one with std::mutex and std::thread (GoogleTest needs
# them). Test programs run under Wine through tools/windows/wine-run, with a
# Wine prefix in the build folder unless $AVF_WINEPREFIX names another.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(AVF_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${AVF_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AVF_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${AVF_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${AVF_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../../tools/windows/wine-run --prefix ${CMAKE_BINARY_DIR}/wineprefix)
