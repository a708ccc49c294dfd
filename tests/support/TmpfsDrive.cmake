# zp_tmpfs_drive(<fixture> PREFIX <wine prefix> LETTER <letter> FOLDER <mount point> SIZE <size>)
# A CTest fixture: before the tests that require <fixture>, a small tmpfs is
# mounted at FOLDER and mapped as drive LETTER: of the Wine prefix PREFIX
# (which the tests must then run in: ZP_WINEPREFIX); after them it is
# unmounted and the mapping removed. Tests skip when the mount was refused
# (tests/support/TmpfsDrive.h tells them why); give them
# SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" so that CTest counts the skip.
function(zp_tmpfs_drive fixture)
  cmake_parse_arguments(D "" "PREFIX;LETTER;FOLDER;SIZE" "" ${ARGN})
  set(script ${PROJECT_SOURCE_DIR}/tests/support/tmpfs-drive.sh)
  add_test(NAME ${fixture}_mount
    COMMAND ${script} mount ${CMAKE_BINARY_DIR}/wine-run.sh ${D_PREFIX} ${D_LETTER} ${D_FOLDER} ${D_SIZE})
  add_test(NAME ${fixture}_unmount COMMAND ${script} unmount ${D_PREFIX} ${D_LETTER} ${D_FOLDER})
  set_tests_properties(${fixture}_mount PROPERTIES FIXTURES_SETUP ${fixture} LABELS wine TIMEOUT 300)
  set_tests_properties(${fixture}_unmount PROPERTIES FIXTURES_CLEANUP ${fixture} LABELS wine)
endfunction()
