# AI template files: any bytes through the template manager's rebuild of the attribute sets.
vesk_add_fuzzer(ai_template ${CMAKE_CURRENT_LIST_DIR}/ai/ai_template.cpp LIBS vesk_ai)
