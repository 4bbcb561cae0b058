# The HLSL compiler (any text, any macros): it refuses with an error text, or its output is
# a stream the device accepts and that runs on the shader machine without faults.
vesk_add_fuzzer(hlsl_compile ${CMAKE_CURRENT_LIST_DIR}/hlsl/hlsl_compile.cpp LIBS vesk_platform)
