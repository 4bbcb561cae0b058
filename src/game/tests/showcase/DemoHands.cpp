// The player's weapons and gadgets through his control (see the header).
#include "game/tests/showcase/DemoHands.h"

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/Hud.h"
#include "Client/app/ItemInitParams.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "RenderSystem/ShaderParameters.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/KeyCodes.h"
#include "UI/ConVar.h"
#include "game/DemoScale.h"

#include <cmath>

namespace Vesk::kavrel
{

namespace
{

namespace script = input::script;

// One entry per step: the words the log puts after "the player", and the seconds from BeginStep to
// EndStep.
struct HandsStep
{
    const char* what;
    float seconds;
};

// The index is the step number that the switches in BeginStep and EndStep and the scope test in
// Frame use, so a step added or moved here has to move there too, and kNumSteps with it. The seven
// steps take 8.5 seconds together, after the settling time.
constexpr HandsStep kSteps[DemoHands::kNumSteps] = {
    {"draws the pistol", 1.5f},       {"fires", 1.0f},
    {"turns instinct mode on", 0.5f}, {"whistles", 0.5f},
    {"switches to the scoped rifle", 1.5f}, {"aims through the scope", 2.0f},
    {"puts the rifle away", 1.5f},
};

// Gives the control only when it has both an actor and a config, because Equip, BeginStep and
// EndStep use these without testing them. Null also when the active camera is of another kind.
ActorControl* PlayerControl(Level* level)
{
    auto* control = level != nullptr ? dynamic_cast<ActorControl*>(level->GetActiveCamera()) : nullptr;
    return control != nullptr && control->GetActor() != nullptr && control->m_Config != nullptr ? control : nullptr;
}

// Mouse buttons are numbered from 257 in key codes but from 0 in the script calls: 258 presses
// button 1. Codes outside both ranges, such as 256 or 261, do nothing.
void Hold(uint32_t key, bool down)
{
    if (key < 256)
        down ? script::PressKey(uint8_t(key)) : script::ReleaseKey(uint8_t(key));
    else if (key >= 257 && key <= 260)
        down ? script::PressButton(key - 257) : script::ReleaseButton(key - 257);
}

// Without the variable the factor reads as 1, the same value m_LodSeen starts from.
float LodFactor()
{
    const ConVar* lod = ConVar::Find("r_lodfactor");
    return lod != nullptr ? lod->GetFloat() : 1.0f;
}

// The characters' rim light the player's camera writes, or -1 without the parameter.
float RimLight()
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    const int32_t index = params != nullptr ? params->FindFloatIndex("RimLightPower") : -1;
    return index >= 0 ? params->GetFloat(uint32_t(index)).Value : -1.0f;
}

// Takes null, so an empty slot or a failed cast can be passed straight into a log line.
const char* WeaponName(const BaseCombatWeapon* w)
{
    return w != nullptr && w->GetWeaponTemplate() != nullptr ? w->GetWeaponTemplate()->GetName() : "nothing";
}

} // namespace

// Runs once, before the first step, since the pistol and rifle steps need their slots filled. A
// weapon that cannot be made or taken is logged and the demo goes on without it.
void DemoHands::Equip(Level& level, ActorControl& control)
{
    BaseCombatActor* actor = control.GetActor();
    const struct
    {
        const char* name;
        int32_t slot, rounds, reserve;
    } kit[] = {{"Pistol", WEAPON_SLOT_PISTOL, 8, 16}, {"Knife", WEAPON_SLOT_KNIFE, 0, 0},
               {"Sniper", WEAPON_SLOT_SHOULDER, 5, 10}};
    for (const auto& k : kit)
    {
        // A slot already filled keeps its weapon with the rounds it has.
        if (actor->m_WeaponSlots[k.slot] != nullptr)
            continue;
        ItemInitParams params;
        params.m_Flags = ITEMINIT_NO_WORLD;
        auto* w = dynamic_cast<BaseCombatWeapon*>(level.CreateItemFromTemplate(k.name, "Weapon", &params));
        if (w == nullptr)
        {
            LogPrintf("Hands: no \"%s\" weapon to hand the player", k.name);
            continue;
        }
        w->SetCount(k.rounds);
        w->m_SavedOnly = k.reserve;
        // The slot is set only after the actor has accepted the item; a refusal of either is
        // logged.
        if (!actor->AddItem(w) || !actor->SetWeaponSlot(k.slot, w))
            LogPrintf("Hands: the player cannot take the %s", k.name);
    }
    control.UpdateGadgets(false);
    // Away from the walls, facing down the hall, so that nothing blocks his guns.
    const Vector3 spot(0.0f, actor->GetModelNode().m_Position.y, -7.0f * kDemoScale);
    // The spot keeps the actor's present height and changes only x and z. The result is just
    // logged: the steps run even if the placement fails.
    const bool placed = control.OrientPlayerPos(spot, Vector3(0.0f, 0.0f, 1.0f), true, true);
    LogPrintf("Hands: the player is placed in the middle of the hall: %s, the camera turned to yaw %.2f",
              placed ? "yes" : "no", control.m_CameraYaw);
    LogPrintf("Hands: the player carries %s, %s and %s", WeaponName(actor->m_WeaponSlots[WEAPON_SLOT_PISTOL]),
              WeaponName(actor->m_WeaponSlots[WEAPON_SLOT_KNIFE]),
              WeaponName(actor->m_WeaponSlots[WEAPON_SLOT_SHOULDER]));
}

