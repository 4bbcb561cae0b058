# Readers of the engine core's configuration images, chunked save files and effect-definition
# texts.
vesk_add_fuzzer(vscript_image ${CMAKE_CURRENT_LIST_DIR}/core4b/vscript_image.cpp LIBS vesk_core)
vesk_add_fuzzer(chunk_reader ${CMAKE_CURRENT_LIST_DIR}/core4b/chunk_reader.cpp LIBS vesk_core)
vesk_add_fuzzer(effect_parser ${CMAKE_CURRENT_LIST_DIR}/core4b/effect_parser.cpp LIBS vesk_core)
