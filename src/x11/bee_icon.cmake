# Turns the bee icon's text art (res/bee_icon.txt: 32 rows of 32 characters, one a pixel,
# lines starting with # are comments) into a C++ header of ARGB pixels for _NET_WM_ICON.
# Run at build time: cmake -DPICTURE=res/bee_icon.txt -DOUT=bee_icon_argb.h -P bee_icon.cmake
file(STRINGS "${PICTURE}" lines)
# The 16 standard colours that the art uses, as 0xAARRGGBB; '.' is transparent.
set(colour_k 0xFF000000)
set(colour_r 0xFFFF0000)
set(colour_o 0xFF808000)
set(colour_g 0xFF808080)
set(colour_s 0xFFC0C0C0)
set(colour_y 0xFFFFFF00)
set(colour_c 0xFF00FFFF)
set(colour_w 0xFFFFFFFF)
set(colour_. 0x00000000)

set(rows 0)
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    continue()
  endif()
  string(LENGTH "${line}" width)
  if(NOT width EQUAL 32)
    message(FATAL_ERROR "${PICTURE}: row ${rows} is ${width} wide, not 32")
  endif()
  set(row "   ")
  foreach(x RANGE 31)
    string(SUBSTRING "${line}" ${x} 1 pixel)
    if(NOT DEFINED colour_${pixel})
      message(FATAL_ERROR "${PICTURE}: row ${rows} has the unknown colour '${pixel}'")
    endif()
    string(APPEND row " ${colour_${pixel}},")
  endforeach()
  string(APPEND body "${row}\n")
  math(EXPR rows "${rows} + 1")
endforeach()
if(NOT rows EQUAL 32)
  message(FATAL_ERROR "${PICTURE}: ${rows} rows, not 32")
endif()

file(WRITE "${OUT}" "// Made at build time from res/bee_icon.txt by src/x11/bee_icon.cmake.
#pragma once

#include <cstdint>

constexpr int kBeeIconSize = 32;
// Row by row from the top, each pixel 0xAARRGGBB.
constexpr uint32_t kBeeIconArgb[kBeeIconSize * kBeeIconSize] = {
${body}};
")
