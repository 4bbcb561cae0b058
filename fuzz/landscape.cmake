# The landscape's readers: explosion definitions (a VScript file), the landscape file, cinematic
# camera files and the world properties' "Terrain" and "Sky" blocks.
if(TARGET vesk_landscape)
  file(GLOB landscape_fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/landscape/*.cpp)
  foreach(src IN LISTS landscape_fuzzers)
    get_filename_component(name ${src} NAME_WE)
    vesk_add_fuzzer(${name} ${src} LIBS vesk_landscape)
  endforeach()
endif()
