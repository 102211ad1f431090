# Engine content compiled from text sources at build time and packed into an
# archive that links into a program (wy_add_content). Sources are kept as
# text only: protobuf text format (encoded with protoc --encode), GLSL 1.20
# programs, Lua sources (wrapped in lua_module messages) and font
# descriptions (rasterised by the font tool). No compiled file is committed.

# The source kinds: "<source ext>|<compiled ext>|<how>|<schema target>|<proto>|<message>".
# <how> is "encode" (protobuf text), "copy" (the source is the compiled
# file), "lua" (a lua_module around the source) or "font" (a font_desc run
# through fontc) or "logo" (a logo description drawn by the logo tool, logoc,
# into a texture), "image" (a PNG or JPEG imported by imagec), "texture_set"
# (a list of images and animations packed by imagec into a texture set and
# its atlas <name>_atlas.texturec) or "input" (read by other sources, such as
# a font file named by a font_desc; not content itself). Later content kinds
# add their row here.
set(WY_CONTENT_KINDS
  "vp|vpc|copy"
  "fp|fpc|copy"
  "material|materialc|encode|render_schemas|render/material.proto|wyRenderWBX.MaterialDesc"
  "render|renderc|encode|render_schemas|render/render.proto|wyRenderWBX.RenderPrototypeDesc"
  "display_profiles|display_profilesc|encode|render_schemas|render/render.proto|wyRenderWBX.DisplayProfiles"
  "input_binding|input_bindingc|encode|input_schemas|input/input.proto|wyInputWBX.InputBinding"
  "gamepads|gamepadsc|encode|input_schemas|input/input.proto|wyInputWBX.GamepadMaps"
  "render_script|render_scriptc|lua|gameobject_schemas|gameobject/lua_module.proto|wyLuaWBX.LuaModule"
  "script|scriptc|lua|gameobject_schemas|gameobject/lua_module.proto|wyLuaWBX.LuaModule"
  "gui|guic|encode|gamesys_gui_schemas|gui/gui.proto|wyGuiWBX.SceneDesc"
  "tilegrid|tilegridc|encode|gamesys_tile_schemas|gamesys/tile.proto|wyGameSystemWBX.TileGrid"
  "collisionobject|collisionobjectc|encode|gamesys_physics_schemas|gamesys/physics.proto|wyPhysicsWBX.CollisionObjectDesc"
  "convexshape|convexshapec|encode|gamesys_physics_schemas|gamesys/physics.proto|wyPhysicsWBX.ConvexShape"
  "gui_script|gui_scriptc|lua|gameobject_schemas|gameobject/lua_module.proto|wyLuaWBX.LuaModule"
  "lua|luac|lua|gameobject_schemas|gameobject/lua_module.proto|wyLuaWBX.LuaModule"
  "font|fontc|font|render_font_schemas|render/font.proto|wyRenderWBX.FontDesc"
  "collection|collectionc|encode|gameobject_schemas|gameobject/gameobject.proto|wyGameObjectWBX.CollectionDesc"
  "go|goc|encode|gameobject_schemas|gameobject/gameobject.proto|wyGameObjectWBX.PrototypeDesc"
  "project|projectc|copy"
  "logo|texturec|logo"
  "wav|wavc|copy"
  "ogg|oggc|copy"
  "sound|soundc|encode|gamesys_sound_schemas|gamesys/sound.proto|wySoundWBX.SoundDesc"
  "label|labelc|encode|gamesys_label_schemas|gamesys/label.proto|wyGameSystemWBX.LabelDesc"
  "camera|camerac|encode|gamesys_label_schemas|gamesys/camera.proto|wyGamesysWBX.CameraDesc"
  "light|lightc|encode|gamesys_schemas|gamesys/gamesys.proto|wyGameSystemWBX.LightDesc"
  "factory|factoryc|encode|gamesys_schemas|gamesys/gamesys.proto|wyGameSystemWBX.FactoryDesc"
  "collectionfactory|collectionfactoryc|encode|gamesys_schemas|gamesys/gamesys.proto|wyGameSystemWBX.CollectionFactoryDesc"
  "collectionproxy|collectionproxyc|encode|gamesys_schemas|gamesys/gamesys.proto|wyGameSystemWBX.CollectionProxyDesc"
  "texture_set_desc|texturesetc|encode|gamesys_sprite_schemas|gamesys/texture_set.proto|wyGameSystemWBX.TextureSet"
  "particlefx|particlefxc|encode|particle_schemas|particle/particle.proto|wyParticleWBX.ParticleFX"
  "spinemodel|spinemodelc|encode|gamesys_spine_schemas|gamesys/spine.proto|wyGameSystemWBX.SpineModelDesc"
  "model|modelc|encode|gamesys_model_schemas|gamesys/model.proto|wyModelWBX.Model"
  "png|texturec|image"
  "jpg|texturec|image"
  "jpeg|texturec|image"
  "texture_set|texturesetc|texture_set"
  "sprite|spritec|encode|gamesys_sprite_schemas|gamesys/sprite.proto|wyGameSystemWBX.SpriteDesc"
  "ttf|-|input"
  "otf|-|input")

