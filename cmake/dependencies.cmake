# What the build needs from the system, each named with the Debian package
# that provides it, and a short summary of what this build can do. Looked at
# on every configure (the Makefile configures before each build), so a
# library installed later is found without a clean build.
#
# Sets REVIVE_HAVE_GTEST and REVIVE_HAVE_ANSILOVE, and the imported target
# PkgConfig::NCURSESW.

set(revive_missing "")   # Debian packages without which the build cannot go on
set(revive_summary "")

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(NCURSESW QUIET IMPORTED_TARGET ncursesw)
endif()
if(NOT PKG_CONFIG_FOUND)
  list(APPEND revive_missing pkg-config)
  list(APPEND revive_summary "terminal:   no: pkg-config is not installed, so ncursesw cannot be found")
elseif(NOT NCURSESW_FOUND)
  list(APPEND revive_missing libncurses-dev)
  list(APPEND revive_summary "terminal:   no: ncursesw is missing (libncurses-dev)")
else()
  list(APPEND revive_summary "terminal:   yes (ncursesw ${NCURSESW_VERSION})")
endif()

# PNG screen dumps: libansilove's header at build time; the library itself
# is loaded when a picture is asked for.
unset(REVIVE_ANSILOVE_INCLUDE CACHE)
find_path(REVIVE_ANSILOVE_INCLUDE ansilove.h)
if(REVIVE_ANSILOVE_INCLUDE)
  set(REVIVE_HAVE_ANSILOVE ON)
  set(REVIVE_HAVE_ANSILOVE_01 1)
  list(APPEND revive_summary "PNG dumps:  yes (libansilove)")
else()
  set(REVIVE_HAVE_ANSILOVE OFF)
  set(REVIVE_HAVE_ANSILOVE_01 0)
  list(APPEND revive_summary
    "PNG dumps:  no: libansilove-dev is not installed (sudo apt-get install libansilove-dev, then make)")
endif()
unset(REVIVE_ANSILOVE_INCLUDE CACHE)

set(REVIVE_HAVE_GTEST OFF)
if(REVIVE_TESTS)
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(REVIVE_HAVE_GTEST ON)
    list(APPEND revive_summary "tests:      yes")
  elseif(REVIVE_REQUIRE_TESTS)
    list(APPEND revive_missing libgtest-dev)
    list(APPEND revive_summary "tests:      no: GoogleTest is missing (libgtest-dev)")
  else()
    list(APPEND revive_summary "tests:      no: GoogleTest is missing (libgtest-dev, which make test installs)")
  endif()
endif()

foreach(line ${revive_summary})
  message(STATUS "revive  ${line}")
endforeach()
if(revive_missing)
  string(REPLACE ";" " " revive_missing_words "${revive_missing}")
  message(FATAL_ERROR "revive: missing Debian packages: ${revive_missing_words}\n"
    "Install them with:  sudo apt-get install ${revive_missing_words}\n"
    "(or run tools/setup-deps demo, which make demo and make test do for you)")
endif()
