# Logic images of the AI's decision machines: any bytes as a logic file, built and stepped.
vesk_add_fuzzer(logic_image ${CMAKE_CURRENT_LIST_DIR}/ailogic/logic_image.cpp LIBS vesk_ai)
