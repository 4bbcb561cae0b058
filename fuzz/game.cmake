# The game's command line: any arguments (the input split at its zero bytes).
if(TARGET vesk_game_start)
  vesk_add_fuzzer(game_command_line ${CMAKE_CURRENT_LIST_DIR}/game/game_command_line.cpp LIBS vesk_game_start)
endif()