# Folders searched for a font a font_desc names by file name (after the
# folder of the font_desc itself).
set(WY_CONTENT_FONT_DIRS /usr/share/fonts/truetype/dejavu)

# The -I arguments of a schema target, joined with "|", and the full path of
# proto on them.
function(_wy_content_proto_path schemas proto out_args out_file)
  get_target_property(proto_path ${schemas} WY_WBX_PROTO_PATH)
  set(args)
  set(file)
  foreach(dir IN LISTS proto_path)
    list(APPEND args -I${dir})
    if(NOT file AND EXISTS ${dir}/${proto})
      set(file ${dir}/${proto})
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "wy_add_content: ${proto} is not on the proto path of ${schemas}")
  endif()
  string(REPLACE ";" "|" args "${args}")
  set(${out_args} "${args}" PARENT_SCOPE)
  set(${out_file} "${file}" PARENT_SCOPE)
endfunction()

# wy_add_content(<target> SOURCE_DIR <folder> PREFIX </name> SYMBOL <name>
#                [ENCRYPT_EXT ext...] [STORE_EXT ext...])
# Compiles every source under SOURCE_DIR whose extension is a row of
# WY_CONTENT_KINDS into <build>/<target>_content/<relative path> with the
# compiled extension (a.material -> a.materialc), then packs that folder with
# wy_add_archive as PREFIX/<relative path> into the static library <target>
# (ENCRYPT_EXT and STORE_EXT as there; their extensions are compiled ones).
# A Lua source's entry names its file as PREFIX/<relative path> and lists the
# modules it requires with their files (require "a.b" -> "/a/b.luac"). Files
# with other extensions (README.md) are not content and are skipped.
function(wy_add_content target)
  cmake_parse_arguments(WY "" "SOURCE_DIR;PREFIX;SYMBOL" "ENCRYPT_EXT;STORE_EXT" ${ARGN})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}_content)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${WY_SOURCE_DIR} ${WY_SOURCE_DIR}/*)
  set(outputs)
  foreach(rel ${sources})
    get_filename_component(name ${rel} NAME)
    if(name MATCHES "^\\.")
      continue()
    endif()
    string(REGEX MATCH "[^.]+$" ext ${name})
    set(kind)
    foreach(row ${WY_CONTENT_KINDS})
      string(REPLACE "|" ";" parts ${row})
      list(GET parts 0 source_ext)
      if(source_ext STREQUAL ext)
        set(kind ${parts})
      endif()
    endforeach()
    if(NOT kind)
      continue()
    endif()
    list(GET kind 1 compiled_ext)
    list(GET kind 2 how)
    string(REGEX REPLACE "[^.]+$" "${compiled_ext}" out_rel ${rel})
    set(in ${WY_SOURCE_DIR}/${rel})
    set(out ${stage}/${out_rel})
    get_filename_component(out_dir ${out} DIRECTORY)
    if(how STREQUAL "input")
      continue()
    elseif(how STREQUAL "copy")
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${in} ${out}
        DEPENDS ${in}
        COMMENT "Content ${WY_PREFIX}/${out_rel}"
        VERBATIM)
    elseif(how STREQUAL "logo")
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND $<TARGET_FILE:logoc> ${in} ${out}
        DEPENDS ${in} logoc
        COMMENT "Content ${WY_PREFIX}/${out_rel}"
        VERBATIM)
    elseif(how STREQUAL "image")
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND $<TARGET_FILE:imagec> texture ${in} ${out}
        DEPENDS ${in} imagec
        COMMENT "Content ${WY_PREFIX}/${out_rel}"
        VERBATIM)
    elseif(how STREQUAL "texture_set")
      string(REGEX REPLACE "\\.[^.]+$" "_atlas.texturec" atlas_rel ${rel})
      add_custom_command(OUTPUT ${out} ${stage}/${atlas_rel}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND $<TARGET_FILE:imagec> texture_set ${in} ${out} ${stage}/${atlas_rel} ${WY_PREFIX}/${atlas_rel}
        DEPENDS ${in} imagec
        COMMENT "Content ${WY_PREFIX}/${out_rel}"
        VERBATIM)
      list(APPEND outputs ${stage}/${atlas_rel})
    else()
      list(GET kind 3 schemas)
      list(GET kind 4 proto)
      list(GET kind 5 message)
      _wy_content_proto_path(${schemas} ${proto} path_arg proto_file)
      if(how STREQUAL "encode")
        add_custom_command(OUTPUT ${out}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
          COMMAND ${CMAKE_COMMAND} -DPROTOC=${WY_PROTOC} -DPATH_ARGS=${path_arg}
                  -DPROTO=${proto} -DMESSAGE=${message} -DINPUT=${in} -DOUTPUT=${out}
                  -P ${CMAKE_SOURCE_DIR}/cmake/WyWBXEncode.cmake
          DEPENDS ${in} ${proto_file} ${CMAKE_SOURCE_DIR}/cmake/WyWBXEncode.cmake
          COMMENT "Content ${WY_PREFIX}/${out_rel}"
          VERBATIM)
      elseif(how STREQUAL "lua")
        add_custom_command(OUTPUT ${out}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
          COMMAND ${CMAKE_COMMAND} -DPROTOC=${WY_PROTOC} -DPATH_ARGS=${path_arg}
                  -DPROTO=${proto} -DMESSAGE=${message} -DINPUT=${in} -DOUTPUT=${out}
                  -DFILENAME=${WY_PREFIX}/${rel}
                  -P ${CMAKE_SOURCE_DIR}/cmake/WyContentLua.cmake
          DEPENDS ${in} ${proto_file} ${CMAKE_SOURCE_DIR}/cmake/WyContentLua.cmake
                  ${CMAKE_SOURCE_DIR}/cmake/WyWBXEncode.cmake
          COMMENT "Content ${WY_PREFIX}/${out_rel}"
          VERBATIM)
      elseif(how STREQUAL "font")
        get_filename_component(in_dir ${in} DIRECTORY)
        string(REPLACE ";" "|" font_dirs "${in_dir};${WY_CONTENT_FONT_DIRS}")
        add_custom_command(OUTPUT ${out}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
          COMMAND ${CMAKE_COMMAND} -DPROTOC=${WY_PROTOC} -DPATH_ARGS=${path_arg}
                  -DPROTO=${proto} -DMESSAGE=${message} -DINPUT=${in} -DOUTPUT=${out}
                  -DFONTC=$<TARGET_FILE:fontc> -DFONT_DIRS=${font_dirs}
                  -P ${CMAKE_SOURCE_DIR}/cmake/WyContentFont.cmake
          DEPENDS ${in} ${proto_file} fontc ${CMAKE_SOURCE_DIR}/cmake/WyContentFont.cmake
          COMMENT "Content ${WY_PREFIX}/${out_rel}"
          VERBATIM)
      else()
        message(FATAL_ERROR "wy_add_content: unknown kind '${how}' for .${ext}")
      endif()
    endif()
    list(APPEND outputs ${out})
  endforeach()
  wy_add_archive(${target} SOURCE_DIR ${stage} PREFIX ${WY_PREFIX} SYMBOL ${WY_SYMBOL}
    ENCRYPT_EXT ${WY_ENCRYPT_EXT} STORE_EXT ${WY_STORE_EXT} INPUTS ${outputs})
  # What the archive was made from, for tests that read entries back.
  set_target_properties(${target} PROPERTIES WY_CONTENT_SOURCE_DIR ${WY_SOURCE_DIR} WY_CONTENT_STAGE_DIR ${stage})
endfunction()
