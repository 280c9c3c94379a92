# The release configuration, loaded with -C by scripts/release and by the test command's
# aarch64 build, so that what is tested is what is shipped:
#   cmake -C cmake/release.cmake [-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake] -S . -B DIR
# A fully static executable (KESTRUN_STATIC) with warnings as errors. -O2, not CMake's
# -O3 for Release: the tool waits on commands and peers, not on its own code, and -O3
# makes the aarch64 binary about 130 KB (9 %) larger.
set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(KESTRUN_STATIC ON CACHE BOOL "" FORCE)
set(KESTRUN_WERROR ON CACHE BOOL "" FORCE)
