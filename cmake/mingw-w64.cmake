# Cross build for Windows with mingw-w64, for the processor the including toolchain file
# names in CMAKE_SYSTEM_PROCESSOR and BRIMBLET_CROSS_PREFIX. The -posix variant of the
# compiler is the one whose C++ runtime has std::mutex, which GoogleTest needs; every
# program links its runtimes statically, so nothing of that variant shows up among the
# imports.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${BRIMBLET_CROSS_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIMBLET_CROSS_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BRIMBLET_CROSS_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BRIMBLET_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run under Wine, whose loader starts 32-bit and 64-bit programs alike.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
