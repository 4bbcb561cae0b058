# The animation configurator's inputs, each seeded by its tests: any bytes as the animation
# database (a VScript image, or a text of lines that builds one), as a command text on the demo
# guard's database, as the chair file, and as the saved record of lent level objects.
vesk_add_fuzzer(ai_anim_database ${CMAKE_CURRENT_LIST_DIR}/aianim/ai_anim_database.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_anim_commands ${CMAKE_CURRENT_LIST_DIR}/aianim/ai_anim_commands.cpp
  LIBS vesk_ai_tasks_combat vesk_ai vesk_ai_demo_data)
vesk_add_fuzzer(ai_anim_chairs ${CMAKE_CURRENT_LIST_DIR}/aianim/ai_anim_chairs.cpp LIBS vesk_ai_tasks_combat vesk_ai)
vesk_add_fuzzer(ai_anim_brush_save ${CMAKE_CURRENT_LIST_DIR}/aianim/ai_anim_brush_save.cpp
  LIBS vesk_ai_tasks_combat vesk_ai vesk_world)
foreach(t fuzz_ai_anim_commands fuzz_ai_anim_brush_save)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/src)
  endif()
endforeach()
