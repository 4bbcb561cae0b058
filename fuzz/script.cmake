# Fuzz targets of the script interpreter: the lexer/parser and the precompiled-chunk loader.
if(TARGET vesk_script)
  vesk_add_fuzzer(script_parse ${CMAKE_CURRENT_LIST_DIR}/script/script_parse.cpp LIBS vesk_script)
  vesk_add_fuzzer(script_undump ${CMAKE_CURRENT_LIST_DIR}/script/script_undump.cpp LIBS vesk_script)
endif()
