# Player control: any bytes as the control's saved record ('ACTR', versions 0x100 to 0x102) and
# as the keyhole view's ('LDOR').
if(TARGET vesk_client)
  foreach(name actor_control look_door)
    vesk_add_fuzzer(${name} ${CMAKE_CURRENT_LIST_DIR}/controls/${name}.cpp LIBS vesk_client_hud vesk_client)
  endforeach()
endif()
