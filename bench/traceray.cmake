# The nearest hit of rays in a generated world of 1,024 boxes: the trace service's TraceRay against
# TestRayMesh of every brush's collision mesh.
if(TARGET vesk_terrain)
  add_executable(bench_traceray ${CMAKE_CURRENT_LIST_DIR}/traceray/TraceRayBench.cpp)
  target_link_libraries(bench_traceray PRIVATE vesk_terrain vesk_world_writers benchmark::benchmark
    vesk_options)
  target_include_directories(bench_traceray PRIVATE ${PROJECT_SOURCE_DIR}/tools/databuilder)
endif()
