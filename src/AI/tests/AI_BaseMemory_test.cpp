// The actor's memory: store rules, eviction, forgetting, lookups and hashes.
#include <gtest/gtest.h>

#include "AI/AI_ActorProperties.h"
#include "AI/AI_BaseMemory.h"

namespace Vesk::kavrel::ai
{
namespace
{

TEST(BaseMemory, ANewDescriptionIsAllZero)
{
    BaseMemory::ObjectData data;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&data);
    for (size_t i = 0; i < sizeof(data); ++i)
        ASSERT_EQ(bytes[i], 0u) << i;
    BaseMemory::ObjectQuery query;
    EXPECT_EQ(query.m_Id, -1);
    EXPECT_EQ(query.m_Entity, nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
