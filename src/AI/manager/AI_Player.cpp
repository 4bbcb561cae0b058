/*
 * Holds one player's disguise, decamouflage actions, lock picking and visibility for the rest of
 * the AI to query. Calls that change this state mostly set bits in m_dwFlags and start a timer
 * beside them, and the queries combine the two. SetForm derives the zone form from the wear form,
 * CurrentZoneForm resolves it, and GetVisibility scales the last vision result by it for
 * IsInvisible. The zone and wear-form managers are looked up in their component slots on each call
 * and may be null, so their users test for that.
 */
#include "AI/manager/AI_Player.h"

#include <algorithm>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_WearForms.h"
#include "Animation/VmfAnimator.h"
#include "Client/characters/BaseActor.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
float Draw()
{
    // Both sides become floats first, as an integer division would drop the fraction.
    return float(Rand()) / float(VESK_RAND_MAX);
}
} // namespace

Player::Player(BaseEntity* actor, Manager* manager, uint32_t index)
    : Object(OBJECT_TYPE_PLAYER, actor, manager), m_Index(uint8_t(index)), m_Actor(actor)
{
    VESK_ASSERT_TEXT(m_Actor != nullptr, "m_Actor != NULL");
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    VESK_ASSERT_TEXT(index < MAX_PLAYERS, "m_Index < IManager::MAX_PLAYERS");
    // The random part gives players different periods, so their checks tend not to fall due
    // together. A draw of 0.5 gives a limit of 0.95.
    m_WayPointTimer.SetLimit(0.9f + 0.1f * Draw());
    {
        // The first draw has a variable of its own because C++ does not fix the order in which the
        // two sides of a subtraction run. The difference spreads the limit both ways around 0.1:
        // draws of 0.8 and 0.2 give 0.13.
        const float r1 = Draw();
        m_GoAsideTimer.SetLimit(0.1f + 0.05f * (r1 - Draw()));
    }
    m_BodyCheckTimer.SetLimit(0.75f + 0.25f * Draw());
    {
        const float r1 = Draw();
        m_NearBodiesTimer.SetLimit(0.5f + 0.05f * (r1 - Draw()));
    }
    // The wear form the character has on.
    const auto* character = dynamic_cast<const BaseActor*>(m_Actor);
    // An entity that is not a BaseActor starts in wear form 0. The default zone form is still -1
    // here, so m_ZoneFormId stays -1 when the wear forms supply none.
    SetForm(character != nullptr ? character->m_WearFormId : 0u);
    m_LastRoom = -1;
    m_PrevRoom = -1;
    // The template's value: the actor templates do not carry it yet.
    m_TemplateValue = 0.0f;
    // The player owns the visitor until the destructor hands it back through DeleteThis.
    m_ZoneVisitor = IZoneVisitor::New();
    VESK_ASSERT_TEXT(m_ZoneVisitor != nullptr, "m_ZoneVisitor != NULL");
    if (IZones* zones = ZoneForms(); zones != nullptr && m_ZoneVisitor != nullptr)
        m_ZoneVisitor->SetManager(zones);
    m_dwFlags |= F_STOPPED;
    // The frame steps measure moves from these: they start where the player stands.
    m_FlatDirection = Vector3(0.0f, 0.0f, 0.0f);
    m_FarPosition = m_Position;
    m_AimOffset = Vector3(0.0f, 0.0f, 0.0f);
    m_NeutralizePosition = m_Position;
    m_RelaxTimer.Start();
}

Player::~Player()
{
    // The record came from new_static, so it must go back through delete_static.
    if (m_Form != nullptr)
        utility::delete_static<FormRecord>(m_Form);
    m_Form = nullptr;
    if (m_ZoneVisitor != nullptr)
        m_ZoneVisitor->DeleteThis();
    m_ZoneVisitor = nullptr;
    m_NearBodies.Clear();
    DropVisionJob();
}

