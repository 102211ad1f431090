# Build step of wy_add_content for font descriptions: checks the font_desc
# with protoc, then runs the font tool with its font (a bare file name is
# looked up in FONT_DIRS), size, material and cache size (256 x 256 when the
# description names none).
string(REPLACE "|" ";" path_args "${PATH_ARGS}")
execute_process(
  COMMAND ${PROTOC} --encode=${MESSAGE} ${path_args} ${PROTO}
  INPUT_FILE ${INPUT}
  OUTPUT_QUIET
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${INPUT} is no ${MESSAGE}:\n${errors}")
endif()
file(READ ${INPUT} text)
# Comments would confuse the field matches below.
string(REGEX REPLACE "#[^\n]*" "" text "${text}")
function(field name pattern out default)
  if(text MATCHES "(^|[ \t\n])${name}[ \t]*:[ \t]*${pattern}")
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "${default}" PARENT_SCOPE)
  endif()
endfunction()
field(font "\"([^\"]*)\"" font "")
field(material "\"([^\"]*)\"" material "")
field(size "([0-9]+)" size "")
field(cache_width "([0-9]+)" cache_width 256)
field(cache_height "([0-9]+)" cache_height 256)
set(font_file)
if(IS_ABSOLUTE "${font}")
  set(font_file ${font})
else()
  string(REPLACE "|" ";" dirs "${FONT_DIRS}")
  foreach(dir ${dirs})
    if(NOT font_file AND EXISTS ${dir}/${font})
      set(font_file ${dir}/${font})
    endif()
  endforeach()
endif()
if(NOT font_file OR NOT EXISTS "${font_file}")
  message(FATAL_ERROR "${INPUT}: the font '${font}' is not found (looked in ${FONT_DIRS})")
endif()
execute_process(
  COMMAND ${FONTC} ${font_file} ${OUTPUT}.tmp ${size} ${cache_width} ${cache_height} ${material}
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "fontc ${INPUT} failed:\n${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
