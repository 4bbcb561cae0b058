# Box queries and the view walk of the quad tree over 10,000 items, against Boost.Geometry's
# R-tree on the same boxes and a camera test of every item.
find_path(BOOST_GEOMETRY_INCLUDE_DIR boost/geometry/index/rtree.hpp)
if(TARGET vesk_world AND BOOST_GEOMETRY_INCLUDE_DIR)
  add_executable(bench_world ${CMAKE_CURRENT_LIST_DIR}/world/QuadTreeBench.cpp)
  target_include_directories(bench_world PRIVATE ${BOOST_GEOMETRY_INCLUDE_DIR})
  target_link_libraries(bench_world PRIVATE vesk_world benchmark::benchmark vesk_options)
endif()
