# Installing the library: include/revive.h, librevive.a and librevive.so,
# revive.pc for pkg-config and a CMake package (find_package(revive) gives
# revive::revive, the shared library). Both files find the prefix relative
# to where they are installed, so `cmake --install --prefix DIR` works for
# any DIR.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(revive_shared INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(revive_shared PROPERTIES EXPORT_NAME revive)
install(TARGETS revive_shared EXPORT revive-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified)
install(TARGETS revive_engine ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/revive.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(REVIVE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/revive)
install(EXPORT revive-targets NAMESPACE revive:: DESTINATION ${REVIVE_CMAKE_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/reviveConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/revive-targets.cmake\")\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/reviveConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/reviveConfig.cmake ${CMAKE_BINARY_DIR}/reviveConfigVersion.cmake
  DESTINATION ${REVIVE_CMAKE_DIR})

# The static library needs the terminal library and the C++ run-time too
# (pkg-config --static).
set(REVIVE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH REVIVE_PC_PREFIX /${REVIVE_PC_DIR} /)
string(REGEX REPLACE "/$" "" REVIVE_PC_PREFIX "${REVIVE_PC_PREFIX}")
# The libraries by name only: the system's library directory needs no -L
# (and would tie the file to one architecture).
list(TRANSFORM NCURSESW_LIBRARIES PREPEND -l OUTPUT_VARIABLE REVIVE_PC_PRIVATE_LIBS)
list(JOIN REVIVE_PC_PRIVATE_LIBS " " REVIVE_PC_PRIVATE_LIBS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/revive.pc.in ${CMAKE_BINARY_DIR}/revive.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/revive.pc DESTINATION ${REVIVE_PC_DIR})
