# The HUD's readers of outside bytes: the UI configuration through the HUD's start-up, and the
# HUD's record of a saved game.
if(TARGET vesk_client)
  vesk_add_fuzzer(hud_config ${CMAKE_CURRENT_LIST_DIR}/hud/hud_config.cpp LIBS vesk_client_hud vesk_client)
  vesk_add_fuzzer(hud_state ${CMAKE_CURRENT_LIST_DIR}/hud/hud_state.cpp LIBS vesk_client_hud vesk_client)
  # The objective pop-up's lines from a level script's calls.
  vesk_add_fuzzer(hud_popup_lines ${CMAKE_CURRENT_LIST_DIR}/hud/hud_popup_lines.cpp LIBS vesk_client_hud vesk_client)
  # Texts from scripts through the tip window's expansion.
  vesk_add_fuzzer(hud_tip_text ${CMAKE_CURRENT_LIST_DIR}/hud/hud_tip_text.cpp LIBS vesk_client_hud vesk_client)
endif()
# The subtitle from a level script: its cut, its wrap into lines and its draw.
if(TARGET vesk_client AND TARGET vesk_ui_writers)
  vesk_add_fuzzer(hud_subtitle ${CMAKE_CURRENT_LIST_DIR}/hud/hud_subtitle.cpp LIBS vesk_client_hud vesk_client vesk_ui_writers)
endif()
