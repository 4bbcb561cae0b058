/*
 * Keeps a process-wide list that the first test constructed allocates and the last one destroyed
 * frees, so tests in static storage can register in any order.
 */
#include "Core/UnitTest.h"

namespace Testing
{

namespace
{

std::vector<ITest*>* g_Registry = nullptr;
uint32_t g_Count = 0;

} // namespace

ITest::ITest()
{
    if (g_Count == 0)
        g_Registry = new std::vector<ITest*>;
    g_Registry->push_back(this);
    ++g_Count;
}

ITest::~ITest()
{
    if (--g_Count == 0)
    {
        delete g_Registry;
        g_Registry = nullptr;
    }
}

const std::vector<ITest*>* ITest::GetRegistry()
{
    return g_Registry;
}

uint32_t ITest::GetCount()
{
    return g_Count;
}

} // namespace Testing
