# Installation and the Debian package.
#
#   cmake --install build --prefix /opt/revive    # the install tree
#   cd build && cpack -G DEB                      # revive_VERSION_ARCH.deb
#
# Installs the engine and the two tools (bin), the library with its header
# and package files (see library.cmake), their manual pages
# (share/man/man1), the example applications as sources and assembled files
# (share/revive/examples) and the documentation (share/doc/revive).
#
# This file is included before the executables are defined, so the rules
# that name them run at the end of the top-level directory (DEFER).

set(REVIVE_MAINTAINER "revive developers <revive-dev@lists.example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# Manual pages, compressed as Debian expects when gzip is at hand.
set(REVIVE_MAN_PAGES revive revive-asm revive-dis)
find_program(REVIVE_GZIP gzip)
set(REVIVE_MAN_FILES)
foreach(page ${REVIVE_MAN_PAGES})
  set(src ${CMAKE_SOURCE_DIR}/man/${page}.1)
  if(NOT EXISTS ${src})
    continue()
  endif()
  if(REVIVE_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${REVIVE_GZIP} -9 -n -c ${src} > ${out}
      DEPENDS ${src}
      COMMENT "Compressing manual page ${page}.1"
      VERBATIM)
    list(APPEND REVIVE_MAN_FILES ${out})
  else()
    list(APPEND REVIVE_MAN_FILES ${src})
  endif()
endforeach()
if(REVIVE_GZIP AND REVIVE_MAN_FILES)
  add_custom_target(man_pages ALL DEPENDS ${REVIVE_MAN_FILES})
endif()
if(REVIVE_MAN_FILES)
  install(FILES ${REVIVE_MAN_FILES} DESTINATION share/man/man1)
endif()

# Examples: the sources with their README, then what the build assembled
# from them (build/examples/NAME/NAME.EXE, .OVL, .MSG) next to them.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION share/revive/examples)
install(DIRECTORY ${CMAKE_BINARY_DIR}/examples/ DESTINATION share/revive/examples OPTIONAL)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION share/doc/revive)
# Debian's own files: the machine-readable copyright and the changelog of a
# native package (compressed, as Debian expects).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION share/doc/revive)
if(REVIVE_GZIP)
  set(revive_changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${revive_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
    COMMAND ${REVIVE_GZIP} -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${revive_changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${revive_changelog})
  install(FILES ${revive_changelog} DESTINATION share/doc/revive)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/revive FILES_MATCHING PATTERN "*.md")

function(revive_install_tools)
  foreach(tool revive-asm revive-dis)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION bin)
    endif()
  endforeach()
  # The install-tree test runs this CMake's --install on the build.
  if(TARGET test_examples)
    target_compile_definitions(test_examples PRIVATE REVIVE_CMAKE_COMMAND="${CMAKE_COMMAND}"
      REVIVE_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
  endif()
endfunction()
cmake_language(DEFER CALL revive_install_tools)

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "revive")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "revive developers")
set(CPACK_PACKAGE_CONTACT ${REVIVE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run compiled DOS-era database applications natively")
set(CPACK_PACKAGE_DESCRIPTION
  "revive runs applications compiled for a DOS-era relational-database command
language on Linux, natively: it reads the program file, the code file (.OVL)
and the message file (.MSG) of an application and runs its byte code, in a
terminal or headless with scripted keys and screen dumps. The package also
holds the assembler and disassembler of the byte code, example applications,
and the engine as a library for programs that embed it (include/revive.h,
librevive, pkg-config and CMake package files).")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${REVIVE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION "otherosfs")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# PNG screen dumps load libansilove when one is asked for.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libansilove1")
# The shared library: its shlibs entry, and ldconfig by trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds the libraries the binaries link (libncursesw6, the C
# and C++ run-time) with their versions; without it, name the terminal
# library and the run-time by hand.
find_program(REVIVE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(REVIVE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6, libtinfo6, libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
