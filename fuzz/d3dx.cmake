# Image readers of the graphics layer: DDS, TGA, BMP and JPEG from arbitrary bytes.
vesk_add_fuzzer(d3dx_image ${CMAKE_CURRENT_LIST_DIR}/d3dx/d3dx_image.cpp LIBS vesk_platform)
