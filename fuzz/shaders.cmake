# The shader assembler (any text) and the shader bytecode reader (any tokens; what it accepts
# must also run on the shader machine without faults).
vesk_add_fuzzer(shader_asm ${CMAKE_CURRENT_LIST_DIR}/shaders/shader_asm.cpp LIBS vesk_platform)
vesk_add_fuzzer(shader_bytecode ${CMAKE_CURRENT_LIST_DIR}/shaders/shader_bytecode.cpp LIBS vesk_platform)
# The constant table of a compiled program's code (any tokens, with an end token after them).
vesk_add_fuzzer(shader_ctab ${CMAKE_CURRENT_LIST_DIR}/shaders/shader_ctab.cpp LIBS vesk_platform)
