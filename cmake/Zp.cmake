# Shared build settings and helpers.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()

if(WIN32)
  # Windows 7 API level, narrow defaults: the code names every W or A
  # function it calls, because paths are ANSI and captions are UTF-16.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX STRICT _WIN32_WINNT=0x0601 WINVER=0x0601)
  # One self-contained executable: no MinGW runtime DLL beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Same inputs, same bytes: no link time stamp in PE headers.
  add_link_options(-Wl,--no-insert-timestamp)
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
