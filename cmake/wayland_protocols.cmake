# Finds what the Wayland backend needs: the client library and xkbcommon through
# pkg-config, wayland-scanner, and each protocol definition from the packages that ship
# it (none is kept in this repository):
#   wayland-protocols (pkg-config's pkgdatadir)  xdg-shell, xdg-decoration, viewporter,
#                                                fractional-scale, ext-idle-notify
#   plasma-wayland-protocols                     org_kde_kwin_idle (idle.xml), and for the
#                                                tests org_kde_kwin_fake_input (fake-input.xml)
#   librust-wayland-protocols-dev, unpacked      wlr-layer-shell, wlr-virtual-pointer
#     into build/protocols by scripts/protocols (or name the files in the cache
#     variables BRIMBLET_LAYER_SHELL_XML and BRIMBLET_VIRTUAL_POINTER_XML)
# Sets BRIMBLET_WAYLAND_FOUND and, when found, defines brimblet_wayland_protocols(TARGET
# [SERVER] NAME...), which generates the named protocols' client code into a static library
# TARGET; with SERVER, their server code (for the test compositor, tests/wayland), which
# needs wayland-server (BRIMBLET_WAYLAND_SERVER_FOUND, from libwayland-dev as the client).
set(BRIMBLET_WAYLAND_FOUND OFF)
set(wayland_missing "")

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(BRIMBLET_WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
  pkg_check_modules(BRIMBLET_WAYLAND_SERVER QUIET IMPORTED_TARGET wayland-server)
  pkg_check_modules(BRIMBLET_XKBCOMMON QUIET IMPORTED_TARGET xkbcommon)
  pkg_get_variable(wayland_protocols_dir wayland-protocols pkgdatadir)
  if(NOT BRIMBLET_WAYLAND_CLIENT_FOUND)
    list(APPEND wayland_missing "wayland-client (libwayland-dev)")
  endif()
  if(NOT BRIMBLET_XKBCOMMON_FOUND)
    list(APPEND wayland_missing "xkbcommon (libxkbcommon-dev)")
  endif()
  if(NOT wayland_protocols_dir)
    list(APPEND wayland_missing "wayland-protocols")
  endif()
else()
  list(APPEND wayland_missing "pkg-config")
endif()

find_program(BRIMBLET_WAYLAND_SCANNER wayland-scanner)
if(NOT BRIMBLET_WAYLAND_SCANNER)
  list(APPEND wayland_missing "wayland-scanner (libwayland-bin)")
endif()

find_package(PlasmaWaylandProtocols QUIET)
file(GLOB_RECURSE wlr_unpacked LIST_DIRECTORIES false "${PROJECT_SOURCE_DIR}/build/protocols/*/wlr-layer-shell-unstable-v1.xml")
set(wlr_hint "")
if(wlr_unpacked)
  list(GET wlr_unpacked 0 wlr_first)
  get_filename_component(wlr_hint "${wlr_first}" DIRECTORY)
endif()

# NAME|FILE|the folders to look in|the package to install
set(wayland_protocol_table
  "xdg-shell|xdg-shell.xml|${wayland_protocols_dir}/stable/xdg-shell|wayland-protocols"
  "xdg-decoration|xdg-decoration-unstable-v1.xml|${wayland_protocols_dir}/unstable/xdg-decoration|wayland-protocols"
  "viewporter|viewporter.xml|${wayland_protocols_dir}/stable/viewporter|wayland-protocols"
  "fractional-scale|fractional-scale-v1.xml|${wayland_protocols_dir}/staging/fractional-scale|wayland-protocols 1.31 or later"
  "ext-idle-notify|ext-idle-notify-v1.xml|${wayland_protocols_dir}/staging/ext-idle-notify|wayland-protocols 1.27 or later"
  "kde-idle|idle.xml|${PLASMA_WAYLAND_PROTOCOLS_DIR},/usr/share/plasma-wayland-protocols|plasma-wayland-protocols"
  "fake-input|fake-input.xml|${PLASMA_WAYLAND_PROTOCOLS_DIR},/usr/share/plasma-wayland-protocols|plasma-wayland-protocols"
  "layer-shell|wlr-layer-shell-unstable-v1.xml|${wlr_hint}|run scripts/protocols, which unpacks librust-wayland-protocols-dev into build/protocols"
  "virtual-pointer|wlr-virtual-pointer-unstable-v1.xml|${wlr_hint}|run scripts/protocols, which unpacks librust-wayland-protocols-dev into build/protocols"
)
set(BRIMBLET_LAYER_SHELL_XML "" CACHE FILEPATH "wlr-layer-shell-unstable-v1.xml, when it is not under build/protocols")
set(BRIMBLET_VIRTUAL_POINTER_XML "" CACHE FILEPATH "wlr-virtual-pointer-unstable-v1.xml, when it is not under build/protocols")
foreach(row IN LISTS wayland_protocol_table)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 folders)
  list(GET fields 3 package)
  string(REPLACE "," ";" folders "${folders}")
  unset(found)
  if(name STREQUAL "layer-shell" AND BRIMBLET_LAYER_SHELL_XML)
    set(found "${BRIMBLET_LAYER_SHELL_XML}")
  elseif(name STREQUAL "virtual-pointer" AND BRIMBLET_VIRTUAL_POINTER_XML)
    set(found "${BRIMBLET_VIRTUAL_POINTER_XML}")
  else()
    foreach(folder IN LISTS folders)
      if(folder AND EXISTS "${folder}/${file}")
        set(found "${folder}/${file}")
        break()
      endif()
    endforeach()
  endif()
  if(found AND EXISTS "${found}")
    set(wayland_protocol_xml_${name} "${found}")
  else()
    list(APPEND wayland_missing "${file} (${package})")
  endif()
