# The renderer's readers of outside bytes: shader cache files (what the reader takes must make a
# program on the device), the loading options of texture names, and the two-channel normal-map
# DDS files (through a render server on the headless device).
if(TARGET vesk_render)
  vesk_add_fuzzer(render_shader_cache ${CMAKE_CURRENT_LIST_DIR}/render/render_shader_cache.cpp LIBS vesk_render)
  vesk_add_fuzzer(render_texture_options ${CMAKE_CURRENT_LIST_DIR}/render/render_texture_options.cpp LIBS vesk_render)
  vesk_add_fuzzer(render_normal_map ${CMAKE_CURRENT_LIST_DIR}/render/render_normal_map.cpp LIBS vesk_render)
endif()
