# Test harness. GoogleTest is built from Debian's source package for each
# configuration. Windows test programs run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR: the 64-bit build under the machine's 64-bit
# Wine, the shipped 32-bit build under the 32-bit Wine of an i386 chroot
# whose programs qemu emulates (these machines run no 32-bit x86 code
# themselves; scripts/i386-wine.sh makes the chroot outside the clone).

set(ZP_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")

set(ZP_RUN_TESTS ON)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Every emulated program start costs about ten seconds, so the 32-bit
  # configuration runs the few programs that show what differs at 32 bits;
  # the 64-bit configuration runs them all.
  #   worker_library_test  the worker library through a 32-bit client: its
  #                        record layouts, calling conventions, the callback
  #   zpdbind_test         the loader's exception guard reporting a throw and
  #                        a fault inside the library
  #   shipped_setup_test   Setup.exe as users get it: window, install,
  #                        upgrades, uninstall (also at code page 1258)
  set(ZP_EMULATED ON)
  set(ZP_EMULATED_TESTS worker_library_test zpdbind_test shipped_setup_test)
  # Cases that cannot hold at 32 bits, left out there:
  #   an exception thrown by a client's callback through the library: i686
  #   unwinds with DWARF tables, and each module links its own unwinder, so
  #   the thrower's unwinder never finds the library's handler and the
  #   process ends (as on Windows). The component's callback lets no
  #   exception out, so only a foreign client could meet this.
  #   a C++ exception thrown inside the library's entry point, for the same
  #   reason (the worker itself lets none out; the guard's report of a
  #   fault, a structured exception, runs)
  # No process's memory can be read here: Wine's server reads it only after
  # attaching with ptrace, which qemu-user does not provide to the programs
  # it emulates (the server runs emulated too), so ReadProcessMemory, and
  # the module lists built on it, are refused with access denied. The setup
  # names running programs by their image instead, which works here as on
  # Windows.
  set(ZP_EMULATED_EXCLUDED_worker_library_test WorkerLibrary.ExceptionLeavingTheCallbackIsContained)
  set(ZP_EMULATED_EXCLUDED_zpdbind_test Zpdbind/FailingWorker.AnExceptionInsideTheEntryPointIsResultMinus7/0)
  set(ZP_TEST_TIMEOUT 1800)
  set(ZP_I386_ROOT /var/cache/corvenna-i386-wine CACHE PATH
      "Folder of the i386 chroot that runs the 32-bit tests (scripts/i386-wine.sh)")
else()
  set(ZP_EMULATED OFF)
  set(ZP_TEST_TIMEOUT 600)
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
  if(ZP_EMULATED)
    set(ZP_WINE /usr/lib/wine/wine)
    set(ZP_WINEARCH win32)
    set(ZP_WINE_ENTER ${CMAKE_SOURCE_DIR}/scripts/i386-run.sh)
    set(ZP_I386_CHROOT ${ZP_I386_ROOT}/chroot)
  else()
    set(ZP_WINE /usr/lib/wine/wine64)
    set(ZP_WINEARCH win64)
    set(ZP_WINE_ENTER "")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/tests/support/wine-run.sh.in
                 ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
  # The prefix's wineserver, of whichever Wine runs the programs; with
  # ZP_WINEPREFIX in the environment: "${ZP_WINESERVER} -k".
  set(ZP_WINESERVER "${CMAKE_BINARY_DIR}/wine-run.sh --wineserver")
endif()

# zp_gtest(<name> SOURCES ... [LIBS ...] [DEFINES ...] [DEPENDS ...] [GUI] [LABELS ...])
# One test program; CTest runs it as one test (one Wine start per program).
# GUI marks programs that open windows, so the wrapper gives them a display.
function(zp_gtest name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;LABELS;DEFINES;DEPENDS" ${ARGN})
  if(NOT ZP_RUN_TESTS)
    return()
  endif()
  if(ZP_EMULATED AND NOT name IN_LIST ZP_EMULATED_TESTS)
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
  set(args --gtest_color=no)
  if(ZP_EMULATED AND ZP_EMULATED_EXCLUDED_${name})
    list(JOIN ZP_EMULATED_EXCLUDED_${name} ":" excluded)
    list(APPEND args "--gtest_filter=-${excluded}")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args})
  # The arguments again for zp_profile_run.
  set_tests_properties(${name} PROPERTIES ZP_ARGS "${args}")
  set(labels ${T_LABELS})
  if(WIN32)
    list(APPEND labels wine)
  else()
    list(APPEND labels native)
  endif()
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(ZP_EMULATED)
    list(APPEND labels emulated)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ZP_TEST_TIMEOUT})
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
    if(NOT TEST ${name})
      continue()
    endif()
    get_test_property(${name} ZP_ARGS args)
    add_test(NAME ${name}${suffix} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}> ${args})
    get_test_property(${name} ENVIRONMENT env)
    if(NOT env)
      set(env)
    endif()
    list(APPEND env ZP_WINE_PROFILE=${profile})
    get_test_property(${name} LABELS labels)
    list(APPEND labels ${profile})
    set_tests_properties(${name}${suffix} PROPERTIES ENVIRONMENT "${env}" LABELS "${labels}" TIMEOUT ${ZP_TEST_TIMEOUT})
    foreach(p FIXTURES_REQUIRED RESOURCE_LOCK)
      get_test_property(${name} ${p} value)
      if(value)
        set_tests_properties(${name}${suffix} PROPERTIES ${p} "${value}")
      endif()
    endforeach()
  endforeach()
