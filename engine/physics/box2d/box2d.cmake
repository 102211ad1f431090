# Box2D 2.4.1 from Debian's source package, with this engine's changes.
# Configure time: fetch the tarball (scripts/fetch-box2d) when the cache lacks
# it, check its SHA-256 against box2d.sha256, unpack it into the build tree and
# apply patches/*.patch in order, then copy the new files of new/ into the same
# places of the tree. Box2D's code is never in the repository.

set(WY_BOX2D_DIR ${CMAKE_CURRENT_LIST_DIR})
set(WY_BOX2D_CACHE "${CMAKE_SOURCE_DIR}/.cache/box2d" CACHE PATH "Folder holding the downloaded box2d source tarball")
file(STRINGS ${WY_BOX2D_DIR}/box2d.sha256 wy_box2d_sum_line LIMIT_COUNT 1)
string(REGEX MATCH "^([0-9a-f]+)[ \t]+(.+)$" wy_box2d_match "${wy_box2d_sum_line}")
set(wy_box2d_sha ${CMAKE_MATCH_1})
set(wy_box2d_tarball ${WY_BOX2D_CACHE}/${CMAKE_MATCH_2})

if(NOT EXISTS ${wy_box2d_tarball})
  message(STATUS "box2d: fetching the source package")
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-box2d ${WY_BOX2D_CACHE}
                  RESULT_VARIABLE wy_box2d_fetch)
  if(NOT wy_box2d_fetch EQUAL 0)
    message(FATAL_ERROR "box2d: scripts/fetch-box2d failed; see its messages above")
  endif()
endif()
file(SHA256 ${wy_box2d_tarball} wy_box2d_have)
if(NOT wy_box2d_have STREQUAL wy_box2d_sha)
  message(FATAL_ERROR "box2d: checksum mismatch for ${wy_box2d_tarball}\n"
                      "  expected ${wy_box2d_sha} (engine/physics/box2d/box2d.sha256)\n"
                      "  got      ${wy_box2d_have}\n"
                      "Refusing to build from it; remove the file to fetch it again.")
endif()

file(GLOB wy_box2d_patches ${WY_BOX2D_DIR}/patches/*.patch)
list(SORT wy_box2d_patches)
file(GLOB_RECURSE wy_box2d_new RELATIVE ${WY_BOX2D_DIR}/new ${WY_BOX2D_DIR}/new/*)
list(SORT wy_box2d_new)
set(wy_box2d_new_abs "")
foreach(f ${wy_box2d_new})
  list(APPEND wy_box2d_new_abs ${WY_BOX2D_DIR}/new/${f})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WY_BOX2D_DIR}/box2d.sha256 ${wy_box2d_patches} ${wy_box2d_new_abs})

# Unpack and patch again whenever the tarball or a patch changes.
set(wy_box2d_stamp_text "${wy_box2d_sha}")
foreach(p ${wy_box2d_patches} ${wy_box2d_new_abs})
  file(SHA256 ${p} h)
  string(APPEND wy_box2d_stamp_text ";${p}=${h}")
endforeach()
set(wy_box2d_root ${CMAKE_BINARY_DIR}/box2d)
set(wy_box2d_src ${wy_box2d_root}/box2d-2.4.1)
set(wy_box2d_stamp ${wy_box2d_root}/patched.stamp)
set(wy_box2d_old "")
if(EXISTS ${wy_box2d_stamp})
  file(READ ${wy_box2d_stamp} wy_box2d_old)
endif()
if(NOT wy_box2d_old STREQUAL wy_box2d_stamp_text)
  find_program(WY_PATCH patch REQUIRED)
  file(REMOVE_RECURSE ${wy_box2d_root})
  file(MAKE_DIRECTORY ${wy_box2d_root})
  file(ARCHIVE_EXTRACT INPUT ${wy_box2d_tarball} DESTINATION ${wy_box2d_root})
  foreach(p ${wy_box2d_patches})
    execute_process(COMMAND ${WY_PATCH} -p1 --batch --forward --silent -i ${p}
                    WORKING_DIRECTORY ${wy_box2d_src} RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
      file(REMOVE_RECURSE ${wy_box2d_root})
      message(FATAL_ERROR "box2d: patch ${p} does not apply")
    endif()
  endforeach()
  foreach(f ${wy_box2d_new})
    if(EXISTS ${wy_box2d_src}/${f})
      file(REMOVE_RECURSE ${wy_box2d_root})
      message(FATAL_ERROR "box2d: new file ${f} would replace an upstream file")
    endif()
    configure_file(${WY_BOX2D_DIR}/new/${f} ${wy_box2d_src}/${f} COPYONLY)
  endforeach()
  file(WRITE ${wy_box2d_stamp} "${wy_box2d_stamp_text}")
  message(STATUS "box2d: unpacked and patched in ${wy_box2d_src}")
endif()

file(GLOB_RECURSE wy_box2d_sources ${wy_box2d_src}/src/*.cpp)
set(wy_box2d_new_sources "")
foreach(f ${wy_box2d_new})
  if(f MATCHES "\\.cpp$")
    list(APPEND wy_box2d_new_sources ${wy_box2d_src}/${f})
  endif()
endforeach()
list(REMOVE_ITEM wy_box2d_sources ${wy_box2d_new_sources})
add_library(box2d STATIC ${wy_box2d_sources} ${wy_box2d_new_sources})
target_include_directories(box2d SYSTEM PUBLIC ${wy_box2d_src}/include)
target_include_directories(box2d PRIVATE ${wy_box2d_src}/src)
target_compile_definitions(box2d PUBLIC B2_USER_SETTINGS)
# With type information: tests (built with RTTI) derive from its callback classes.
target_compile_options(box2d PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
# Box2D's own sources keep their upstream warnings; the engine's additions are held to the rules.
set_source_files_properties(${wy_box2d_sources} PROPERTIES COMPILE_OPTIONS "-w")
set_source_files_properties(${wy_box2d_new_sources} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;$<$<BOOL:${WY_WERROR}>:-Werror>")
