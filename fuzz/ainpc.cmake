# The NPC's own data: any bytes as a base head file (seeded by the head effects' tests), and as the
# saved record of the NPC's body, head or fire part (the first byte picks which; seeded by the
# parts' tests).
vesk_add_fuzzer(ai_basehead ${CMAKE_CURRENT_LIST_DIR}/ainpc/ai_basehead.cpp LIBS vesk_ai)
vesk_add_fuzzer(ai_npc_parts ${CMAKE_CURRENT_LIST_DIR}/ainpc/ai_npc_parts.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# Any bytes as a saved policy status record of an NPC (seeded by the NPC's tests).
vesk_add_fuzzer(ai_policy_status ${CMAKE_CURRENT_LIST_DIR}/ainpc/ai_policy_status.cpp LIBS vesk_ai_tasks_combat vesk_ai)
# Any bytes as the saved record of an NPC: its BaseNPC and NPC passes (seeded by the NPC's frame
# tests).
vesk_add_fuzzer(ai_npc_record ${CMAKE_CURRENT_LIST_DIR}/ainpc/ai_npc_record.cpp LIBS vesk_ai_tasks_combat vesk_ai)
