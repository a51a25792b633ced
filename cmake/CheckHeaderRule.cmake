# The header rule of the platform layer (platform/README.md), checked on the
# sources: cmake -DSOURCE_DIR=<root> -P cmake/CheckHeaderRule.cmake
#
# 1. platform/include/win/*.h include only each other and standard C++
#    headers, and declare nothing of our own (no ZLV_ name, no zlv:: name).
# 2. platform/include/afx*.h and afx/*.h include only <windows.h>, other afx
#    headers and standard C++ headers.
# 3. The library (zldrvobj/) includes no zlv/ header, no win/ or afx/ header
#    directly and no header of sim/ or tools/.
# 4. The escape protocol records (zldrvobj/zlvext.h) embed no record of the
#    SDK: only their own fixed layouts and the base types.
# Whether win/*.h declares names the real SDK has is checked by the win32
# build, which compiles the afx headers and the library against mingw-w64's
# real <windows.h> instead of ours.
cmake_policy(SET CMP0007 NEW)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(failures "")
macro(fail file line what)
  string(REPLACE ";" "," entry "${file}:${line}: ${what}")
  list(APPEND failures "${entry}")
endmacro()

# The standard C++ headers a platform header may use: names without a dot.
function(is_standard header out)
  if(header MATCHES "^<[a-z_]+>$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Calls check(<file> <line number> <include target>) for every #include.
function(read_includes file out)
  file(STRINGS ${file} lines)
  set(result "")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]+[>\"])")
      list(APPEND result "${n}|${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Every #include of the files after `why` is checked against `pattern`: with
# ALLOW an include that does not match it fails the rule, with DENY one that
# does.
function(check_includes mode pattern why)
  foreach(f IN LISTS ARGN)
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    read_includes(${f} incs)
    foreach(entry IN LISTS incs)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 n)
      list(GET parts 1 inc)
      if(inc MATCHES "${pattern}")
        set(matches TRUE)
      else()
        set(matches FALSE)
      endif()
      if((mode STREQUAL "ALLOW" AND NOT matches) OR (mode STREQUAL "DENY" AND matches))
        fail(${rel} ${n} "includes ${inc}: ${why}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Every line of the files after `why` that matches `pattern` fails the rule.
function(check_lines pattern why)
  foreach(f IN LISTS ARGN)
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    file(STRINGS ${f} lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      if(line MATCHES "${pattern}")
        fail(${rel} ${n} "${why}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Standard C++ headers: names without a dot.
set(standard "<[a-z_]+>")

file(GLOB win_headers ${SOURCE_DIR}/platform/include/win/*.h)
check_includes(ALLOW "^(${standard}|\"win[a-z]+\\.h\")$"
  "a win/ header includes only win/ and standard headers" ${win_headers})
check_lines("ZLV_|zlv::|namespace zlv|THUNKDATA32|ThunkCall32" "declares a name of our own"
  ${win_headers})

file(GLOB afx_headers ${SOURCE_DIR}/platform/include/afx*.h ${SOURCE_DIR}/platform/include/afx/*.h)
check_includes(ALLOW "^(${standard}|<windows\\.h>|[<\"](afx/)?afx[a-z]*\\.h[>\"])$"
  "an afx header includes only <windows.h>, afx headers and standard headers" ${afx_headers})

file(GLOB library_files ${SOURCE_DIR}/zldrvobj/*.h ${SOURCE_DIR}/zldrvobj/*.cpp)
check_includes(DENY "^[<\"](zlv|win|afx|sim|tools)/"
  "the library includes only <windows.h>, <afxwin.h>, <afxtempl.h>, standard and its own headers"
  ${library_files})

set(protocol ${SOURCE_DIR}/zldrvobj/zlvext.h)
file(STRINGS ${protocol} lines)
set(n 0)
foreach(line IN LISTS lines)
  math(EXPR n "${n} + 1")
  if(line MATCHES "^[ \t]+(DEVMODEA?|RECT|POINT|SIZE|LOGFONTA?|PALETTEENTRY|LOGPALETTE|TEXTMETRICA?|FILETIME|OFSTRUCT)[ \t]+[A-Za-z_]")
    fail(zldrvobj/zlvext.h ${n} "a protocol record embeds the SDK's ${CMAKE_MATCH_1}: give it a fixed layout of its own")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "header rule broken:\n${text}")
endif()
message(STATUS "header rule kept")
