# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain
# (package g++-mingw-w64-x86-64). The POSIX-threads flavour of the compiler
# is used so that the whole C++ standard library is there; the executables
# are linked statically and need no DLL beyond those of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KVAR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KVAR_MINGW_PREFIX}-windres)

# Headers and libraries come from the cross toolchain only, programs from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KVAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
