# Cross build for the BMC, an aarch64 Linux board, on a Debian machine:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The compiler is Debian's cross compiler (g++-aarch64-linux-gnu); libraries and headers
# come from the arm64 multiarch -dev packages under /usr/lib/aarch64-linux-gnu, programs
# from the host. scripts/install-deps installs all of them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the arm64 packages' files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# Test binaries run through qemu-user (qemu-aarch64 finds the arm64 loader and runtime
# at their multiarch places; binfmt handlers are not needed).
find_program(KESTRUN_QEMU_AARCH64 qemu-aarch64)
if(KESTRUN_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRUN_QEMU_AARCH64})
endif()