// Notes the values EndStep will compare with, then presses the step's key. Keys come from the
// player's config, so changed bindings are followed; steps 5 and 6 leave m_HeldKey at 0 and press
// nothing.
void DemoHands::BeginStep(ActorControl& control)
{
    const Config::KeysConfig& keys = control.m_Config->m_KeysConfig;
    BaseCombatActor* actor = control.GetActor();
    m_HeldKey = 0;
    switch (m_Step)
    {
    case 0:
        m_HeldKey = keys.Pistol;
        m_RimBefore = RimLight(); // with empty hands
        break;
    case 1:
        m_RoundsBefore = actor->m_CurrentWeapon != nullptr ? actor->m_CurrentWeapon->GetCount() : 0;
        m_HeldKey = keys.Fire;
        break;
    case 2:
        m_HeldKey = keys.Spy;
        break;
    case 3:
        // Noted before the key goes down, so that a different time at the step's end shows that a
        // whistle was made in between.
        m_WhistleBefore = ActorControl::s_LastWhistleTime;
        m_HeldKey = keys.WeaponSelect;
        break;
    case 4:
        m_HeldKey = keys.Magnum;
        break;
    case 5:
        script::TurnWheel(120); // the wheel up: the scope
        m_ScopeSeen = false;
        m_LodSeen = 1.0f;
        // Starts from the present value because Frame only ever lowers it; if the scope never
        // shows, this value is what gets logged.
        m_RimSeen = RimLight();
        break;
    case 6:
        // Empty hands for the routines after this one.
        control.SetSniperMode(false);
        control.HolsterWeapon();
        break;
    default:
        break;
    }
    if (m_HeldKey != 0)
        Hold(m_HeldKey, true);
}

