# The level's readers of the world file's game chunks: each chunk through the dispatch, the tag
# points and the equipment packs.
vesk_add_fuzzer(level_chunks ${CMAKE_CURRENT_LIST_DIR}/level/level_chunks.cpp LIBS vesk_client)
vesk_add_fuzzer(tag_points ${CMAKE_CURRENT_LIST_DIR}/level/tag_points.cpp LIBS vesk_client)
vesk_add_fuzzer(equipment_packs ${CMAKE_CURRENT_LIST_DIR}/level/equipment_packs.cpp LIBS vesk_client)
