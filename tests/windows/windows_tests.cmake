# The Windows build's tests. Cross-built here: GoogleTest compiled for the target from Debian's
# source package (googletest, in /usr/src/googletest), every test run under 64-bit Wine through
# ctest. Built on Windows (MSYS2): the installed GoogleTest, the tests run as they are.
set(QUOBRAN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
if(CMAKE_CROSSCOMPILING AND EXISTS ${QUOBRAN_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own build names the libraries GTest::gtest, GTest::gmock, ... as the installed package does.
  add_subdirectory(${QUOBRAN_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

if(CMAKE_CROSSCOMPILING)
  find_program(QUOBRAN_WINE wine REQUIRED)
  find_program(QUOBRAN_WINESERVER wineserver REQUIRED)
  set(QUOBRAN_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY)
  set(QUOBRAN_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
endif()

# Under Wine the tests are listed when ctest starts rather than after the link, so building needs
# no Wine.
function(quobran_wine_test name properties)
  if(CMAKE_CROSSCOMPILING)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${QUOBRAN_WINE_RUN})
    gtest_discover_tests(${name} PROPERTIES ${properties} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  else()
    gtest_discover_tests(${name} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
