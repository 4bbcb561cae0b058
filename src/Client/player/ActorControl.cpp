// The player control: construction, joining a level, the shared state and the queries the level
// makes.
#include "Client/player/ActorControl.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Client/player/LookDoorControl.h"
#include "Core/Log.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"

namespace Vesk::kavrel
{

InputControl* ActorControl::s_InputCtrl = nullptr;
// Holders of the shared input control beyond the last one: at 0 a single control may still be
// using it.
int32_t ActorControl::s_InputCtrlShares = 0;
int32_t ActorControl::s_RimLightParam = -1;
// Far in the past, so a difference taken at time 0 gives 1000 seconds and not 0.
float ActorControl::s_LastStanceToggle = -1000.0f;
// Values follow the field order of PunchInfo. The -1 entries are the animation, bone and sound ids
// belonging to the names beside them. The second punch has no lunge but a strike angle of 45
// degrees; the other two lunge and have no angle.
ActorControl::PunchInfo ActorControl::s_PunchInfo[3] = {
    {"Box_Fight1", -1, 0.26f, 7.0f, 13.0f, 4.275f, 0.0f, "hgbip_R_Hand", -1, "boxing_1", -1},
    {"Box_Fight2", -1, 0.36f, 14.0f, 0.0f, 0.0f, 0.7853982f, "hgbip_L_Hand", -1, "boxing_2", -1},
    {"Box_Fight3", -1, 0.65f, 18.0f, 31.0f, 5.9f, 0.0f, "hgbip_R_Hand", -1, "boxing_3", -1},
};
int32_t ActorControl::s_PlayerBoxIdleAnimId = -1;
int32_t ActorControl::s_BoxToStandAnimId = -1;
int32_t ActorControl::s_NumPunches = -1;
float ActorControl::s_LastPunchTime = 0.0f;
uint16_t ActorControl::s_TakedownRandomButton = 0x1000;
uint8_t ActorControl::s_BlockFightMisses = 0;
float ActorControl::s_BlockFightLastPress = -1.0f;
uint8_t ActorControl::s_BlocksInRow = 0;
uint8_t ActorControl::s_NoBlocksInRow = 0;
float ActorControl::s_AutoTargetScreenX = 0.0f;
float ActorControl::s_AutoTargetScreenY = 0.0f;
float ActorControl::s_LastWhistleTime = 0.0f;
double ActorControl::s_LastDecoySwitch = 0.0;
ActorControl::UseAction ActorControl::m_LastTimeUseActions[MAX_ACTIONS];
ActorControl::UseAction ActorControl::m_LastTimePickupActions[MAX_ACTIONS];
ActorControl::UseAction ActorControl::m_LastTimeActorAction;
const char* ActorControl::s_UseActionLabels[MAX_ACTIONS] = {};
const char* ActorControl::s_PickupActionLabels[MAX_ACTIONS] = {};
const char* ActorControl::s_ActorActionLabel = nullptr;
BaseItem* ActorControl::m_PickupFilter[MAX_ACTIONS][MAX_ACTIONS] = {};
int32_t ActorControl::s_WeaponKeySlot = -1;
float ActorControl::s_WeaponKeyTime = 0.0f;
float ActorControl::s_SwitchKeyTime = 0.0f;
float ActorControl::s_SwitchPanelClosedTime = -1.0f;
uint32_t ActorControl::s_PadDirectionBits = 0;
float ActorControl::s_PadDirectionDelay = 0.0f;
float ActorControl::s_PadReloadTime = 0.0f;
float ActorControl::s_PadDropTime = 0.0f;
float ActorControl::s_PadRunDelay = 0.0f;
float ActorControl::s_PadLookTime[2] = {};
bool ActorControl::s_PadAimLatch = false;

namespace
{
LevelControl* NewActorControl()
{
    // The caller receives a bare pointer and with it the ownership.
    return new ActorControl();
}
} // namespace

void RegisterLevelControls()
{
    SetLevelControlMaker(&NewActorControl);
}

ActorControl::ActorControl()
{
    // This array and the cover path have no initialiser in the class, so without these loops their
    // entries would be indeterminate.
    for (uint16_t& id : m_LocomotionAnims)
        id = 0xFFFF;
    for (int32_t& entry : m_CoverPath)
        entry = -1;
    m_ConfigListener.m_Owner = this;
    // Both the script camera and its animation point at the key storage inside this same object,
    // so keys written there are seen by both. A member-wise copy would still point into the first
    // object, which is one reason copying must stay deleted.
    m_ScriptCamera.Keys = m_ScriptCamera.Storage;
    m_ScriptCameraAnim.m_Keys = m_ScriptCamera.Storage;
    m_ScriptCameraAnim.NumKeys = 0;
    // Every level holds its players' controls: the level finds the keyhole view through them.
    RegisterLevelKeyhole();
}

ActorControl::~ActorControl()
{
    // The listener is a member of this object, so the settings must drop its address before it
    // goes.
    if (m_Config != nullptr)
        m_Config->RemoveListener(&m_ConfigListener);
    if (m_SniperBreathSound != VESK_INVALID)
    {
        if (g_sgSoundMgr != nullptr)
            g_sgSoundMgr->StopEffect(m_SniperBreathSound);
        m_SniperBreathSound = VESK_INVALID;
    }
    // A control that never got the input control holds null and must not change the count.
    if (s_InputCtrl != nullptr && m_InputControl == s_InputCtrl)
    {
        // With a count of 2, the first two destructors lower it to 1 and 0, and the third deletes
        // the input control.
        if (s_InputCtrlShares > 0)
            --s_InputCtrlShares;
        else
        {
            // Without the input server (shut down first) the control went with it.
            if (g_sgInputServer != nullptr)
                g_sgInputServer->DeleteCtrl("actorcontrol");
            // Cleared with or without the input server, so that no later control takes up the
            // deleted one.
            s_InputCtrl = nullptr;
        }
        m_InputControl = nullptr;
    }
}

void ActorControl::ConfigListener::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    (void)sender;
    // The sender is dropped: the control gets a null actor with a settings message, so its handler
    // must not rely on one here.
    if (m_Owner != nullptr)
        m_Owner->OnMessage(message, nullptr, value);
}

