# The level's readers of the world file's game chunks: each chunk through the dispatch, the tag
# points and the equipment packs.
vesk_add_fuzzer(level_chunks ${CMAKE_CURRENT_LIST_DIR}/level/level_chunks.cpp LIBS vesk_client_hud vesk_client)
vesk_add_fuzzer(tag_points ${CMAKE_CURRENT_LIST_DIR}/level/tag_points.cpp LIBS vesk_client)
vesk_add_fuzzer(equipment_packs ${CMAKE_CURRENT_LIST_DIR}/level/equipment_packs.cpp LIBS vesk_client)
# Saved games loaded over the demo level.
if(TARGET vesk_app AND TARGET vesk_level_writers AND TARGET vesk_terrain)
  vesk_add_fuzzer(save_files ${CMAKE_CURRENT_LIST_DIR}/level/save_files.cpp LIBS vesk_app vesk_level_writers vesk_terrain)
endif()
# The level script's own values: the "Stream" table's items.
vesk_add_fuzzer(stream_items ${CMAKE_CURRENT_LIST_DIR}/level/stream_items.cpp LIBS vesk_client)
# The level map's description and "MAPP" state, and the floors' vector-map files.
vesk_add_fuzzer(level_map ${CMAKE_CURRENT_LIST_DIR}/level/level_map.cpp LIBS vesk_client_hud vesk_client)
vesk_add_fuzzer(vector_map ${CMAKE_CURRENT_LIST_DIR}/level/vector_map.cpp LIBS vesk_client)
vesk_add_fuzzer(mapp_state ${CMAKE_CURRENT_LIST_DIR}/level/mapp_state.cpp LIBS vesk_client)
vesk_add_fuzzer(cutscene_subtitles ${CMAKE_CURRENT_LIST_DIR}/level/cutscene_subtitles.cpp LIBS vesk_client)
# Doors, lifts, area triggers and helpers: their world-file records and saved states.
vesk_add_fuzzer(world_objects ${CMAKE_CURRENT_LIST_DIR}/level/world_objects.cpp LIBS vesk_client_hud vesk_client)
