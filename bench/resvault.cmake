# The file system library: small entries from an archive against the disk, and inflating a large
# entry against plain zlib.
add_executable(bench_resvault ${CMAKE_CURRENT_LIST_DIR}/resvault/bench_resvault.cpp)
target_link_libraries(bench_resvault PRIVATE resvault benchmark::benchmark ZLIB::ZLIB vesk_options)
