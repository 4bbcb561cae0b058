# A vegetation map: any bytes opened as a map file, then built into the grid, culled, queried and
# batched.
if(TARGET vesk_terrain)
  vesk_add_fuzzer(vegetation_map ${CMAKE_CURRENT_LIST_DIR}/vegetation/vegetation_map.cpp LIBS vesk_terrain)
endif()
