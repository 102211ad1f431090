# Build step of wy_add_archive with INPUTS: deletes the files under DIR that
# are not listed in KEEP ("|"-separated), so a removed source leaves no
# entry behind.
string(REPLACE "|" ";" keep "${KEEP}")
file(GLOB_RECURSE present ${DIR}/*)
foreach(file ${present})
  list(FIND keep ${file} index)
  if(index EQUAL -1)
    file(REMOVE ${file})
  endif()
endforeach()
