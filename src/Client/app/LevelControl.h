// The player's control as the level holds it: one camera object per player slot that joins the
// level, is steered by the slot's character, takes the frame's input and update, is saved with
// the level, and answers the few queries and commands the level, its cut scenes and its script
// functions make. The player's control implements it (Client/player/ActorControl.h) and registers
// its maker when the program starts (RegisterLevelControls); the level makes its controls through
// that maker and lets them go with itself.
#pragma once

#include <cstdint>

#include "Client/app/CameraObject.h"

namespace Vesk
{
class Matrix4;
class Vector3;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class BaseCombatActor;
class BaseTrigger;
class Level;
class ObjectClass;
class WallSnapHelper;

class LevelControl : public CameraObject
{
public:
    using CameraObject::Initialize;

    // ---- joining, steering and the frame
    // Joins the level: records it and its settings, creates or shares the input control.
    virtual void Initialize(Level* level) = 0;
    virtual BaseCombatActor* GetActor() const = 0;
    virtual void SetControlActor(BaseActor* actor) = 0;
    virtual void UpdateControl(float dt) = 0;
    // Sends 'POPA' when the pushed command's actor is no longer the one the AI controller attends.
    virtual void RestorePushedAICommand() = 0;
    // Routes the shared input control to this control, or undoes it.
    virtual void ActivateInput(bool on) = 0;
    virtual void RestoreControlState(bool keepFlags) = 0;
    virtual void LockPlayer(bool lock) = 0;

    // ---- what the level asks before it saves, switches or takes the view
    virtual bool CanSave() const = 0;
    virtual bool CanLeaveCamera() const = 0;
    virtual bool IsInterruptible() const = 0;
    virtual void StopActions() = 0;
    // Lets go of what the control is doing before the level switches to another player: false
    // when it cannot.
    virtual bool GiveUpActions() = 0;
    virtual bool CanPerformAction(uint32_t kind, const BaseTrigger* trigger) const = 0;
    // True while a takedown's block fight runs (it reads Escape itself).
    virtual bool IsInBlockFight() const = 0;

    // A script's weapon change for the player's character goes through his control: false when
    // the character cannot take the slot's weapon now.
    virtual bool SelectWeaponSlot(int32_t slot) = 0;

    // ---- instinct and the pad
    virtual void SetInstinctMode(bool on) = 0;
    // Sets the instinct reserve to fraction x 10000.
    virtual void SetInstinctEnergy(float fraction) = 0;
    virtual void Vibrate(float left, float right, float duration) = 0;

    // ---- what the level's script functions ask of the current player
    virtual void SetCrouch(bool crouch) = 0;
    virtual bool SetCover(WallSnapHelper* helper, bool animate) = 0;
    // The script camera: room for the keys, one key (angles in radians), and its start.
    virtual void CreateScriptCamera(int32_t numKeys) = 0;
    virtual void SetScriptCameraKey(int32_t index, float time, float pitch, float yaw, float distance,
                                    bool blend) = 0;
    virtual void StartScriptCamera(float duration, bool hold) = 0;
    virtual bool OrientPlayer(ObjectClass* object, const Vector3& point, bool turnCamera, bool atOnce) = 0;
    // The same at the point given in the axes of a placement (a world object's world matrix).
    virtual bool OrientPlayer(const Matrix4& m, const Vector3& point, bool turnCamera, bool atOnce) = 0;
    virtual bool OrientPlayerPos(const Vector3& position, const Vector3& direction, bool turnCamera,
                                 bool atOnce) = 0;
    virtual void StartActorWeaponAnim(ObjectClass* object, float start, float end, float speed) = 0;
    virtual void RefreshGadgets(int32_t gadgetIndex, bool show) = 0;
    virtual bool StartCustomAnim(const char* name, int32_t scriptId, bool putAwayItems, bool breakable,
                                 bool keepTask, bool hold, float blend) = 0;
    // Ends a running custom animation: nothing without one; at once (reported as interrupted
    // when asked so) with atOnce or without a task, else the task's way out first.
    virtual void StopCustomAnim(bool atOnce) = 0;
    virtual bool ExecuteTask(const char* name, const Vector3* position, const Vector3* direction,
                             int32_t scriptId) = 0;
    // The task with or without its transition in.
    virtual bool ExecuteTask(const char* name, const Vector3* position, const Vector3* direction,
                             bool useTransition, int32_t scriptId) = 0;
};

// What makes one player control for a level slot.
using LevelControlMaker = LevelControl* (*)();
void SetLevelControlMaker(LevelControlMaker maker);
// A new control from the registered maker; without one the error report ends the program.
LevelControl* NewLevelControl();

// The level's controls, one per slot: made when the level is, let go with it.
template <int32_t N> class LevelControlSlots
{
public:
    LevelControlSlots()
    {
        for (LevelControl*& control : m_Controls)
            control = NewLevelControl();
    }
    ~LevelControlSlots()
    {
        for (LevelControl* control : m_Controls)
            delete control;
    }
    LevelControlSlots(const LevelControlSlots&) = delete;
    LevelControlSlots& operator=(const LevelControlSlots&) = delete;

    LevelControl& operator[](int32_t slot) const { return *m_Controls[slot]; }
    // The slot's control as the kind the program registered.
    template <class Control> Control& As(int32_t slot) const
    {
        return static_cast<Control&>(*m_Controls[slot]);
    }

private:
    LevelControl* m_Controls[N] = {};
};

} // namespace Vesk::kavrel
