# Read right after project() in a Windows cross build (see mingw64.cmake): only
# static archives are found, every program links the C and C++ runtimes and
# winpthreads statically, and test programs run under wine through the build
# tree's wrapper `wine-run`.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)

set(KEST_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
