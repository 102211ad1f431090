# WBX schemas: compiling a library's proto/ files with protoc and wbxgen, and
# encoding text-format fixtures into binary messages.
#
#   wy_wbx_schemas(<target> PROTOS <paths under proto/>... [DEPS <schema targets>...])
#   wy_wbx_encode(<consumer> SCHEMAS <schema target> PROTO <path> MESSAGE <pkg.Type>
#                 INPUT <text file> OUTPUT <binary file>)
#
# Generated code is build output (<binary dir>/wbx_gen), never committed.

find_package(Protobuf REQUIRED)
set(WY_PROTOC ${Protobuf_PROTOC_EXECUTABLE})
# The options every schema may import ("wbx/options.proto") and the math schemas.
set(WY_WBX_PROTO_ROOT ${CMAKE_SOURCE_DIR}/engine/wbx/proto)

# The registration order of schema units (proto path without ".proto"): the
# rank of a unit is its position here. Of descriptors sharing a lookup name,
# the unit listed later wins, so this list decides which of the duplicated
# names the registry finds. Names of libraries still to come are placeholders
# in their place; rename them when the library lands.
set(WY_WBX_REGISTRATION_ORDER
  engine/engine
  gameobject/gameobject
  gameobject/lua_module
  gameobject/properties
  wbx/math
  resource/resource
  gamesys/camera
  gamesys/gamesys
  gui/gui
  gamesys/label
  gamesys/model
  gamesys/physics
  gamesys/sound
  gamesys/spine
  gamesys/sprite
  gamesys/texture_set
  gamesys/tile
  graphics/graphics
  render/font
  render/material
  render/render
  script/http
  script/lua_source
  input/input
  particle/particle
  rig/rig
  tracking/tracking
  # Schemas of the wbx tests.
  wbx_test/types
  wbx_test/dup_first
  wbx_test/dup_last
  # Schemas of the decoder and encoder tests, fuzzer and benchmark.
  wbx_test/codec
  wbx_bench/collection
  wbx_bench/content
  # Schemas of the script tests.
  script_test/wbx
)

# Compiles each proto into <target>'s units. <target> is an interface target:
# whoever links it (directly or through a static library) links every unit
# whole, so no registration object is dropped by the linker.
function(wy_wbx_schemas target)
  cmake_parse_arguments(WY "" "PROTO_DIR" "PROTOS;DEPS" ${ARGN})
  if(NOT WY_PROTO_DIR)
    set(WY_PROTO_DIR ${CMAKE_CURRENT_SOURCE_DIR}/proto)
  endif()
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/wbx_gen)

  set(proto_path ${WY_PROTO_DIR})
  foreach(dep IN LISTS WY_DEPS)
    get_target_property(dep_path ${dep} WY_WBX_PROTO_PATH)
    list(APPEND proto_path ${dep_path})
  endforeach()
  list(APPEND proto_path ${WY_WBX_PROTO_ROOT})
  list(REMOVE_DUPLICATES proto_path)
  set(path_args)
  foreach(dir IN LISTS proto_path)
    list(APPEND path_args -I${dir})
  endforeach()

  set(srcs)
  foreach(proto IN LISTS WY_PROTOS)
    string(REGEX REPLACE "\\.proto$" "" unit ${proto})
    list(FIND WY_WBX_REGISTRATION_ORDER ${unit} rank)
    if(rank EQUAL -1)
      message(FATAL_ERROR "Schema unit ${unit} is not in WY_WBX_REGISTRATION_ORDER (cmake/WyWBX.cmake)")
    endif()
    get_property(seen GLOBAL PROPERTY WY_WBX_UNITS)
    if(unit IN_LIST seen)
      message(FATAL_ERROR "Schema unit ${unit} is compiled twice")
    endif()
    set_property(GLOBAL APPEND PROPERTY WY_WBX_UNITS ${unit})

    set(header ${gen_dir}/${unit}.wbx.h)
    set(source ${gen_dir}/${unit}.wbx.cpp)
    string(REPLACE "/" "_" depname ${unit})
    set(depfile ${gen_dir}/${depname}.d)
    add_custom_command(
      # protoc lists the outputs sorted; ninja wants the first one first.
      OUTPUT ${source} ${header}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen_dir}
      COMMAND ${WY_PROTOC} --plugin=protoc-gen-wbx=$<TARGET_FILE:wbxgen>
              --wbx_out=${gen_dir} --wbx_opt=rank=${rank}
              --dependency_out=${depfile}
              ${path_args} ${WY_PROTO_DIR}/${proto}
      DEPENDS wbxgen ${WY_PROTO_DIR}/${proto}
      DEPFILE ${depfile}
      COMMENT "Compiling schema ${proto}"
      VERBATIM)
    list(APPEND srcs ${source})
  endforeach()

  add_library(${target}_units STATIC ${srcs})
  target_include_directories(${target}_units PUBLIC ${gen_dir})
  target_link_libraries(${target}_units PUBLIC wbx ${WY_DEPS})
  wy_engine_flags(${target}_units)

  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${gen_dir})
  target_link_libraries(${target} INTERFACE wbx ${WY_DEPS}
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_units>")
  set_target_properties(${target} PROPERTIES WY_WBX_PROTO_PATH "${proto_path}")
endfunction()

# Encodes a protobuf text-format file into a binary message at build time,
# before <consumer> builds.
function(wy_wbx_encode consumer)
  cmake_parse_arguments(WY "" "SCHEMAS;PROTO;MESSAGE;INPUT;OUTPUT" "" ${ARGN})
  get_target_property(proto_path ${WY_SCHEMAS} WY_WBX_PROTO_PATH)
  set(path_args)
  set(proto_file)
  foreach(dir IN LISTS proto_path)
    list(APPEND path_args -I${dir})
    if(NOT proto_file AND EXISTS ${dir}/${WY_PROTO})
      set(proto_file ${dir}/${WY_PROTO})
    endif()
  endforeach()
  if(NOT proto_file)
    message(FATAL_ERROR "wy_wbx_encode: ${WY_PROTO} is not on the proto path of ${WY_SCHEMAS}")
  endif()
  string(REPLACE ";" "|" path_arg "${path_args}")
  get_filename_component(out_dir ${WY_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${WY_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -DPROTOC=${WY_PROTOC} -DPATH_ARGS=${path_arg}
            -DPROTO=${WY_PROTO} -DMESSAGE=${WY_MESSAGE}
            -DINPUT=${WY_INPUT} -DOUTPUT=${WY_OUTPUT}
            -P ${CMAKE_SOURCE_DIR}/cmake/WyWBXEncode.cmake
    DEPENDS ${WY_INPUT} ${proto_file} ${CMAKE_SOURCE_DIR}/cmake/WyWBXEncode.cmake
    COMMENT "Encoding ${WY_INPUT} as ${WY_MESSAGE}"
    VERBATIM)
  target_sources(${consumer} PRIVATE ${WY_OUTPUT})
  set_source_files_properties(${WY_OUTPUT} PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
endfunction()
