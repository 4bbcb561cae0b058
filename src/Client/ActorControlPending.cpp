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

} // namespace Vesk::kavrel
