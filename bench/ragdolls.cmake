# The ragdolls' and vehicles' own work against the libraries doing the same: a box colliding with
# 32 ragdolls of ten bodies against the collision library on their 320 objects, and one frame of
# 16 cars against the dynamics library's own calls on their 80 bodies and 64 hinge-2 joints; one
# frame of the ragdoll pass for 32 falling human ragdolls against the library stepping their 320
# bodies and 288 joints.
if(TARGET vesk_terrain)
  add_executable(bench_ragdolls ${CMAKE_CURRENT_LIST_DIR}/ragdolls/RagdollBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ragdolls/HumanRagdollBench.cpp)
  target_link_libraries(bench_ragdolls PRIVATE vesk_terrain vesk_mesh_writers benchmark::benchmark vesk_options)
endif()
