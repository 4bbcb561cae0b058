# Sixteen characters' cloth stepped by the level's cloth worker (synchronised on the main thread,
# colliders from bones, sub-steps, the correction pass, cloth-bone matrices) against their model
# cloth controllers stepped alone on the same cloths.
if(TARGET vesk_client)
  add_executable(bench_cloth_worker ${CMAKE_CURRENT_LIST_DIR}/clothworker/ClothWorkerBench.cpp)
  target_link_libraries(bench_cloth_worker PRIVATE vesk_client vesk_mesh_writers vesk_world_writers
    vesk_physics_config benchmark::benchmark vesk_options)
endif()
