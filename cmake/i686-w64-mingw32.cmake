# Cross build for 32-bit Windows with mingw-w64. The -posix variant of the compiler is
# the one whose C++ runtime has std::mutex, which GoogleTest needs; every program links
# its runtimes statically, so nothing of that variant shows up among the imports.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BRIMBLET_CROSS_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${BRIMBLET_CROSS_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIMBLET_CROSS_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BRIMBLET_CROSS_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BRIMBLET_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The module's code (the core, the backend, the entry) is built small, since the module
# with its resources must stay within 32 KiB: size before speed, a section per function
# and per datum so that the link drops what nothing uses, and no unwind tables, which
# nothing reads here (no C++ exceptions; the fault guard works on the system's handler
# chain). src/win32/CMakeLists.txt applies them.
set(BRIMBLET_MODULE_COMPILE_OPTIONS -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-ident)
# Tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
