// A test binary whose tests load task declarations registers the task folders' classes once, as
// the game does when it starts.
#pragma once

#include "AI/tasks/combat/AI_CombatTasks.h"
#include "AI/tasks/routine/AI_RoutineTasks.h"

#define VESK_TEST_REGISTER_TASK_CLASSES()                                                                   \
    [[maybe_unused]] static const bool vesk_task_classes_registered_ =                                       \
        (::Vesk::kavrel::ai::RegisterRoutineTasks(), ::Vesk::kavrel::ai::RegisterCombatTasks(), true)
