# The version of kvar-mcp, from the first "## " heading of CHANGELOG.md.
#
#   "## 0.11.0 - 2027-01-01"   a release (the date may be left out):
#                      KVAR_VERSION 0.11.0
#   "## Unreleased"    work after the release below it (say 0.11.0): the next
#                      minor version as a development version, KVAR_VERSION
#                      0.12.0-dev; never the last release's number
#
# Sets KVAR_RELEASE_VERSION (the numeric X.Y.Z, for project()) and
# KVAR_VERSION (what --version, the bundle and the registry entry show).
# Debian's form of a development version is X.Y.Z~dev, so that it sorts
# before the release (scripts/make-dist.sh derives it from KVAR_VERSION).
#
# Included before project(), or run as a script, which prints KVAR_VERSION:
#   cmake -DCHANGELOG=path/to/CHANGELOG.md -P cmake/version.cmake
if(NOT DEFINED CHANGELOG)
  set(CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
endif()
if(NOT EXISTS ${CHANGELOG})
  message(FATAL_ERROR "version: ${CHANGELOG} does not exist")
endif()
file(STRINGS ${CHANGELOG} kvar_headings REGEX "^## ")
list(LENGTH kvar_headings kvar_heading_count)
if(kvar_heading_count EQUAL 0)
  message(FATAL_ERROR "version: ${CHANGELOG} has no \"## \" heading")
endif()
list(GET kvar_headings 0 kvar_first)
string(REGEX REPLACE "^## +" "" kvar_first "${kvar_first}")
string(STRIP "${kvar_first}" kvar_first)
set(kvar_release_pattern "^([0-9]+)\\.([0-9]+)\\.([0-9]+)( - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])?$")
if(kvar_first MATCHES "${kvar_release_pattern}")
  set(KVAR_RELEASE_VERSION ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
  set(KVAR_VERSION ${KVAR_RELEASE_VERSION})
elseif(kvar_first STREQUAL "Unreleased")
  if(kvar_heading_count LESS 2)
    message(FATAL_ERROR "version: ${CHANGELOG} has no release below \"Unreleased\"")
  endif()
  list(GET kvar_headings 1 kvar_last)
  string(REGEX REPLACE "^## +" "" kvar_last "${kvar_last}")
  string(STRIP "${kvar_last}" kvar_last)
  if(NOT kvar_last MATCHES "${kvar_release_pattern}")
    message(FATAL_ERROR "version: \"${kvar_last}\" in ${CHANGELOG} is not a release (X.Y.Z, optionally followed by \" - YYYY-MM-DD\")")
  endif()
  math(EXPR kvar_next_minor "${CMAKE_MATCH_2} + 1")
  set(KVAR_RELEASE_VERSION ${CMAKE_MATCH_1}.${kvar_next_minor}.0)
  set(KVAR_VERSION ${KVAR_RELEASE_VERSION}-dev)
else()
  message(FATAL_ERROR "version: the first heading of ${CHANGELOG}, \"${kvar_first}\", "
    "is neither a release (X.Y.Z or X.Y.Z - YYYY-MM-DD) nor \"Unreleased\"")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${KVAR_VERSION})
else()
  # A new heading in the changelog configures the build again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CHANGELOG})
endif()
