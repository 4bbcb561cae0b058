// Not yet: the input readers, the key bindings, the action dispatcher, the locomotion switch and
// the player camera. These stand-ins keep the control's frame running until they are built: each
// does the least the frame relies on and nothing more. Remove a stand-in when its operation is
// built in its own source.
#include "Client/ActorControl.h"

#include "Client/BaseCombatActor.h"

namespace Vesk::kavrel
{

void ActorControl::InitInputControl() {}

void ActorControl::RefreshBindings() {}

void ActorControl::OnInputControl(InputControl* control, _INPUTCONTROL* binding, void* user)
{
    (void)control;
    (void)binding;
    (void)user;
}

void ActorControl::DispatchAction(int32_t code)
{
    (void)code;
}

void ActorControl::ReleaseAction(int32_t code)
{
    (void)code;
}

void ActorControl::ReadKeyboardMouse(InputServer* input, float dt, bool zoomed)
{
    (void)input;
    (void)dt;
    (void)zoomed;
}

void ActorControl::ReadGamePad(InputXPad* pad, float dt, bool zoomed)
{
    (void)pad;
    (void)dt;
    (void)zoomed;
}

void ActorControl::FireWeapon()
{
    m_FireRequest = false;
}

void ActorControl::Vibrate(float left, float right, float duration)
{
    (void)left;
    (void)right;
    (void)duration;
}

void ActorControl::ScrollQuickSelect(InputServer* input, float dt)
{
    (void)input;
    (void)dt;
}

void ActorControl::ClearActions() {}

// The switch takes the requested command as it is.
void ActorControl::SwitchMoveCommand()
{
    m_CurrentMoveCommand = m_NextMoveCommand;
}

void ActorControl::CancelSpecialMove()
{
    m_Flags &= ~F_SPECIALMOVE;
    m_TurnKind = 0;
}

// The fixed table's two fall animations, looked up by name each time (no cache yet).
int32_t ActorControl::GetLocomotionAnim(int32_t index)
{
    const char* name = index == 29 ? "Fall_Idle" : index == 30 ? "Fall_Down" : nullptr;
    if (name == nullptr || m_ControlActor == nullptr)
        return -1;
    const VmfAnimator* animator = m_ControlActor->GetAnimContext().m_AnimatorContext.GetAnimator();
    return animator != nullptr ? animator->FindAnimation(name) : -1;
}

void ActorControl::Update(float dt)
{
    (void)dt;
}

} // namespace Vesk::kavrel
