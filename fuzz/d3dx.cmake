# Image readers of the graphics layer. One target reads any bytes (the loaders pick by magic);
# the others put a format's magic in front so that the fuzzer stays inside that loader.
vesk_add_fuzzer(d3dx_image ${CMAKE_CURRENT_LIST_DIR}/d3dx/d3dx_image.cpp LIBS vesk_platform)
foreach(kind dds bmp jpeg)
  vesk_add_fuzzer(d3dx_${kind} ${CMAKE_CURRENT_LIST_DIR}/d3dx/d3dx_image.cpp LIBS vesk_platform)
  string(TOUPPER ${kind} upper)
  target_compile_definitions(fuzz_d3dx_${kind} PRIVATE VESK_FUZZ_MAGIC_${upper}=1)
endforeach()
