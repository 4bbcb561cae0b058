// The headless run's game saved in cover: before the in-game menu saves into slot 0, the player
// takes cover at the level's wall 'WAL1' (a wall-snap helper of the level's file, so the loaded
// game has it too); once slot 0 is back, the log tells whether the restored player is in cover at
// the same wall, and he leaves it for the steps that follow.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class Level;

class DemoCoverSave
{
public:
    // Once a frame before the save; true once the player is in cover and settled there, or the
    // routine had to give up (the log says why): the save may go on.
    bool Prepare(Level* level);
    // Each frame from then until the save: the first frame he is out of cover is logged with
    // what he was doing. paused: the game stands still under the menu, so what is saved is what
    // the frame shows; out of cover then, he takes it again (logged) and the save has him in it.
    void Watch(Level* level, bool paused);
    // Once, on the level the load brought back.
    void CheckRestored(Level* level);

    static constexpr uint32_t kWallId = 0x57414C31; // 'WAL1'
    static constexpr int32_t kSettleFrames = 90;

private:
    int32_t m_Frames = -1; // frames since he took cover; -1 before
    bool m_Taken = false;
    bool m_LeftSeen = false;
    int32_t m_Watched = 0; // frames watched
};

} // namespace Vesk::kavrel
