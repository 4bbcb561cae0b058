# The 2D graphics library's file readers: TGA, JPEG, FLI/FLC and the "PXRF" font file.
if(TARGET pixkit)
  foreach(name pixkit_tga pixkit_jpeg pixkit_flc pixkit_font)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/pixkit/${name}.cpp LIBS pixkit resvault)
  endforeach()
endif()
