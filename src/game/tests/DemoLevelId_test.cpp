// A demo routine keeps which level it runs on. A saved game's load frees the level and allocates
// the next one, often at the same address: the routine must still see that the level changed.
#include <gtest/gtest.h>

#include "Client/app/Level.h"
#include "game/tests/showcase/DemoLevelId.h"

#include <new>

using namespace Vesk::kavrel;

TEST(DemoLevelIdTest, ALevelAllocatedAtTheFreedOnesAddressIsAnotherLevel)
{
    void* storage = ::operator new(sizeof(Level), std::align_val_t(alignof(Level)));
    Level* first = new (storage) Level();
    const DemoLevelId id = first;
    EXPECT_TRUE(id == first);
    first->~Level();

    Level* second = new (storage) Level(); // the same address, as a load's allocation may give
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    EXPECT_FALSE(id == second);
    EXPECT_TRUE(DemoLevelId(second) == second);
    second->~Level();
    ::operator delete(storage, std::align_val_t(alignof(Level)));

    const DemoLevelId none;
    EXPECT_TRUE(none == nullptr);
    EXPECT_FALSE(id == nullptr);
}
