# Resource archives: open, scan and extract from arbitrary bytes.
vesk_add_fuzzer(resvault_archive ${CMAKE_CURRENT_LIST_DIR}/resvault/resvault_archive.cpp LIBS resvault)
