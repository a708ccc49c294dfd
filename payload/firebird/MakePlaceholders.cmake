# Writes the placeholder files of the stand-in database server tree.
#   cmake -DOUT_DIR=<folder> "-DNAMES=<name>|<name>|..." -P MakePlaceholders.cmake
# Each placeholder says what it stands for, in its type's comment syntax, a
# few kilobytes long so that it compresses as a real file would.
string(REPLACE "|" ";" names "${NAMES}")
file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(name IN LISTS names)
  set(text "Placeholder for ${name} of the stand-in database server tree, not a working file.")
  if(name MATCHES "\\.bat$")
    set(line "@rem ${text}")
  elseif(name MATCHES "\\.conf$")
    set(line "# ${text}")
  elseif(name MATCHES "\\.manifest$")
    set(line "<!-- ${text} -->")
  else()
    set(line "${text}")
  endif()
  string(REPEAT "${line}\r\n" 48 content)
  file(WRITE "${OUT_DIR}/${name}" "${content}")
endforeach()
