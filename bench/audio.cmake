# The audio layer's mixer against SDL2's SDL_MixAudioFormat, and the Ogg stream decoder on the
# archived demo music against libvorbisfile's ov_read on a plain file.
if(TARGET vesk_audio)
  pkg_check_modules(AUDIO_BENCH_SDL2 IMPORTED_TARGET sdl2)
  if(AUDIO_BENCH_SDL2_FOUND)
    add_executable(bench_audio ${CMAKE_CURRENT_LIST_DIR}/audio/AudioBench.cpp)
    target_link_libraries(bench_audio PRIVATE vesk_audio benchmark::benchmark PkgConfig::AUDIO_BENCH_SDL2 vesk_options)
    target_compile_definitions(bench_audio PRIVATE VESK_BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data")
    # The demo archive is made by the data builder (its target is defined after this folder).
    add_dependencies(bench_audio vesk_demo_data)
  endif()
endif()