IZones* Player::ZoneForms() const
{
    // The cast gives null both for an empty slot and for a component that does not implement
    // IZones.
    return dynamic_cast<IZones*>(m_Manager->GetComponentSlot(COMPONENT_ZONE_MANAGER));
}

int32_t Player::FindZoneReaction(Actor* actor) const
{
    IZones* zones = ZoneForms();
    IActorRoster* actors = Actors();
    if (zones == nullptr || m_ZoneVisitor == nullptr || actors == nullptr || actor == nullptr)
        return -1;
    // The answer depends on the zones the visitor is in, the actor's form, the player's zone form
    // and the player's state as this actor sees it. The cast is needed because the roster takes a
    // player that is not const.
    return zones->FindZoneReaction(*m_ZoneVisitor, actors->FormOf(actor), m_ZoneFormId,
                                   actors->PlayerStateFlagsOf(actor, const_cast<Player*>(this)));
}

IWearForms* Player::WearForms() const
{
    return dynamic_cast<IWearForms*>(m_Manager->GetComponentSlot(COMPONENT_WEAR_FORM_MANAGER));
}

const ZoneForm* Player::CurrentZoneForm() const
{
    if (m_ZoneFormId == -1)
        return nullptr;
    IZones* zones = ZoneForms();
    return zones != nullptr ? zones->GetForm(m_ZoneFormId) : nullptr;
}

Player* Player::GetPlayer(const utility::Variant& v)
{
    VESK_ASSERT_TEXT(v.Type == utility::Variant::VARIANT_TYPE_OBJECT, "v.Type == Variant::VARIANT_TYPE_OBJECT");
    // The tests repeat the assertions so that a wrong type, a null pointer or an object that is no
    // player yields null. The kind must be known before the cast to Player, since static_cast
    // checks nothing.
    if (v.Type != utility::Variant::VARIANT_TYPE_OBJECT || v.GetPointer() == nullptr)
        return nullptr;
    auto* object = static_cast<Object*>(v.GetPointer());
    VESK_ASSERT_TEXT(object->IsPlayer(), "v.pObject->IsPlayer()");
    return object->IsPlayer() ? static_cast<Player*>(object) : nullptr;
}

// ---- IPlayer ------------------------------------------------------------------------------

float Player::GetVisibility()
{
    // Darkness hides him only while he crouches, and then it overrides whatever the zone form
    // says.
    if (m_NoLightZones != 0 && (m_dwFlags & F_CROUCHED) != 0)
        return 0.0f;
    const ZoneForm* form = CurrentZoneForm();
    const float factor = form != nullptr ? form->visionLightFactor : 1.0f;
    const float bias = form != nullptr ? form->visionLightBias : 0.0f;
    // The bias cuts off the low end and the rest is stretched back to 0..1. With a bias of 0.2 and
    // a visibility of 0.6, d is 0.4 and v is 0.4 / 0.8 = 0.5; a factor of 0.8 then gives 0.4.
    const float d = m_Visibility - bias;
    float v = 0.0f;
    if (d < 0.0f)
        v = 0.0f;
    else if (d >= 1.0f - bias)
        v = 1.0f; // also a bias of 1, whose range is empty: full light is seen, not 0 / 0
    else
        v = d / (1.0f - bias);
    const float result = v * factor;
    // The step to all or nothing comes after the factor, so a discrete form with a factor of 0.2
    // gives 0 even in full light.
    if (form != nullptr && (form->flags & ZoneForm::F_DISCRETE) != 0)
        return result >= 0.25f ? 1.0f : 0.0f;
    return result;
}

bool Player::HasAttractForms()
{
    const ZoneForm* form = CurrentZoneForm();
    return form != nullptr && form->attractMask != 0;
}

const char* Player::GetZoneFormName()
{
    const ZoneForm* form = CurrentZoneForm();
    return form != nullptr ? form->name.Get() : "";
}

// ---- Object -------------------------------------------------------------------------------

