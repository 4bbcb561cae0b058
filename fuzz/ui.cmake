# The UI toolkit's readers of outside bytes: font files, sprite files, local-strings files and
# window files (the windows then referenced, given input and closed), and rich-text pages.
if(TARGET vesk_ui)
  vesk_add_fuzzer(ui_font ${CMAKE_CURRENT_LIST_DIR}/ui/ui_font.cpp LIBS vesk_ui)
  vesk_add_fuzzer(ui_sprite ${CMAKE_CURRENT_LIST_DIR}/ui/ui_sprite.cpp LIBS vesk_ui)
  vesk_add_fuzzer(ui_strings ${CMAKE_CURRENT_LIST_DIR}/ui/ui_strings.cpp LIBS vesk_ui)
  vesk_add_fuzzer(ui_window ${CMAKE_CURRENT_LIST_DIR}/ui/ui_window.cpp LIBS vesk_ui)
  vesk_add_fuzzer(ui_richtext ${CMAKE_CURRENT_LIST_DIR}/ui/ui_richtext.cpp LIBS vesk_ui vesk_ui_writers)
endif()
