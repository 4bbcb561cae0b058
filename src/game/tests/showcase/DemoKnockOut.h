// The headless run's knock-out: once the level runs (and the first saved game is back), the player
// puts on the guard's uniform lying in the hall and his coat over it (its tails swung by the cloth
// worker); then the guard
// is knocked out and falls as a ragdoll; the player's figure is stepped beside him, picks him up,
// carries him the last stretch to the hall's hiding crate and hides him in it. The game is then
// saved into its own slot and read back, and the log tells whether the crate still holds him and
// the player still wears his coat, which he then takes off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Math/Vector3.h"
#include "game/tests/showcase/DemoLevelId.h"
#include "game/DemoScale.h"

class MainProcess;

namespace Vesk::kavrel
{

class BaseActor;
class BaseBodyHide;
class BaseWearForm;
class Level;

class DemoKnockOut
{
public:
    DemoKnockOut(MainProcess& process, bool headless) : m_Process(process), m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the level may be changed now.
    void Frame(bool ready);
    bool Done() const { return m_Step == kDone; }

    // The crate's save id in the demo world and the slot the routine saves into.
    static constexpr int32_t kCrateSaveId = 200;
    static constexpr int32_t kSaveSlot = 1;
    // Frames the ragdoll is given to come down before the pickup, and after which a step that
    // has not happened yet is reported and the routine gives up.
    static constexpr int32_t kFallFrames = 12;
    static constexpr int32_t kStepLimit = 60;
    // How far in front of the crate's use place the carrier starts his last stretch, and how fast
    // he covers it (the blend's share a second).
    static constexpr float kLastStretch = 1.2f * kDemoScale;
    static constexpr float kStretchSpeed = 1.5f;

private:
    enum Step : int32_t
    {
        kWait,
        kFall,
        kPickup,
        kCarry,
        kHide,
        kSave,
        kLoad,
        kReport,
        kHandsFree,
        kDone,
    };
    // Gives up with the line when the step took too long.
    bool TooLong(const char* what);
    // The player's coat over the uniform for the carry, its tails stepped by the cloth worker;
    // taken off again after the load.
    void PutOnCoat();
    void TakeOffCoat(BaseActor* player);
    // Every character's place as the saved game keeps it, and after the load whether each is
    // back there.
    void KeepPlaces(Level& level);
    void ReportPlaces(Level& level);
    void Next(Step step)
    {
        m_Step = step;
        m_Frames = 0;
    }

    MainProcess& m_Process;
    bool m_Enabled;
    int32_t m_Step = kWait;
    int32_t m_Frames = 0;
    // Why the player cannot yet put the body in the crate, logged once each.
    bool m_PlaceTold = false;
    bool m_HideTold = false;
    DemoLevelId m_Level; // the level the routine runs on; the load replaces it
    BaseActor* m_Guard = nullptr;
    BaseActor* m_Player = nullptr;
    BaseBodyHide* m_Crate = nullptr;
    float m_Floor = 0.0f; // the height the guard stood at
    int32_t m_CoatSkin = -1; // the template's coat, -1 when it is not worn
    int32_t m_OwnSkin = -1;  // what the player wore under it: skin, mesh skin and mesh mask
    int32_t m_OwnMeshSkin = 0;
    uint32_t m_OwnMask = 0;
    uint32_t m_ClothSteps = 0;
    struct Place
    {
        std::string name;
        Vector3 at;
    };
    std::vector<Place> m_SavedPlaces;
};

// The first wear form lying in the level's world, or null.
BaseWearForm* FindDemoUniform(Level& level);
// The level's hiding place whose world object has the save id, or null.
BaseBodyHide* FindBodyHide(Level& level, int32_t saveId);

} // namespace Vesk::kavrel
