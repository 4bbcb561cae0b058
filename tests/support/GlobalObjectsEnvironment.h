// Builds the engine's global objects before a test binary's first test and destroys them after
// its last, as the program entry does. A test binary opts in by writing, in one of its files:
//
//     VESK_TEST_BUILD_GLOBAL_OBJECTS();
#pragma once

#include <gtest/gtest.h>

#include "Core/GlobalObject.h"

namespace Vesk::test
{

class GlobalObjectsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { GlobalObjectManager::Build(); }
    void TearDown() override
    {
        if (GlobalObjectManager::GetManager() != nullptr)
            GlobalObjectManager::Destroy();
    }
};

} // namespace Vesk::test

#define VESK_TEST_BUILD_GLOBAL_OBJECTS()                                                                     \
    [[maybe_unused]] static ::testing::Environment* const vesk_global_objects_environment_ =                 \
        ::testing::AddGlobalTestEnvironment(new ::Vesk::test::GlobalObjectsEnvironment)
