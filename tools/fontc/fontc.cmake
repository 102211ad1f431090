# wy_add_font(<consumer> FONT <ttf> SIZE <pixels> CACHE_WIDTH <w> CACHE_HEIGHT <h>
#             MATERIAL <material path> OUTPUT <fontc file>)
# Rasterises a font with the font tool (fontc) at build time, before <consumer> builds.
function(wy_add_font consumer)
  cmake_parse_arguments(WY "" "FONT;SIZE;CACHE_WIDTH;CACHE_HEIGHT;MATERIAL;OUTPUT" "" ${ARGN})
  get_filename_component(out_dir ${WY_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${WY_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND $<TARGET_FILE:fontc> ${WY_FONT} ${WY_OUTPUT} ${WY_SIZE} ${WY_CACHE_WIDTH} ${WY_CACHE_HEIGHT} ${WY_MATERIAL}
    DEPENDS fontc ${WY_FONT}
    COMMENT "Rasterising ${WY_FONT} at ${WY_SIZE} px"
    VERBATIM)
  target_sources(${consumer} PRIVATE ${WY_OUTPUT})
  set_source_files_properties(${WY_OUTPUT} PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
endfunction()
