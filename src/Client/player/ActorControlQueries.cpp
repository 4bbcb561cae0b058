// What the level, the HUD and the application ask of the player's control before they act: may
// the player perform a level action, switch characters, give the camera away, save; the command
// channel to the character's AI controller; the end of a fist fight.
#include "Client/app/AIWeaponUser.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/BaseTrigger.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"

#include <cstring>

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kCommon = 0x434F4D4Eu;    // 'COMN'
constexpr uint32_t kAnimation = 0x414E4D54u; // 'ANMT'
constexpr uint32_t kPush = 0x50534841u;      // 'PSHA'
constexpr uint32_t kPop = 0x504F5041u;       // 'POPA'
constexpr uint32_t kPushedCommand = 2;

// A trigger parameter, "" when the trigger has none of that number.
const char* ParamOf(const BaseTrigger* trigger, int32_t index)
{
    const char* p = trigger->GetParam(index);
    return p != nullptr ? p : "";
}

// Whether the ";"-separated list holds the name, ignoring the case of a-z.
bool ListHoldsName(const char* list, const char* name)
{
    while (*list != '\0')
    {
        const char* end = std::strchr(list, ';');
        const size_t length = end != nullptr ? size_t(end - list) : std::strlen(list);
        char entry[64] = {};
        std::memcpy(entry, list, length < sizeof(entry) - 1 ? length : sizeof(entry) - 1);
        if (faststricmp(entry, name))
            return true;
        if (end == nullptr)
            break;
        list = end + 1;
    }
    return false;
}

} // namespace

bool ActorControl::CanPerformAction(uint32_t kind, const BaseTrigger* trigger) const
{
    const BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return false;
    if (kind == kCommon)
    {
        const uint32_t move = MoveCommand(m_CurrentMoveCommand);
        if (actor->HasFlag(BaseActor::F_DISABLED) || actor->IsSnapedToWall() != 0 ||
            (m_Flags & F_TAKEDOWNACTION) != 0 || move == MOVE_FALLING || move == MOVE_CLIMB)
            return false;
        return !actor->HasFlag(BaseActor::F_BUSY);
    }
    if (kind != kAnimation)
        return false;
    if (actor->m_PickupBody != nullptr || actor->m_PickupItem != nullptr)
        return false;
    if (trigger == nullptr || trigger->m_NumParams == 0)
        return true;
    // A trigger with fewer parameters than the six read has the missing ones empty.
    const char* blocker = ParamOf(trigger, 5);
    if (blocker[0] != '\0' && m_Level != nullptr)
    {
        const BaseActor* other = m_Level->FindActorById(StringToFourCC(blocker));
        if (other != nullptr && !other->HasFlag(BaseActor::F_DISABLED))
            return false;
    }
    const char* codes = ParamOf(trigger, 0);
    if (codes[0] != '\0')
    {
        bool listed = false;
        for (size_t i = 0, n = std::strlen(codes); i + 4 <= n && !listed; i += 5)
        {
            char code[5] = {codes[i], codes[i + 1], codes[i + 2], codes[i + 3], '\0'};
            listed = StringToFourCC(code) == actor->m_UniqueID;
        }
        if (!listed)
            return false;
    }
    const char* names = ParamOf(trigger, 1);
    if (names[0] != '\0' && actor->m_AIWeaponUser != nullptr)
    {
        const char* name = actor->m_AIWeaponUser->GetName();
        if (name != nullptr && !ListHoldsName(names, name))
            return false;
    }
    return true;
}

void ActorControl::SetAICommand(uint32_t command, BaseActor* actor)
{
    ai::IWeaponUser* ai = m_ControlActor != nullptr ? m_ControlActor->m_AIWeaponUser : nullptr;
    if (ai == nullptr)
        return;
    if (command == kPush)
    {
        m_CommandAIPushed = actor;
        ai->SetCommand(kPushedCommand, nullptr);
        return;
    }
    m_CommandAIPushed = nullptr;
    if (command == kPop)
    {
        ai->SetCommand(m_CommandAI, m_CommandAIActor);
        return;
    }
    m_CommandAI = command;
    m_CommandAIActor = actor;
    ai->SetCommand(command, actor);
}