const char* Player::GetLogName()
{
    return m_Actor != nullptr ? m_Actor->GetName() : "";
}

// ---- disguise -----------------------------------------------------------------------------

void Player::BeginChangeCloth()
{
    // The flag is a single bit, not a count, so begins and ends have to alternate.
    VESK_ASSERT_TEXT((m_dwFlags & F_CHANGING_CLOTH) == 0, "(m_dwFlags & F_CHANGING_CLOTH) == FALSE");
    m_dwFlags |= F_CHANGING_CLOTH;
    m_ClothBeginTimer.Start();
}

void Player::EndChangeCloth()
{
    VESK_ASSERT_TEXT((m_dwFlags & F_CHANGING_CLOTH) != 0, "(m_dwFlags & F_CHANGING_CLOTH) != FALSE");
    m_dwFlags &= ~F_CHANGING_CLOTH;
    m_ClothEndTimer.Start();
}

void Player::SetForm(uint32_t wearFormIndex)
{
    // The record is replaced even when the same form is put on again, which restarts its timer.
    if (m_Form != nullptr)
        utility::delete_static<FormRecord>(m_Form);
    m_Form = utility::new_static<FormRecord>();
    VESK_ASSERT_TEXT(m_Form != nullptr, "m_Form != NULL");
    if (m_Form != nullptr)
    {
        // Stored plus one so that 0 can mean no form in GetFormId: index 3 is kept as 4.
        m_Form->formId = wearFormIndex + 1;
        m_Form->timer.Start();
    }
    IWearForms* wear = WearForms();
    m_ZoneFormId = wear != nullptr ? wear->GetZoneFormId(wearFormIndex) : -1;
    // The default serves only when the wear form names no zone form; with neither, the id stays -1
    // and CurrentZoneForm returns null.
    if (m_ZoneFormId == -1 && m_DefaultZoneFormId != -1)
        m_ZoneFormId = m_DefaultZoneFormId;
}

void Player::SetZoneForm(int32_t zoneFormIndex)
{
    // Passing -1 asks for the default zone form.
    m_ZoneFormId = zoneFormIndex == -1 && m_DefaultZoneFormId != -1 ? m_DefaultZoneFormId : zoneFormIndex;
    VESK_ASSERT_TEXT(m_ZoneFormId != -1, "m_ZoneFormId != VESK_INVALID");
    // The choice is also handed to the wear forms under the index being worn, the same index
    // SetForm looks up. Subtracting one undoes the offset of formId.
    if (IWearForms* wear = WearForms(); wear != nullptr && m_Form != nullptr && m_ZoneFormId != -1)
        wear->SetZoneFormId(m_Form->formId - 1, m_ZoneFormId);
}

void Player::SetCloth(uint32_t formIndex)
{
    SetForm(formIndex);
}

uint32_t Player::GetFormId() const
{
    VESK_ASSERT_TEXT(m_Form != nullptr, "m_Form != NULL");
    return m_Form != nullptr ? m_Form->formId : 0;
}

// ---- decamouflage actions -----------------------------------------------------------------

void Player::AddAction(const DC_Info& info)
{
    VESK_ASSERT_TEXT(info.dwId != VESK_INVALID, "info.dwId != VESK_INVALID");
    if (info.dwId == VESK_INVALID)
        return;
    // An action is known by its id. Adding one that is already active overwrites it in place and
    // restarts its timer, which keeps ids unique as RemoveAction expects.
    for (int32_t i = 0; i < m_ActiveActions; ++i)
        if (m_DC_Info[i].dwId == info.dwId)
        {
            m_DC_Info[i] = info;
            m_DC_Timers[i].Start();
            // This must follow the copy, which has just brought in the caller's pTimer.
            m_DC_Info[i].pTimer = &m_DC_Timers[i];
            return;
        }
    // Every position in use: the new action is refused.
    if (m_ActiveActions >= int32_t(MAX_DC_ACTIONS))
    {
        LogPrintf("WARNING: Player <%s> holds %d decamouflage actions; action <%u> refused", GetLogName(),
                  m_ActiveActions, info.dwId);
        return;
    }
    // Active actions fill positions 0 to m_ActiveActions - 1 without gaps, so the count is also
    // the next free position.
    DC_Info& slot = m_DC_Info[m_ActiveActions];
    slot = info;
    m_DC_Timers[m_ActiveActions].Start();
    slot.pTimer = &m_DC_Timers[m_ActiveActions];
    ++m_ActiveActions;
}

