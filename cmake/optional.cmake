# Optional parts of the build, included by the top-level CMakeLists.txt when
# this file exists.
include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
