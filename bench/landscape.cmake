# Height and box queries of the terrain mesh over 4,096 leaves, against a ray over every triangle
# and a box test of every leaf, and the landscape's leaf collection against a frustum test of
# every leaf box.
# The writers are defined later, in tools; the link resolves them by name.
if(TARGET vesk_landscape)
  add_executable(bench_landscape ${CMAKE_CURRENT_LIST_DIR}/landscape/LandscapeBench.cpp)
  target_link_libraries(bench_landscape PRIVATE vesk_landscape vesk_landscape_writers benchmark::benchmark vesk_options)
endif()
