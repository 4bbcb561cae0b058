# Camera objects: any bytes as the free camera's saved record ('FCAM') and as the target camera's
# ('CTAR').
if(TARGET vesk_client)
  foreach(name free_camera target_camera)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/cameras/${name}.cpp LIBS vesk_client_hud vesk_client)
  endforeach()
endif()
