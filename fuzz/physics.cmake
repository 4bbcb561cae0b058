# The physics configuration reader: VScript images loaded as the physics manager's materials,
# templates and model parameters.
vesk_add_fuzzer(physics_config ${CMAKE_CURRENT_LIST_DIR}/physics/physics_config.cpp LIBS vesk_terrain)
