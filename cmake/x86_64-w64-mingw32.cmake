# Cross build for 64-bit Windows with mingw-w64 (see mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BRIMBLET_CROSS_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# The module's code is built small as on i686, but keeps its unwind tables: on x86-64 the
# system finds the fault guard's handler through them. src/win32/CMakeLists.txt applies them.
set(BRIMBLET_MODULE_COMPILE_OPTIONS -Os -ffunction-sections -fdata-sections -fno-ident)
