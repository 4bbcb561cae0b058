# The terrain world's readers: the world file (every chunk the world reads, from a memory file).
if(TARGET vesk_terrain)
  file(GLOB terrainworld_fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/terrainworld/*.cpp)
  foreach(src IN LISTS terrainworld_fuzzers)
    get_filename_component(name ${src} NAME_WE)
    vesk_add_fuzzer(${name} ${src} LIBS vesk_terrain)
  endforeach()
endif()
