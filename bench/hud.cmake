# One in-game HUD frame in instinct mode with every widget (the radar over 256 guards, 32 view cones, 64 sense marks)
# through the HUD's Process, against replaying the same recorded UI-server calls.
if(TARGET vesk_client)
  add_executable(bench_hud_radar ${CMAKE_CURRENT_LIST_DIR}/hud/HudRadarBench.cpp)
  target_link_libraries(bench_hud_radar PRIVATE vesk_client_hud vesk_client vesk_ui_writers resvault benchmark::benchmark vesk_options)
  target_include_directories(bench_hud_radar PRIVATE ${PROJECT_SOURCE_DIR}/tools/databuilder)
  target_compile_definitions(bench_hud_radar PRIVATE VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VESK_BENCH_TMP_DIR="${PROJECT_BINARY_DIR}/bench-tmp")
endif()
