// Registers the level AI's component classes before a test binary's first test, as the program
// does before it makes a manager. A test binary whose tests make managers opts in by writing, in
// one of its files:
//
//     VESK_TEST_REGISTER_LEVEL_AI();
#pragma once

#include <gtest/gtest.h>

#include "AI/tasks/combat/AI_LevelAI.h"

namespace Vesk::kavrel::ai::testkit
{

class LevelAIEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { RegisterLevelAI(); }
};

} // namespace Vesk::kavrel::ai::testkit

#define VESK_TEST_REGISTER_LEVEL_AI()                                                                \
    [[maybe_unused]] static ::testing::Environment* const vesk_level_ai_environment_ =               \
        ::testing::AddGlobalTestEnvironment(new ::Vesk::kavrel::ai::testkit::LevelAIEnvironment)
