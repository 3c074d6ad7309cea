# Included by gui/CMakeLists.txt: a generated source must be made in the
# folder of the target that compiles it.
# Fonts: the font object, the bitmap-font format, the fallback walk and the
# eight built-in fonts, whose source is rendered from wisp Sans at build time
# (tools/gen_builtin_fonts; a cross build runs it under the emulator). They
# are part of the toolkit library: qox_init hands the theme its default font.
set(builtin_fonts ${CMAKE_CURRENT_BINARY_DIR}/font/qox_font_builtin_data.cpp)
add_custom_command(
  OUTPUT ${builtin_fonts}
  COMMAND gen_builtin_fonts ${builtin_fonts}
  DEPENDS gen_builtin_fonts
  COMMENT "Rendering the built-in fonts"
  VERBATIM)
target_sources(qoxgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qox_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qox_font_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qox_font_cache_dir.cpp
  ${builtin_fonts}
)
