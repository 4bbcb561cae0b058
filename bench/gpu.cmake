# Frames per second of the software graphics device, against Mesa's llvmpipe where installed.
if(TARGET vesk_gpu_oracle)
  add_executable(bench_gpu ${CMAKE_CURRENT_LIST_DIR}/gpu/bench_gpu.cpp)
  target_link_libraries(bench_gpu PRIVATE vesk_gpu_oracle benchmark::benchmark)
endif()

# The OpenGL back-end's own cost per draw call at a 1x1 back buffer, beside the software device's.
if(TARGET vesk_gpu_gl)
  add_executable(bench_gpu_gl_draws ${CMAKE_CURRENT_LIST_DIR}/gpu/GlDrawBench.cpp)
  target_link_libraries(bench_gpu_gl_draws PRIVATE vesk_gpu_gl benchmark::benchmark vesk_options)
  target_include_directories(bench_gpu_gl_draws PRIVATE ${PROJECT_SOURCE_DIR}/src)
endif()

# The device's StretchRect on a frame's copies against the plain texel-by-texel loop.
add_executable(bench_gpu_copy ${CMAKE_CURRENT_LIST_DIR}/gpu/StretchRectBench.cpp)
target_link_libraries(bench_gpu_copy PRIVATE vesk_platform benchmark::benchmark vesk_options)
target_include_directories(bench_gpu_copy PRIVATE ${PROJECT_SOURCE_DIR}/src)

# The general sampler's reads of a colour table and a two-channel shadow map against the plain
# texel-by-texel decode and filter.
add_executable(bench_gpu_reads ${CMAKE_CURRENT_LIST_DIR}/gpu/TextureReadsBench.cpp)
target_link_libraries(bench_gpu_reads PRIVATE vesk_platform benchmark::benchmark vesk_options)
target_include_directories(bench_gpu_reads PRIVATE ${PROJECT_SOURCE_DIR}/src)

# The demo level's captured frames replayed at 1 and 8 threads, checked against the game's own
# pictures. The captures are made by the target bench_gpu_captures, which the default build leaves
# out (it runs the game): this build's game plays the data's capture script headless at 1280x720 on
# a copy of the demo data, and the files it writes are moved into captures/.
set(VESK_BENCH_CAPTURE_DIR ${CMAKE_BINARY_DIR}/captures)
add_executable(bench_gpu_replay ${CMAKE_CURRENT_LIST_DIR}/gpu/ReplayBench.cpp)
target_link_libraries(bench_gpu_replay PRIVATE vesk_platform benchmark::benchmark vesk_options)
target_include_directories(bench_gpu_replay PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(bench_gpu_replay PRIVATE VESK_CAPTURE_DEFAULT_DIR="${VESK_BENCH_CAPTURE_DIR}")
# The same frames on the software device and on the OpenGL device over a headless context, the
# OpenGL pictures checked against the software ones, with the ratio of their frame times.
if(TARGET vesk_gpu_gl)
  add_executable(bench_gpu_gl_replay ${CMAKE_CURRENT_LIST_DIR}/gpu/GlReplayBench.cpp)
  target_link_libraries(bench_gpu_gl_replay PRIVATE vesk_gpu_gl benchmark::benchmark vesk_options)
  target_include_directories(bench_gpu_gl_replay PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(bench_gpu_gl_replay PRIVATE VESK_CAPTURE_DEFAULT_DIR="${VESK_BENCH_CAPTURE_DIR}")
endif()
if(TARGET game)
  set(run ${VESK_BENCH_CAPTURE_DIR}/run)
  add_custom_target(bench_gpu_captures
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${run} ${VESK_BENCH_CAPTURE_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${run}/user
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/data ${run}/data
    COMMAND sh -c [[printf '\n%s\n' 'ParseFile Playthrough\capture.vesk' >> "$0/data/Scripts/startup.vesk"]] ${run}
    COMMAND ${CMAKE_COMMAND} -E env --unset=VESK_DATA_DIR VESK_HEADLESS=1 VESK_USER_DIR=${run}/user
      $<TARGET_FILE:game> -data ${run}/data -playthrough Playthrough/capture.txt -res 1280x720
    COMMAND sh -c [[mv "$0/user/My Games/Vesk/"*.vcap "$1"/]] ${run} ${VESK_BENCH_CAPTURE_DIR}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${run}
    COMMENT "Capturing the demo level's frames into ${VESK_BENCH_CAPTURE_DIR}"
    VERBATIM)
  add_dependencies(bench_gpu_captures game)
endif()
