# Test harness. GoogleTest is built from Debian's source package for each
# configuration. Windows test programs run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR; the i686 build is never run (these machines
# cannot execute 32-bit code), so it builds no test programs and only checks
# its executables statically.

set(ZP_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZP_RUN_TESTS OFF)
else()
  set(ZP_RUN_TESTS ON)
endif()

find_program(ZP_PYTHON NAMES python3 REQUIRED)

if(ZP_RUN_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZP_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

if(CMAKE_CROSSCOMPILING AND ZP_RUN_TESTS)
  # A Wine prefix private to this build tree, made on first use.
  set(ZP_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  # The locales that the profiles of wine-run.sh generate on first use.
  set(ZP_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
  configure_file(${CMAKE_SOURCE_DIR}/tests/support/wine-run.sh.in
                 ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()

# zp_gtest(<name> SOURCES ... [LIBS ...] [DEFINES ...] [DEPENDS ...] [GUI] [LABELS ...])
# One test program; CTest runs it as one test (one Wine start per program).
# GUI marks programs that open windows, so the wrapper gives them a display.
function(zp_gtest name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;LABELS;DEFINES;DEPENDS" ${ARGN})
  if(NOT ZP_RUN_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${T_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set(labels ${T_LABELS})
  if(WIN32)
    list(APPEND labels wine)
  else()
    list(APPEND labels native)
  endif()
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()

# zp_profile_run(<profile> <test>...)
# A second run of each test on a Windows of another language (wine-run.sh):
#   vietnamese  as our users have it: ANSI and OEM code page 1258, and a
#               user whose name (and so temporary folder) it cannot spell
#   japanese    code page 932, double-byte
# The run is named <test>_vi or <test>_ja and labelled with the profile; it
# takes the first run's environment, fixtures and locks, with the profile's
# own Wine prefix beside the one the first run uses. Call it after the
# test's properties are set.
function(zp_profile_run profile)
  if(NOT ZP_RUN_TESTS OR NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  if(profile STREQUAL vietnamese)
    set(suffix _vi)
  elseif(profile STREQUAL japanese)
    set(suffix _ja)
  else()
    message(FATAL_ERROR "zp_profile_run: unknown profile ${profile}")
  endif()
  foreach(name ${ARGN})
    add_test(NAME ${name}${suffix} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}> --gtest_color=no)
    get_test_property(${name} ENVIRONMENT env)
    if(NOT env)
      set(env)
    endif()
    list(APPEND env ZP_WINE_PROFILE=${profile})
    get_test_property(${name} LABELS labels)
    list(APPEND labels ${profile})
    set_tests_properties(${name}${suffix} PROPERTIES ENVIRONMENT "${env}" LABELS "${labels}" TIMEOUT 600)
    foreach(p FIXTURES_REQUIRED RESOURCE_LOCK)
      get_test_property(${name} ${p} value)
      if(value)
        set_tests_properties(${name}${suffix} PROPERTIES ${p} "${value}")
      endif()
    endforeach()
  endforeach()
endfunction()