// Reads the outcome while m_Step still names the finished step; Frame counts up only afterwards.
void DemoHands::EndStep(ActorControl& control)
{
    BaseCombatActor* actor = control.GetActor();
    const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    switch (m_Step)
    {
    case 0:
    case 4:
        LogPrintf("Hands: the player %s: %s in the hands%s, the quick actions raise %s", kSteps[m_Step].what,
                  WeaponName(weapon), actor->m_WeaponReady ? " (ready)" : "",
                  WeaponName(dynamic_cast<const BaseCombatWeapon*>(control.m_ActiveRaiseItem)));
        break;
    case 1:
        LogPrintf("Hands: the player %s: %d round(s) in the %s, %d before", kSteps[m_Step].what,
                  weapon != nullptr ? weapon->GetCount() : 0, WeaponName(weapon), m_RoundsBefore);
        break;
    case 2:
        LogPrintf("Hands: the player %s: %s, energy %.0f", kSteps[m_Step].what,
                  (control.m_Flags & ActorControl::F_SPYINSTINCT) != 0 ? "on" : "off", control.m_InstinctEnergy);
        // A screen shot of instinct mode: the radar and the sense marks (the key is let go at the next step's end).
        script::PressKey(uint8_t(DIK_F11));
        break;
    case 3:
    {
        const bool made = ActorControl::s_LastWhistleTime != m_WhistleBefore;
        // Worked out here for the log from where the actor stands at the step's end, 0.85 of the
        // camera height above his position.
        const Vector3 at = actor->GetModelNode().m_Position + Vector3(0.0f, 0.85f * control.m_CameraHeight, 0.0f);
        if (made)
            LogPrintf("Hands: the player %s: the guards hear a noise of radius 150 at (%.1f, %.1f, %.1f)",
                      kSteps[m_Step].what, at.x, at.y, at.z);
        else
            LogPrintf("Hands: the player %s, but no noise was made", kSteps[m_Step].what);
        script::ReleaseKey(uint8_t(DIK_F11));
        break;
    }
    case 5:
        LogPrintf("Hands: the player %s: sniper mode %s, the scope %s, level of detail %.2f while it showed",
                  kSteps[m_Step].what, (control.m_Flags2 & ActorControl::F2_SNIPERMODE) != 0 ? "on" : "off",
                  m_ScopeSeen ? "showed" : "did not show", m_LodSeen);
        // Negative is RimLight's sign for a missing parameter, so there are no two values to
        // compare.
        if (m_RimBefore < 0.0f)
            LogPrintf("Hands: the shaders have no \"RimLightPower\" for the aim to dim");
        else
            LogPrintf(
                "Hands: the aim dims the rim light \"RimLightPower\" from %.4f with empty hands to %.4f "
                "while the scope showed",
                m_RimBefore, m_RimSeen);
        // Turns the wheel back by the amount BeginStep turned it.
        script::TurnWheel(-120);
        break;
    case 6:
        LogPrintf("Hands: the player %s: %s in the hands", kSteps[m_Step].what, WeaponName(weapon));
        break;
    default:
        break;
    }
    // Frame lets go after a tenth of a second, so with the present durations nothing is held by
    // now; this matters only for a step of 0.1 seconds or less.
    if (m_HeldKey != 0)
        Hold(m_HeldKey, false);
    m_HeldKey = 0;
}

// Each step goes through BeginStep, a wait with the key released on the way, then EndStep. With
// m_Enabled false it never starts, and Done() stays false.
void DemoHands::Frame(Level* level, bool ready, float dt)
{
    if (!m_Enabled || !ready || Done())
        return;
    ActorControl* control = PlayerControl(level);
    if (control == nullptr)
    {
        // Before the first step a missing control only means waiting; once begun it ends the demo.
        // Setting m_Step to kNumSteps makes Done() true.
        if (m_Step >= 0)
        {
            LogPrintf("Hands: the player's control went away; the demo stops");
            m_Step = kNumSteps;
        }
        return;
    }
    // The console takes the keys while it is open: the demo waits for it to close.
    if (g_sgInputServer != nullptr && g_sgInputServer->m_bTextCapture != 0)
        return;
    if (m_Step < 0)
    {
        m_Level = level;
        m_Step = 0;
        m_Time = 0.0f;
        LogPrintf("Hands: keys put weapons and gadgets into the player's hands");
        Equip(*level, *control);
        // The placement settles (its blend and the landing) before the first key.
        m_Time = -kSettleSeconds;
        m_Begun = false;
        return;
    }
    if (level != m_Level)
    {
        LogPrintf("Hands: the level was replaced; the demo stops");
        m_Step = kNumSteps;
        return;
    }
    m_Time += dt;
    if (!m_Begun)
    {
        // The clock starts at minus kSettleSeconds, so the first key waits until it climbs to
        // zero.
        if (m_Time < 0.0f)
            return;
        m_Begun = true;
        m_Time = 0.0f;
        BeginStep(*control);
        return;
    }
    // A key is let go after a tenth of a second (a press, not a hold).
    if (m_HeldKey != 0 && m_Time > 0.1f)
    {
        Hold(m_HeldKey, false);
        m_HeldKey = 0;
    }
    if (m_Step == 5 && (control->m_Flags2 & ActorControl::F2_SCOPEVIEW) != 0)
    {
        // Sampled on every frame the scope shows: the last level of detail is kept, but the lowest
        // rim light.
        m_ScopeSeen = true;
        m_LodSeen = LodFactor();
        m_RimSeen = std::fmin(m_RimSeen, RimLight());
    }
    if (m_Time < kSteps[m_Step].seconds)
        return;
    EndStep(*control);
    // Time beyond the step's length is dropped: a one-second step ended at 1.02 starts the next at
    // 0, in this same frame.
    m_Time = 0.0f;
    if (++m_Step < kNumSteps)
        BeginStep(*control);
    else
    {
        control->SetSniperMode(false);
        LogPrintf("Hands: done (level of detail back to %.2f)", LodFactor());
    }
}

} // namespace Vesk::kavrel