endforeach()

if(wayland_missing)
  string(REPLACE ";" "\n    " wayland_missing_text "${wayland_missing}")
  message(WARNING "The Wayland backend is left out; brimblet is built for X11 only. Missing:\n    ${wayland_missing_text}")
  return()
endif()
set(BRIMBLET_WAYLAND_FOUND ON)
message(STATUS "Wayland backend: on (protocol definitions from ${wayland_protocols_dir}, ${wayland_protocol_xml_kde-idle}, ${wlr_hint})")

function(brimblet_wayland_protocols target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SERVER" "" "")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/protocols")
  file(MAKE_DIRECTORY "${generated}")
  # The interface descriptions (private-code) are the same for both sides, under the same
  # names: a program linking a client and a server library of one protocol takes the
  # first archive's, and never both.
  if(arg_SERVER)
    set(side server)
    set(library PkgConfig::BRIMBLET_WAYLAND_SERVER)
  else()
    set(side client)
    set(library PkgConfig::BRIMBLET_WAYLAND_CLIENT)
  endif()
  set(sources "")
  foreach(name IN LISTS arg_UNPARSED_ARGUMENTS)
    set(xml "${wayland_protocol_xml_${name}}")
    if(arg_SERVER)
      set(code "${generated}/${name}-server.c")
    else()
      set(code "${generated}/${name}.c")
    endif()
    add_custom_command(
      OUTPUT "${generated}/${name}-${side}.h" "${code}"
      COMMAND "${BRIMBLET_WAYLAND_SCANNER}" ${side}-header "${xml}" "${generated}/${name}-${side}.h"
      COMMAND "${BRIMBLET_WAYLAND_SCANNER}" private-code "${xml}" "${code}"
      DEPENDS "${xml}"
      COMMENT "wayland-scanner: ${name} (${side})")
    list(APPEND sources "${code}" "${generated}/${name}-${side}.h")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${generated}")
  target_link_libraries(${target} PUBLIC ${library})
endfunction()