void Player::RemoveAction(uint32_t id)
{
    const auto same = [id](const DC_Info& a) { return a.dwId == id; };
    VESK_ASSERT_TEXT(std::count_if(m_DC_Info, m_DC_Info + m_ActiveActions, same) <= 1,
                     "std::count_if(m_DC_Info, m_DC_Info + m_ActiveActions, comp) <= 1");
    int32_t at = -1;
    for (int32_t i = 0; i < m_ActiveActions && at < 0; ++i)
        if (m_DC_Info[i].dwId == id)
            at = i;
    if (at < 0)
        return;
    // The later actions move down one position, each with its timer, so every action keeps a
    // timer slot of its own.
    for (int32_t i = at; i + 1 < m_ActiveActions; ++i)
    {
        // The copied pTimer still points at position i + 1, so it is set again below. Removing the
        // first of three actions moves 1 to 0 and 2 to 1, then clears position 2.
        m_DC_Info[i] = m_DC_Info[i + 1];
        m_DC_Timers[i] = m_DC_Timers[i + 1];
        m_DC_Info[i].pTimer = &m_DC_Timers[i];
    }
    --m_ActiveActions;
    m_DC_Info[m_ActiveActions] = DC_Info();
    m_DC_Timers[m_ActiveActions].Stop();
}

const DC_Info* Player::GetActions(uint32_t max, uint32_t* count) const
{
    VESK_ASSERT_TEXT(int32_t(max) > m_ActiveActions, "max > m_ActiveActions");
    if (count != nullptr)
        *count = uint32_t(m_ActiveActions);
    // This is the player's own array, not a copy: only the first count entries are active, and
    // RemoveAction shifts them.
    return m_DC_Info;
}

// ---- lock picking, blows, neutralising, no-light zones ------------------------------------

void Player::BeginLockPick()
{
    m_dwFlags |= F_LOCKPICKING;
    IZones* zones = ZoneForms();
    // The lock-pick zone is optional: without one of that name only the flag is set. EndLockPick
    // has to leave with the same name and key.
    if (zones != nullptr && m_ZoneVisitor != nullptr && zones->GetZoneId(LOCKPICK_ZONE) != -1)
        m_ZoneVisitor->Enter(LOCKPICK_ZONE, {LOCKPICK_ZONE_KEY, IZoneVisitor::ZoneObject::KIND_ID}, zones);
}

void Player::EndLockPick(uint32_t result)
{
    m_dwFlags &= ~F_LOCKPICKING;
    // A result of 1 means the lock was opened; any other value only ends the attempt.
    if (result == 1)
    {
        m_dwFlags |= F_LOCKPICKED;
        m_LockPickTimer.SetLimit(1.0f);
        m_LockPickTimer.Start();
    }
    // The zone is left whatever the result, so a failed attempt does not keep him in it.
    IZones* zones = ZoneForms();
    if (zones != nullptr && m_ZoneVisitor != nullptr && zones->GetZoneId(LOCKPICK_ZONE) != -1)
        m_ZoneVisitor->Leave(LOCKPICK_ZONE, {LOCKPICK_ZONE_KEY, IZoneVisitor::ZoneObject::KIND_ID}, zones);
    if (result == 1)
    {
        DC_Info action;
        // The id is fixed, so a second lock picked while this action is active renews it and takes
        // no further position.
        action.dwId = LOCKPICK_ACTION_ID;
        action.dwFlags = DC_Info::F_EXPIRES;
        action.fMinRadius = 50.0f;
        action.fMaxRadius = 100.0f;
        action.fTime = 1.0f;
        action.szName = "lockpicked door";
        AddAction(action);
    }
}