void ActorControl::RestorePushedAICommand()
{
    if (m_CommandAIPushed == nullptr || m_ControlActor == nullptr || m_ControlActor->m_AIWeaponUser == nullptr)
        return;
    if (m_ControlActor->m_AIWeaponUser->GetCommandActor() != m_CommandAIPushed)
        SetAICommand(kPop, nullptr);
}

// A takedown that holds the player: a chair takedown, one with its victim, or one releasing it.
static bool HoldsTakedown(const ActorControl& c)
{
    return (c.m_Flags & ActorControl::F_TAKEDOWNACTION) != 0 &&
           ((c.m_Flags2 & ActorControl::F2_TAKEDOWNCHAIR) != 0 || c.m_TakedownActor != nullptr ||
            (c.m_Flags & ActorControl::F_TAKEDOWNRELEASE) != 0);
}

bool ActorControl::CanSwitchPlayer() const
{
    const BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return false;
    if (actor->HasFlag(BaseActor::F_CHANGINGCLOTHES))
        return false;
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM)
    {
        if (m_AnimationTask != nullptr ? (m_Flags2 & (F2_CATRANSITION_IN | F2_CATRANSITION_OUT)) != 0
                                       : m_AttractActor == nullptr)
            return false;
    }
    if (actor->HasFlag(BaseActor::F_DISABLED) || HoldsTakedown(*this))
        return false;
    const HudScreen mode = ControlHud().Screen();
    return mode == HudScreen::Idle || mode == HudScreen::PlayerSelect;
}

bool ActorControl::CanLeaveCamera() const
{
    if (m_ControlActor != nullptr && m_ControlActor->HasFlag(BaseActor::F_CHANGINGCLOTHES))
        return false;
    if (HoldsTakedown(*this))
        return false;
    const HudScreen mode = ControlHud().Screen();
    return mode == HudScreen::Idle || mode == HudScreen::Map || mode == HudScreen::MiniGame ||
           mode == HudScreen::PlayerSelect;
}

bool ActorControl::AllowsSaving() const
{
    if ((m_Flags2 & F2_CHANGINGCLOTHES) != 0)
        return false;
    return (m_Flags & F_TAKEDOWNACTION) == 0;
}

bool ActorControl::IsTakedownLocked() const
{
    return (m_Flags & F_TAKEDOWNACTION) != 0 && m_TakedownActor != nullptr;
}

bool ActorControl::IsTakedownWeaponSlot(int32_t slot) const
{
    if (slot == WEAPON_SLOT_PICKUP)
        return true;
    // A slot beyond the five has no weapon to look at: no takedown weapon, rather than a read past
    // the slots.
    if (slot < 0 || slot > WEAPON_SLOT_CHLOROFORM || m_ControlActor == nullptr)
        return false;
    const BaseCombatWeapon* weapon = m_ControlActor->m_WeaponSlots[slot];
    if (weapon == nullptr)
        return false;
    const int32_t kind = weapon->GetWeaponClassID();
    return kind == BaseCombatWeaponTemplate::CLASS_KNIFE || kind == BaseCombatWeaponTemplate::CLASS_FIBERWIRE ||
           kind == BaseCombatWeaponTemplate::CLASS_CHLOROFORM;
}

void ActorControl::EndBoxing()
{
    m_BoxingActor = nullptr;
    // Out of a fight there is nothing to end but a queued punch: the character's animation and
    // move controller are not touched.
    if (MoveCommand(m_CurrentMoveCommand) != MOVE_BOXING)
    {
        m_Flags &= ~(F_PUNCHQUEUED | F_BOXINGIDLE);
        return;
    }
    m_Flags &= ~(F_PUNCHQUEUED | F_BOXINGIDLE);
    m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    actor->StopCustomAnimation(0.1f);
    actor->CancelBlendTransform(false);
    RestoreMoveControllerFlags();
    ShowHeldWeapon(true);
}

} // namespace Vesk::kavrel
