# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, so std::thread and std::mutex are there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PICTALE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PICTALE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICTALE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PICTALE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PICTALE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing but system DLLs at run time: the GCC runtime, the C++ library
# and winpthread go into each executable. No link time in the header, so
# that the same sources link to the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# Tests and tools run the built executables under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
