# Cross build for 32-bit Windows with mingw-w64 (see mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BRIMBLET_CROSS_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# The module's code (the core, the backend, the entry) is built small, since the module
# with its resources must stay within 32 KiB: size before speed, a section per function
# and per datum so that the link drops what nothing uses, and no unwind tables, which
# nothing reads here (no C++ exceptions; the fault guard works on the system's handler
# chain). src/win32/CMakeLists.txt applies them.
set(BRIMBLET_MODULE_COMPILE_OPTIONS -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-ident)