void Player::MarkHit()
{
    m_dwFlags |= F_HIT_ACTOR;
    m_HitTimer.Start();
}

void Player::SetMenuMode(bool on)
{
    m_dwFlags = on ? m_dwFlags | F_SCRIPT_MARK : m_dwFlags & ~F_SCRIPT_MARK;
}

void Player::SetNeutralized(bool on)
{
    // The position is taken only on the change from off to on, so the old flag must be read before
    // it is set. A repeated call with true keeps the first position but clears the broken mark.
    if ((m_dwFlags & F_NEUTRALIZED) == 0 && on)
        m_NeutralizePosition = m_Position;
    if (on)
        m_dwFlags = (m_dwFlags | F_NEUTRALIZED) & ~F_NEUTRALIZE_BROKEN;
    else
        m_dwFlags &= ~(F_NEUTRALIZED | F_NEUTRALIZE_BROKEN);
}

void Player::ChangeNoLightZone(bool enter)
{
    // A count, not a flag, because zones can overlap: after entering two and leaving one he is
    // still in the dark. Every leave must match an earlier enter.
    m_NoLightZones = uint8_t(enter ? m_NoLightZones + 1 : m_NoLightZones - 1);
}

uint32_t Player::GetSightPoints(Vector3* out, uint32_t maxN) const
{
    VESK_ASSERT_TEXT(maxN >= 2, "maxN >= 2");
    if (out == nullptr || maxN == 0)
        return 0;
    out[0] = m_SightPoint;
    if ((m_dwFlags & F_ARMED) == 0 || maxN < 2)
        return 1;
    // An armed player is also looked for halfway along his aim offset, so he can be seen by what
    // sticks out past his own sight point.
    out[1] = m_SightPoint + m_AimOffset * 0.5f;
    return 2;
}

namespace
{
// Whether the character's custom animation is the one of the name.
bool PlaysCustomAnimation(const BaseEntity* entity, const char* name)
{
    const auto* character = dynamic_cast<const BaseActor*>(entity);
    if (character == nullptr || character->m_CustomAnimId < 0)
        return false;
    const VmfAnimator* animator = character->GetAnimContext().m_AnimatorContext.GetAnimator();
    // The id comes from the character and not from this animator, so its range is checked before
    // it is used as an index.
    return animator != nullptr && character->m_CustomAnimId < animator->GetNumAnims() &&
           faststricmp(animator->GetAnimation(character->m_CustomAnimId).m_Name, name);
}
} // namespace

Vector3 Player::GetHeadPoint() const
{
    // On his knees, giving up, the head is lower.
    float raise = m_Stance == 3 ? 14.5f : 18.0f;
    // Tested last, so this height replaces that of either stance.
    if (PlaysCustomAnimation(m_Actor, "Custom_Fear2_Capitul"))
        raise = 14.0f;
    return m_Position + Vector3(0.0f, raise, 0.0f);
}

bool Player::IsInvisible()
{
    if ((m_dwFlags & F_HIDDEN) != 0)
        return true;
    // The hidden flag above covers the active player too, while this threshold leaves him out.
    return GetVisibility() < INVISIBLE_BELOW && m_Manager->GetActivePlayer() != this;
}

uint32_t Player::GetNearBodies(Object** out, uint32_t max) const
{
    const uint32_t n = std::min(m_NearBodies.Size(), max);
    for (uint32_t i = 0; i < n && out != nullptr; ++i)
        out[i] = m_NearBodies[i];
    // A null array yields 0, not the number of bodies known.
    return out != nullptr ? n : 0;
}

} // namespace Vesk::kavrel::ai
