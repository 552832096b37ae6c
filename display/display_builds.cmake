# The display builds, read from their list (display/display_builds.h), in its order (the
# shipped build first):
#   CORVANE_DISPLAY_MODULES          the driver modules (velisca;ormidan), which name the targets
#   CORVANE_DISPLAY_MAKERS           the makers, as users name the builds (epson;philips)
#   CORVANE_DISPLAY_<module>_KIND    the bench's name of the build (kEpson)
#   CORVANE_DISPLAY_<module>_MAKER   its maker (epson)
#   CORVANE_DISPLAY_<module>_IMAGE   its ARM image (corvane)
# and, for the bench's C++ code, two headers made from the list in the build tree:
# display/display_build_controllers.h includes every module's controller description, and
# display/display_build_costs.inc every build's host access-cost table.
set(CORVANE_DISPLAY_BUILD_LIST ${CMAKE_SOURCE_DIR}/display/display_builds.h)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CORVANE_DISPLAY_BUILD_LIST})
file(READ ${CORVANE_DISPLAY_BUILD_LIST} corvane_build_list)
string(REGEX MATCHALL "X\\([A-Za-z0-9_]+, *[a-z0-9_]+, *[a-z0-9_]+, *\"[^\"]+\"\\)"
  corvane_build_lines "${corvane_build_list}")
set(CORVANE_DISPLAY_MODULES)
set(CORVANE_DISPLAY_MAKERS)
set(corvane_controller_includes)
set(corvane_cost_includes)
foreach(line IN LISTS corvane_build_lines)
  if(NOT line MATCHES "X\\(([A-Za-z0-9_]+), *([a-z0-9_]+), *([a-z0-9_]+), *\"([^\"]+)\"\\)")
    message(FATAL_ERROR "display/display_builds.h: cannot read the build line '${line}'")
  endif()
  set(module ${CMAKE_MATCH_3})
  list(APPEND CORVANE_DISPLAY_MODULES ${module})
  list(APPEND CORVANE_DISPLAY_MAKERS ${CMAKE_MATCH_2})
  set(CORVANE_DISPLAY_${module}_KIND ${CMAKE_MATCH_1})
  set(CORVANE_DISPLAY_${module}_MAKER ${CMAKE_MATCH_2})
  set(CORVANE_DISPLAY_${module}_IMAGE ${CMAKE_MATCH_4})
  string(APPEND corvane_controller_includes "#include \"display/${module}_controller.h\"\n")
  string(APPEND corvane_cost_includes "#include \"sim/host/access_costs_${CMAKE_MATCH_2}.inc\"\n")
endforeach()
if(NOT CORVANE_DISPLAY_MODULES)
  message(FATAL_ERROR "display/display_builds.h lists no display build")
endif()

set(corvane_made_from "// Made by display/display_builds.cmake from display/display_builds.h.\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/display/display_build_controllers.h
  CONTENT "${corvane_made_from}${corvane_controller_includes}" @ONLY)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/display/display_build_costs.inc
  CONTENT "${corvane_made_from}${corvane_cost_includes}" @ONLY)
