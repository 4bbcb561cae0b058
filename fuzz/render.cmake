# The renderer's readers of outside bytes: shader cache files (what the reader takes must make a
# program on the device), the loading options of texture names, and the two-channel normal-map
# DDS files (through a render server on the headless device); and the effect system's: effect
# text through the effect parser (with the files it names, its passes then applied), and the
# shader arena (its effects then found and applied).
if(TARGET vesk_render)
  vesk_add_fuzzer(render_shader_cache ${CMAKE_CURRENT_LIST_DIR}/render/render_shader_cache.cpp LIBS vesk_render)
  vesk_add_fuzzer(render_texture_options ${CMAKE_CURRENT_LIST_DIR}/render/render_texture_options.cpp LIBS vesk_render)
  vesk_add_fuzzer(render_normal_map ${CMAKE_CURRENT_LIST_DIR}/render/render_normal_map.cpp LIBS vesk_render)
  vesk_add_fuzzer(effect_text ${CMAKE_CURRENT_LIST_DIR}/render/effect_text.cpp LIBS vesk_render)
  vesk_add_fuzzer(shader_arena ${CMAKE_CURRENT_LIST_DIR}/render/shader_arena.cpp LIBS vesk_render)
endif()
