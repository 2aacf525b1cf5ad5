# Reads a font description and adds the fontbake command; the outputs go to OUT_VAR.
function(game_data_font source stage stem out_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} lines)
  set(ttf "")
  set(height "")
  foreach(line ${lines})
    if(line MATCHES "^ttf[ \t]+(.+)$")
      set(ttf ${CMAKE_MATCH_1})
    elseif(line MATCHES "^height[ \t]+([0-9]+)$")
      set(height ${CMAKE_MATCH_1})
    elseif(NOT line MATCHES "^[ \t]*(#.*)?$")
      message(FATAL_ERROR "${source}: a line other than \"ttf <file>\" or \"height <pixels>\": ${line}")
    endif()
  endforeach()
  if(ttf STREQUAL "" OR height STREQUAL "")
    message(FATAL_ERROR "${source} needs a \"ttf <file>\" and a \"height <pixels>\" line")
  endif()
  cmake_path(REMOVE_EXTENSION stem LAST_ONLY OUTPUT_VARIABLE base)
  cmake_path(GET base PARENT_PATH folder)
  set(texture_name "\\${base}.png.prd")
  string(REPLACE "/" "\\" texture_name "${texture_name}")
  set(fdx ${stage}/${stem})
  set(png ${stage}/${base}.png)
  add_custom_command(OUTPUT ${fdx} ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${folder}
    COMMAND fontbake ${ttf} ${height} ${fdx} ${png} --texture "${texture_name}"
    DEPENDS fontbake ${source} ${ttf}
    COMMENT "fontbake ${stem}"
    VERBATIM)
  set(${out_var} ${fdx} ${png} PARENT_SCOPE)
endfunction()

# game_data(NAME SOURCES file... OUTPUT file.bd9 [BASE folder])
#
# Makes a bundle from data sources at build time, rebuilt when a source changes. Relative
# sources are taken below BASE (default: the current source folder), and each source's
# path below BASE is kept:
#   X.scene.xml  a scene description, made by meshc into X.shape, X.kdt and a material and
#           mesh per material (X.<material>.mtl, X.<material>.mesh) in the same folder
#   X.char.xml  a character description, made by charc into X.tree, X.xcf, a skin and
#           its material (X.skin, X.mtl) and an animation a clip (X.<clip>.anim)
#   X.xml   a property-book description, compiled by bookc into X (name it "Foo.prx.xml")
#   X.pvms  a script module's text, assembled by pvmasm into X.pvm beside the bundle,
#           where the game's search roots find modules
#   X.fdx.font  a font's description, lines "ttf <TrueType file>" and "height <pixels>",
#           baked by fontbake into X.fdx and its glyph texture X.png in the same folder
#   others  (".png", ".fx", ".fdx", ".prx", ...) packed as they are
# The bundle is packed by bundlepack from a staging folder beside OUTPUT; a relative
# OUTPUT is taken below the current binary folder. The target NAME builds it with ALL.
function(game_data name)
  cmake_parse_arguments(G "" "OUTPUT;BASE" "SOURCES" ${ARGN})
  if(NOT G_OUTPUT OR NOT G_SOURCES)
    message(FATAL_ERROR "game_data(${name}) needs SOURCES and OUTPUT")
  endif()
  if(NOT G_BASE)
    set(G_BASE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  cmake_path(ABSOLUTE_PATH G_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  cmake_path(GET G_OUTPUT PARENT_PATH out_dir)
  set(stage ${out_dir}/${name}.stage)
  set(staged "")
  set(modules "")
  foreach(source ${G_SOURCES})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${G_BASE})
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${G_BASE} OUTPUT_VARIABLE relative)
    cmake_path(GET relative EXTENSION LAST_ONLY extension)
    cmake_path(REMOVE_EXTENSION relative LAST_ONLY OUTPUT_VARIABLE stem)
    cmake_path(GET stem EXTENSION LAST_ONLY inner_extension)
    if(extension STREQUAL ".xml" AND inner_extension STREQUAL ".scene")
      # The meshes and materials are named by the scene's materials, which only meshc
      # reads: the shape and the collision mesh stand for the run.
      cmake_path(REMOVE_EXTENSION stem LAST_ONLY OUTPUT_VARIABLE scene)
      cmake_path(GET scene PARENT_PATH scene_folder)
      set(target_dir ${stage}/${scene_folder})
      add_custom_command(OUTPUT ${stage}/${scene}.shape ${stage}/${scene}.kdt
        COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
        COMMAND meshc ${source} ${target_dir} --folder "/${scene_folder}"
        DEPENDS meshc ${source}
        COMMENT "meshc ${relative}")
      list(APPEND staged ${stage}/${scene}.shape ${stage}/${scene}.kdt)
    elseif(extension STREQUAL ".xml" AND inner_extension STREQUAL ".char")
      # The animations are named by the clips, which only charc reads: the node tree and
      # the character data stand for the run.
      cmake_path(REMOVE_EXTENSION stem LAST_ONLY OUTPUT_VARIABLE character)
      cmake_path(GET character PARENT_PATH character_folder)
      set(target_dir ${stage}/${character_folder})
      add_custom_command(OUTPUT ${stage}/${character}.tree ${stage}/${character}.xcf
        COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
        COMMAND charc ${source} ${target_dir} --folder "/${character_folder}"
        DEPENDS charc ${source}
        COMMENT "charc ${relative}")
      list(APPEND staged ${stage}/${character}.tree ${stage}/${character}.xcf)
    elseif(extension STREQUAL ".xml")
      set(target_file ${stage}/${stem})
      cmake_path(GET target_file PARENT_PATH target_dir)
      add_custom_command(OUTPUT ${target_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
        COMMAND bookc ${source} ${target_file}
        DEPENDS bookc ${source}
        COMMENT "bookc ${relative}")
      list(APPEND staged ${target_file})
    elseif(extension STREQUAL ".font")
      game_data_font(${source} ${stage} ${stem} font_outputs)
      list(APPEND staged ${font_outputs})
    elseif(extension STREQUAL ".pvms")
      set(target_file ${out_dir}/${stem}.pvm)
      cmake_path(GET target_file PARENT_PATH target_dir)
      add_custom_command(OUTPUT ${target_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
        COMMAND pvmasm ${source} ${target_file}
        DEPENDS pvmasm ${source}
        COMMENT "pvmasm ${relative}")
      list(APPEND modules ${target_file})
    else()
      set(target_file ${stage}/${relative})
      cmake_path(GET target_file PARENT_PATH target_dir)
      add_custom_command(OUTPUT ${target_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${target_file}
        DEPENDS ${source}
        COMMENT "Staging ${relative}")
      list(APPEND staged ${target_file})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${G_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND bundlepack ${stage} ${G_OUTPUT}
    DEPENDS bundlepack ${staged}
    COMMENT "Packing ${G_OUTPUT}")
  add_custom_target(${name} ALL DEPENDS ${G_OUTPUT} ${modules})
endfunction()
