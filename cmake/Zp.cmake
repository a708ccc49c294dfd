# Shared build settings and helpers.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
  # Same sources, same bytes, wherever the tree lies: the folders of the
  # checkout and of the build do not reach the objects (debug information,
  # __FILE__), so two checkouts build identical programs.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

if(WIN32)
  # Windows 7 API level, narrow defaults: the code names every W or A
  # function it calls, because paths are ANSI and captions are UTF-16.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX STRICT _WIN32_WINNT=0x0601 WINVER=0x0601)
  # One self-contained executable: no MinGW runtime DLL beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Same inputs, same bytes: no link time stamp in PE headers.
  add_link_options(-Wl,--no-insert-timestamp)
  # The oldest Windows the programs run on, as their headers tell the
  # loader: Windows 7 (6.1), the oldest the manifest names, and the oldest
  # with every function they import (RegDeleteTreeA, GetTickCount64 and
  # SetProcessDPIAware need 6.0). An older system then refuses the program
  # as made for a newer Windows instead of failing on a missing entry point.
  add_link_options(-Wl,--major-os-version,6 -Wl,--minor-os-version,1
                   -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1)
endif()

# zp_host_tool(<out-var> <tool-name>)
# Gives the path of a build-time tool (a native executable from tools/).
# In the native build it is the tool target itself. A cross build cannot
# run what it compiles, so it builds tools/ natively in a sub-build of its
# own (target zp_host_tools) the first time a tool is asked for.
set(ZP_HOST_TOOL_NAMES mkpayload mkicon mkmsgtable mkblock mkform mklogo CACHE INTERNAL "")
function(zp_host_tool out name)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${out} $<TARGET_FILE:${name}> PARENT_SCOPE)
    set(${out}_DEPENDS ${name} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/host-tools/tools/bin)
  if(NOT TARGET zp_host_tools)
    include(ExternalProject)
    set(byproducts)
    foreach(t IN LISTS ZP_HOST_TOOL_NAMES)
      list(APPEND byproducts ${dir}/${t})
    endforeach()
    ExternalProject_Add(zp_host_tools
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools
      CMAKE_GENERATOR ${CMAKE_GENERATOR}
      CMAKE_ARGS -DZP_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${byproducts}
      USES_TERMINAL_BUILD ON)
  endif()
  set(${out} ${dir}/${name} PARENT_SCOPE)
  set(${out}_DEPENDS zp_host_tools ${dir}/${name} PARENT_SCOPE)
endfunction()

# zp_gui_executable(<target> sources...): a Windows GUI program.
function(zp_gui_executable target)
  add_executable(${target} WIN32 ${ARGN})
  target_link_options(${target} PRIVATE -municode)
endfunction()

# Authenticode signatures of what ships (scripts/sign.sh): with both given,
# the build signs the worker library before the setup carries it, and the
# setup itself once it is in its shipped form.
set(ZP_SIGN_CERT "" CACHE FILEPATH "Certificate (PEM) that signs the setup and its worker library; empty: unsigned")
set(ZP_SIGN_KEY "" CACHE FILEPATH "Private key (PEM, unencrypted) of ZP_SIGN_CERT")

# zp_sign_command(<out-var> <file>): the COMMAND that signs <file> in place,
# or nothing when no certificate is configured.
function(zp_sign_command out file)
  set(command)
  if(ZP_SIGN_CERT AND ZP_SIGN_KEY)
    set(command COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/sign.sh --cert ${ZP_SIGN_CERT} --key ${ZP_SIGN_KEY} ${file})
  elseif(ZP_SIGN_CERT OR ZP_SIGN_KEY)
    message(FATAL_ERROR "Signing needs both ZP_SIGN_CERT and ZP_SIGN_KEY")
  endif()
  set(${out} ${command} PARENT_SCOPE)
endfunction()

# objcopy writes the time of the copy into a PE header it rewrites, unless
# SOURCE_DATE_EPOCH names another: 0, as the linker leaves it.
set(ZP_OBJCOPY ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})

# zp_release_image(<target>): the file of <target> as it ships. Its debug
# information moves to <file>.debug beside it and the file keeps only a
# link to that (name and checksum), so a crash dump can still be read with
# the matching .debug file while the shipped file carries what runs. Then
# it is signed, when the build signs.
function(zp_release_image target)
  zp_sign_command(sign $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${ZP_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${ZP_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    ${sign}
    COMMENT "Moving the debug information of $<TARGET_FILE_NAME:${target}> beside it"
    VERBATIM)
endfunction()
