# The HLSL compiler: compiling the demo shaders against glslang's HLSL front end making SPIR-V
# of the same sources (when glslang-dev is installed), and the compiled programs drawing on the
# software device against hand-written assembly of the same programs.
add_executable(bench_hlsl ${CMAKE_CURRENT_LIST_DIR}/hlsl/bench_hlsl.cpp)
target_link_libraries(bench_hlsl PRIVATE vesk_platform benchmark::benchmark vesk_options)
target_include_directories(bench_hlsl PRIVATE ${PROJECT_SOURCE_DIR}/src/Platform/d3dx/tests)
target_compile_definitions(bench_hlsl PRIVATE VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
find_package(glslang CONFIG QUIET)
if(glslang_FOUND AND TARGET glslang::glslang AND TARGET glslang::SPIRV)
  target_link_libraries(bench_hlsl PRIVATE glslang::glslang glslang::SPIRV glslang::glslang-default-resource-limits)
  target_compile_definitions(bench_hlsl PRIVATE VESK_HAVE_GLSLANG=1)
  # glslang is built without type information, which the sanitizers' virtual-call check needs.
  if(VESK_SANITIZE)
    target_compile_options(bench_hlsl PRIVATE -fno-sanitize=vptr)
  endif()
endif()
