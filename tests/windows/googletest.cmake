# GoogleTest for the Windows cross build, compiled from the sources that
# Debian's googletest package installs. KVAR_GTEST_SOURCE_DIR names them;
# tests/windows/run.sh finds them with dpkg. Our warning flags are not
# applied to GoogleTest's own code.
set(KVAR_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources for the Windows cross build")
if(NOT EXISTS "${KVAR_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "the Windows tests need GoogleTest's sources: install Debian's googletest "
                      "package and pass -DKVAR_GTEST_SOURCE_DIR=its directory (tests/windows/run.sh "
                      "does both), or leave KVAR_BUILD_TESTS off, as the windows preset does")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
add_subdirectory(${KVAR_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
