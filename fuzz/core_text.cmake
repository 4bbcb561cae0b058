# Text readers of the engine core: console lines and command files, and the line parser of
# plain data files.
vesk_add_fuzzer(console_line ${CMAKE_CURRENT_LIST_DIR}/core_text/console_line.cpp LIBS vesk_core)
vesk_add_fuzzer(simple_parser ${CMAKE_CURRENT_LIST_DIR}/core_text/simple_parser.cpp LIBS vesk_core)
