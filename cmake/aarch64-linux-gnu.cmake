# ARM64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu, GCC 12).
# The program is linked statically, so qemu-aarch64 runs it without a
# sysroot. KORVANTBUS_AARCH64_CXX names another cross g++ (the one that
# scripts/aarch64-compiler.sh unpacks where g++-multilib keeps the package
# out).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
if(NOT KORVANTBUS_AARCH64_CXX)
  set(KORVANTBUS_AARCH64_CXX aarch64-linux-gnu-g++)
endif()
set(CMAKE_CXX_COMPILER ${KORVANTBUS_AARCH64_CXX})
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(KORVANTBUS_STATIC ON CACHE BOOL "" FORCE)
