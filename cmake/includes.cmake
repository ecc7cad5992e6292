# The include rule, run as a build step (cmake -P) over every source and header: ROOT is the source
# tree, FILES a file listing the files to check, STAMP the file written once they pass.
#
# The layers are checked by the headers each library can see, but a quoted #include first looks in
# the including file's own folder: "../protocol/commands.h", an absolute path or "linux/x.h" from
# platform/ would find a file the layer was never given. So an include may not climb (a ".."
# part), may not be absolute, and may not reach into a subfolder of its own folder: headers are
# named from the source root ("protocol/commands.h"), where the layers see them.

file(STRINGS "${FILES}" files)
set(broken "")
foreach(file IN LISTS files)
  file(READ "${file}" text)
  string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include[ \t]*[\"<][^\">\n]*[\">]" includes "${text}")
  if(NOT includes)
    continue()
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  file(RELATIVE_PATH shown "${ROOT}" "${file}")
  foreach(raw IN LISTS includes)
    string(REGEX REPLACE "^\n" "" include "${raw}")
    string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">]$" "\\1" name "${include}")
    set(why "")
    if(name MATCHES "^/")
      set(why "names an absolute path")
    elseif(name MATCHES "(^|/)\\.\\.(/|$)")
      set(why "climbs out of its folder")
    elseif(include MATCHES "\"" AND name MATCHES "/" AND NOT folder STREQUAL ROOT AND EXISTS "${folder}/${name}")
      set(why "reaches into a subfolder of its own folder")
    endif()
    if(why)
      # The line: one more than the newlines before it (the match holds the newline that ends the
      # line before, unless the include is the file's first line).
      string(FIND "${text}" "${raw}" at)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines line)
      math(EXPR line "${line} + 1")
      string(STRIP "${include}" include)
      string(APPEND broken "${shown}:${line}: error: ${include} ${why}: name headers from the source "
                           "root (\"folder/file.h\"), where the layers check them\n")
    endif()
  endforeach()
endforeach()
if(broken)
  # NOTICE prints the lines as they are, one per include, for editors to jump to.
  message(NOTICE "${broken}")
  message(FATAL_ERROR "Includes escape the layers")
endif()
file(TOUCH "${STAMP}")
