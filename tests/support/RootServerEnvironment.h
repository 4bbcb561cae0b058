// Makes a root server before a test binary's first test and deletes it after its last, so that
// names resolve through it as they do in the program. A test binary opts in by writing, in one
// of its files:
//
//     VESK_TEST_MAKE_ROOT_SERVER();
#pragma once

#include <gtest/gtest.h>

#include "Core/RootServer.h"

namespace Vesk::test
{

class RootServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_Root = new RootServer(); }
    void TearDown() override
    {
        delete m_Root;
        m_Root = nullptr;
    }

private:
    RootServer* m_Root = nullptr;
};

} // namespace Vesk::test

#define VESK_TEST_MAKE_ROOT_SERVER()                                                                         \
    [[maybe_unused]] static ::testing::Environment* const vesk_root_server_environment_ =                    \
        ::testing::AddGlobalTestEnvironment(new ::Vesk::test::RootServerEnvironment)
