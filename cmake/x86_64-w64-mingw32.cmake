# Cross build for 64-bit Windows with mingw-w64 (see mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BRIMBLET_CROSS_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
