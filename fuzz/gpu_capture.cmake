# The frame capture reader of the graphics device (any bytes; what it accepts plays).
vesk_add_fuzzer(frame_capture ${CMAKE_CURRENT_LIST_DIR}/gpu_capture/frame_capture.cpp LIBS vesk_platform)
