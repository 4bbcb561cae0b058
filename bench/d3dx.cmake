# Texture loading from image files in memory, against ImageMagick's library decoding the same
# bytes in the same process (the reference is left out when the library is not installed).
add_executable(bench_d3dx ${CMAKE_CURRENT_LIST_DIR}/d3dx/bench_d3dx.cpp)
target_link_libraries(bench_d3dx PRIVATE vesk_platform benchmark::benchmark vesk_options)
pkg_check_modules(MAGICKCORE IMPORTED_TARGET MagickCore)
if(MAGICKCORE_FOUND)
  target_link_libraries(bench_d3dx PRIVATE PkgConfig::MAGICKCORE)
  target_compile_definitions(bench_d3dx PRIVATE VESK_HAVE_MAGICK=1)
else()
  target_compile_definitions(bench_d3dx PRIVATE VESK_HAVE_MAGICK=0)
endif()
