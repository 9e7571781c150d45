# Installation of the SSH tunnel wrapper and the manual page, and the Debian
# package. Included at the end of the top-level CMakeLists.txt, after the
# install rules of kvar-mcp and kvar-devshard, so that `cmake --install`
# puts kvar-mcp, kvar-mcp-tunnel and kvar-devshard into <prefix>/bin and
# kvar-mcp.1 into <prefix>/share/man/man1, and `cpack` (in a build
# directory) makes kvar-mcp_<version>_<arch>.deb from the same files.
include(GNUInstallDirs)

install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/kvar-mcp-tunnel
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/kvar-mcp.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Only the top-level project configures a package.
if(NOT PROJECT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvar-mcp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kvar-mcp developers")
set(CPACK_PACKAGE_CONTACT "kvar-mcp developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MCP server that operates a KESTOVAR game-server shard")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kvar-mcp developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
kvar-mcp is a Model Context Protocol server: an MCP client (an AI assistant)
starts it and talks JSON-RPC over stdio. Its 26 tools read a shard's health,
players, vehicles, join policy, resources, characters and audit log, and kick,
ban, allow and block players, run maintenance, economy and world actions and
start, stop or restart resources and the shard, through the shard's loopback
admin HTTP API. kvar-mcp-tunnel reaches a remote shard through an SSH tunnel;
kvar-devshard is a simulated shard for trying it out.")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openssh-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")

# The architecture is this machine's, as dpkg names it.
find_program(KVAR_DPKG dpkg)
if(KVAR_DPKG)
  execute_process(COMMAND ${KVAR_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Library dependencies come from dpkg-shlibdeps (package dpkg-dev) when it is
# there; otherwise they are the C and C++ run-time libraries the binaries use.
find_program(KVAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KVAR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

include(CPack)
