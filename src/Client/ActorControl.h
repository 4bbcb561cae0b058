// A player control: the camera object through which the player steers one character.
//
// Not yet: the control keeps its camera and its character and steers nothing. It is always
// interruptible, gives up nothing (there are no actions yet) and is always in a state that can
// be saved; input binds only a flag.
#pragma once

#include <cstdint>

#include "Client/CameraObject.h"

namespace Vesk::kavrel
{

class Level;
class BaseActor;

class ActorControl : public CameraObject
{
public:
    static constexpr uint32_t kInstinctFull = 10000;

    uint32_t GetCameraType() const override { return 0x41435452u; } // 'ACTR'

    // Binds the control to its level.
    void Initialize(Level* level) { m_Level = level; }
    void Update(float dt) { (void)dt; }
    // Takes a combat character under control; any other character is refused with a warning.
    void SetActor(BaseActor* actor);
    BaseActor* GetActor() const { return m_Actor; }
    Level* GetLevel() const { return m_Level; }

    // Marks the character as controlled; without keepState the control's transient state is
    // reset (the instinct reserve full again).
    void Activate(bool keepState);
    void EnableInput(bool on) { m_InputEnabled = on; }
    bool IsInputEnabled() const { return m_InputEnabled; }
    bool IsInterruptible() const { return true; }
    bool GiveUpActions() { return true; }
    void StopActions() {}
    bool CanSave() const { return true; }
    // Whether the character may start a player action of the kind ('COMN' common, 'ANMT'
    // animation) at the trigger (or none).
    bool CanPerformAction(uint32_t kind, const class BaseTrigger* trigger) const;
    void SetInstinctMode(bool on) { m_InstinctMode = on; }
    bool GetInstinctMode() const { return m_InstinctMode; }

    uint32_t m_InstinctReserve = kInstinctFull;

private:
    Level* m_Level = nullptr;
    BaseActor* m_Actor = nullptr;
    bool m_InputEnabled = false;
    bool m_InstinctMode = false;
};

} // namespace Vesk::kavrel
