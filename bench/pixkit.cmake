# The 2D graphics library's blitters against SDL2's SDL_BlitSurface and memcpy.
if(TARGET pixkit)
  pkg_check_modules(PIXKIT_BENCH_SDL2 IMPORTED_TARGET sdl2)
  if(PIXKIT_BENCH_SDL2_FOUND)
    add_executable(bench_pixkit ${CMAKE_CURRENT_LIST_DIR}/pixkit/blits_bench.cpp)
    target_link_libraries(bench_pixkit PRIVATE benchmark::benchmark pixkit PkgConfig::PIXKIT_BENCH_SDL2 vesk_options)
  endif()
endif()