void ActorControl::Initialize(Level* level)
{
    m_Level = level;
    // Settings are picked up only at this point; until then ActivateInput and the destructor skip
    // the listener.
    m_Config = g_Config;
    InitInputControl();
}

void ActorControl::Initialize()
{
    // Unlike the overload with a level, this keeps the level, settings and input control and only
    // attaches the character again.
    AttachActor();
}

void ActorControl::ActivateInput(bool on)
{
    // Recorded before the early return, so IsInputEnabled answers correctly even without an input
    // control.
    m_InputActive = on;
    // Without an input server (headless tests) there is no input control to route.
    if (m_InputControl == nullptr)
        return;
    if (on)
    {
        if (m_Config != nullptr)
            m_Config->AddListener(&m_ConfigListener);
        m_InputControl->SetCallback(&ActorControl::OnInputControl, this);
        m_InputControl->m_bEnabled = 1;
    }
    else
    {
        if (m_Config != nullptr)
            m_Config->RemoveListener(&m_ConfigListener);
        // The input control is shared, so switching off clears the callback whichever control set
        // it. When changing players, switch the old control off before the new one on, or the new
        // one loses its input.
        m_InputControl->SetCallback(nullptr, nullptr);
        m_InputControl->m_bEnabled = 0;
    }
}

BaseActor* ActorControl::GetControlActor()
{
    return m_ControlActor;
}

void ActorControl::SetInstinctEnergy(float fraction)
{
    // A fraction of 0.25 stores 2500. Nothing is clamped here, so the caller keeps the fraction
    // within 0 to 1.
    m_InstinctEnergy = fraction * kInstinctFull;
}

} // namespace Vesk::kavrel
