// The shared input control "actorcontrol" through which every player control receives its action
// keys, its bindings from the settings, and the small helpers of the controls: pad vibration,
// the strong use input, weighted choices and emptying the action lists.
#include "Client/player/ActorControl.h"
#include "Client/app/GameHud.h"

#include "Client/player/ActorControlMotion.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"

namespace Vesk::kavrel
{

void ActorControl::InitInputControl()
{
    if (m_InputControl != nullptr)
        return;
    if (s_InputCtrl != nullptr)
    {
        ++s_InputCtrlShares;
        m_InputControl = s_InputCtrl;
        return;
    }
    // Without an input server (headless tools) there is nothing to bind.
    if (g_sgInputServer == nullptr)
        return;
    s_InputCtrl = g_sgInputServer->NewCtrl("actorcontrol", 0);
    if (s_InputCtrl == nullptr)
    {
        LogWarning("WARNING: The player control could not create its input control");
        return;
    }
    if (m_Config != nullptr)
        motion::AddActionBindings(*s_InputCtrl, *m_Config, nullptr);
    else
        for (const motion::ActionBinding& b : motion::kActionBindings)
            s_InputCtrl->AddBinding(b.Code, 0, 0, motion::kBindingFlags, nullptr);
    // A control is enabled only while a player control takes its input.
    s_InputCtrl->m_bEnabled = 0;
    m_InputControl = s_InputCtrl;
}

void ActorControl::RefreshBindings()
{
    if (m_InputControl == nullptr || m_Config == nullptr)
        return;
    const int32_t made = motion::RefreshActionBindings(*m_InputControl, *m_Config, nullptr);
    if (made > 0)
        LogWarning("WARNING: %d player key bindings were missing and are bound again from the settings", made);
}

void ActorControl::Vibrate(float left, float right, float duration)
{
    if (InputXPad* pad = GetPlayerPad())
        pad->Vibrate(left, right, duration);
}

bool ActorControl::IsStrongUseHeld() const
{
    if (const InputXPad* pad = GetPlayerPad())
        return pad->m_State.Gamepad.bRightTrigger > 240;
    if (g_sgInputServer == nullptr || m_Config == nullptr)
        return false;
    const uint8_t* held = g_sgInputServer->m_arStatusBuffer;
    return held[DIK_MOUSEBUTT0] != 0 || held[m_Config->m_KeysConfig.Use] != 0;
}

int32_t ActorControl::PickWeightedEntry(const float* weights, int32_t count)
{
    if (weights == nullptr || count <= 0)
        return 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += weights[i] > 0.0f ? weights[i] : 0.0f;
    float r = float(Rand()) / 32767.0f * sum;
    for (int32_t i = 0; i < count; ++i)
    {
        const float w = weights[i] > 0.0f ? weights[i] : 0.0f;
        if (w > r)
            return i;
        r -= w;
    }
    return count - 1;
}

void ActorControl::ClearActions()
{
    m_ActionsTimer = 10000.0f; // the next frame scans again
    m_NumLastTimeUseActions = 0;
    m_NumLastTimePickupActions = 0;
    m_LastTimeUseActionsId = -1;
    m_LastTimePickupActionsId = -1;
    m_LastTimeActorActionId = 0;
    // Only the controlled player's lists are on the HUD.
    if (m_Level != nullptr && m_ControlActor != nullptr && m_Level->GetPlayer() != m_ControlActor)
        return;
    ControlHud().SetActionButton(0, nullptr, 0, -1, false);
    ControlHud().SetActionButton(2, nullptr, 0, -1, false);
    ControlHud().SetActionButton(1, nullptr, 0, -1, false);
}

} // namespace Vesk::kavrel
