# What `cmake --install` puts where, after the install rules of kvar-mcp and
# kvar-devshard in the top-level CMakeLists.txt:
#   <prefix>/bin                    kvar-mcp, kvar-mcp-tunnel, kvar-devshard
#   <prefix>/share/man/man1         every manual page in man/
#   <prefix>/share/doc/kvar-mcp     README.md, LICENSE, CHANGELOG.md, the
#                                   example client configurations, docs/
#   <prefix>/share/kvar-mcp/demo    the demo (run-demo.sh finds the binaries
#                                   in <prefix>/bin when run without argument)
# Only what ships is installed, so a configure without tests and benchmarks
# needs nothing but CMake, Ninja and a C++ compiler. The release archives and
# the Debian package are made from this tree by scripts/make-dist.sh.
include(GNUInstallDirs)

install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/kvar-mcp-tunnel
        DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages carry the version, written as roff wants its hyphens.
string(REPLACE "-" "\\-" KVAR_MAN_VERSION "${KVAR_VERSION}")
file(GLOB KVAR_MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(KVAR_MAN_PAGES)
foreach(page ${KVAR_MAN_SOURCES})
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  list(APPEND KVAR_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${name})
endforeach()
install(FILES ${KVAR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(KVAR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kvar-mcp)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${KVAR_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${KVAR_DOC_DIR}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${KVAR_DOC_DIR}/docs)

set(KVAR_DEMO_DIR ${CMAKE_INSTALL_DATADIR}/kvar-mcp/demo)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/demo/run-demo.sh
                 ${PROJECT_SOURCE_DIR}/tools/demo/demo_session.py
        DESTINATION ${KVAR_DEMO_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/demo/README.md DESTINATION ${KVAR_DEMO_DIR})
