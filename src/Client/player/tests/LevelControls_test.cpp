// The level's player controls: one per slot from the registered maker, let go with the level;
// asking for a control with no maker registered is reported.
#include <gtest/gtest.h>

#include <set>

#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
#include "tests/support/FatalTrap.h"

using namespace Vesk;
using namespace Vesk::kavrel;

namespace
{

int g_Made = 0;
int g_Deleted = 0;

class CountedControl : public ActorControl
{
public:
    ~CountedControl() override { ++g_Deleted; }
};

LevelControl* NewCountedControl()
{
    ++g_Made;
    return new CountedControl();
}

// Puts the program's maker back whatever the test does.
struct MakerScope
{
    ~MakerScope() { RegisterLevelControls(); }
};

TEST(LevelControls, EachSlotHasItsOwnControlFromTheMakerLetGoWithTheLevel)
{
    const MakerScope scope;
    g_Made = g_Deleted = 0;
    SetLevelControlMaker(&NewCountedControl);
    {
        Level level;
        EXPECT_EQ(g_Made, Level::MAX_PLAYERS);
        std::set<const LevelControl*> controls;
        for (int32_t i = 0; i < Level::MAX_PLAYERS; ++i)
        {
            controls.insert(&level.m_PlayerControls[i]);
            EXPECT_NE(dynamic_cast<CountedControl*>(&level.m_PlayerControls[i]), nullptr) << i;
            EXPECT_EQ(level.m_PlayerControls[i].GetClassId(), kCameraIdControl) << i;
        }
        EXPECT_EQ(controls.size(), size_t(Level::MAX_PLAYERS));
        EXPECT_EQ(g_Deleted, 0);
    }
    EXPECT_EQ(g_Deleted, Level::MAX_PLAYERS);
}

TEST(LevelControls, NoMakerRegisteredIsReported)
{
    const MakerScope scope;
    SetLevelControlMaker(nullptr);
    EXPECT_FATAL(NewLevelControl(), "no player control is registered");
}

} // namespace