endfunction()

# zp_fuzz_target(<name> SOURCES <target and code> REPLAY <replay main>
#                [REPLAY_SOURCES ...] [REPLAY_LIBS ...] [FUZZER_LIBS ...]
#                ITERATIONS <n> FUZZ_OPTIONS <libFuzzer options>)
# A fuzz target natively, twice: <name>_fuzz_replay runs a fixed series of
# mutations of its seeds under the address and undefined-behaviour
# sanitizers (any compiler, a few seconds), and, where clang is there,
# <name>_fuzzer is the same target under libFuzzer, a bounded run seeded
# by the replay's --write-seeds. The code under test is compiled again
# into both, so that it is instrumented, not only the target.
function(zp_fuzz_target name)
  cmake_parse_arguments(F "" "REPLAY;ITERATIONS"
                        "SOURCES;REPLAY_SOURCES;REPLAY_LIBS;FUZZER_LIBS;FUZZ_OPTIONS" ${ARGN})
  if(NOT ZP_RUN_TESTS OR WIN32)
    return()
  endif()
  set(replay ${name}_fuzz_replay)
  add_executable(${replay} ${F_REPLAY} ${F_REPLAY_SOURCES} ${F_SOURCES})
  target_include_directories(${replay} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${replay} PRIVATE ${F_REPLAY_LIBS})
  target_compile_options(${replay} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_link_options(${replay} PRIVATE -fsanitize=address,undefined)
  add_test(NAME ${replay} COMMAND ${replay} ${F_ITERATIONS})
  set_tests_properties(${replay} PROPERTIES LABELS "native;fuzz" TIMEOUT 300
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")

  find_program(ZP_CLANGXX NAMES clang++)
  if(NOT ZP_CLANGXX)
    return()
  endif()
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer/${name}_fuzzer)
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer
    COMMAND ${ZP_CLANGXX} -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${PROJECT_SOURCE_DIR} ${F_SOURCES} ${F_FUZZER_LIBS} -o ${fuzzer}
    DEPENDS ${F_SOURCES}
    COMMENT "Building the ${name} fuzz target with libFuzzer"
    VERBATIM)
  add_custom_target(${name}_fuzzer ALL DEPENDS ${fuzzer})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz_corpus)
  list(JOIN F_FUZZ_OPTIONS " " options)
  add_test(NAME ${name}_fuzzer
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && \"$2\" --write-seeds \"$1\" && exec \"$3\" ${options} \"$1\""
            fuzz ${corpus} $<TARGET_FILE:${replay}> ${fuzzer})
  set_tests_properties(${name}_fuzzer PROPERTIES LABELS "native;fuzz" TIMEOUT 300)
endfunction()
