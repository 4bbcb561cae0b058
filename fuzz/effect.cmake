# The effect readers: single effect files and effect libraries, with the particle system,
# material and track data inside them.
if(TARGET vesk_world)
  vesk_add_fuzzer(effect_file ${CMAKE_CURRENT_LIST_DIR}/effect/effect_file.cpp LIBS vesk_world)
  vesk_add_fuzzer(effect_library ${CMAKE_CURRENT_LIST_DIR}/effect/effect_library.cpp LIBS vesk_world)
endif()
