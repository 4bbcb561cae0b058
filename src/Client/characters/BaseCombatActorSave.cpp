// Combat characters: the combat record ('BCA1') written after the character's, read back, and the
// weapons, items, target and weapon nodes it names found again once every object of the save exists.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

// Writes an actor's combat state as one fixed-order record behind the base character's record, and
// rebuilds it in two passes. SaveState turns each pointer into a save id, and LoadState reads the
// whole record into locals and parks those ids in the pointer members themselves. RestorePointers
// then swaps each id for a live object, so it must follow a successful LoadState, and the parked
// members must not be dereferenced in between. SaveState and LoadState mirror each other field by
// field, so a change to one needs the same change in the other.
constexpr uint32_t kRecordCode = 0x42434131; // 'BCA1'

// Until RestorePointers, the pointer members hold the saved ids.
template <class P> uint32_t IdIn(P* pointer)
{
    return uint32_t(reinterpret_cast<uintptr_t>(pointer));
}
// The id travels as an address: 7 becomes a pointer with value 7, and IdIn gives 7 back. Going
// through uintptr_t keeps the cast valid where pointers are wider than 32 bits.
template <class P> P* AsId(uint32_t id)
{
    return reinterpret_cast<P*>(uintptr_t(id));
}

} // namespace

bool BaseCombatActor::SaveState(ISave* save)
{
    if (!BaseActor::SaveState(save))
        return false;
    // Null is written as 0, which RestorePointers takes as "nothing held" and passes over without
    // a warning.
    auto id = [save](const void* p) { return p != nullptr ? save->GetSaveId(p) : 0u; };
    save->WriteDword(kRecordCode);
    save->WriteDword(m_CombatFlags);
    save->WriteChar(m_WeaponReady ? 1 : 0);
    save->WriteChar(m_FirePrimary ? 1 : 0);
    save->WriteChar(m_StopFirePending ? 1 : 0);
    save->WriteChar(m_AutomaticFire ? 1 : 0);
    save->WriteVector3(m_FireDirection);
    save->WriteVector3(m_FireOrigin);
    save->WriteChar(m_WeaponPosition);
    save->WriteDword(id(m_CurrentWeapon));
    // Empty slots write their 0 too, so an id's place in the record tells its slot.
    for (BaseCombatWeapon* w : m_WeaponSlots)
        save->WriteDword(id(w));
    save->WriteDword(id(m_PickupObject));
    save->WriteDword(id(m_ThrowTarget));
    save->WriteDword(id(m_ShowWeaponNode));
    save->WriteDword(id(m_HideWeaponNode));
    return true;
}

bool BaseCombatActor::LoadState(ILoad* load)
{
    if (!BaseActor::LoadState(load))
        return false;
    uint32_t code = 0;
    // A wrong code means the stream is not at a combat record, so nothing after it is read.
    if (!load->ReadDword(code) || code != kRecordCode)
    {
        LogWarning("WARNING: Actor <%s>: no combat record ('BCA1') after the character's", GetName());
        return false;
    }
    bool ok = true;
    uint8_t b[4] = {};
    uint32_t ids[10] = {};
    // Once a read fails, ok stays false and the short-circuit skips the remaining reads. The flags
    // go straight into the member, which is why the failure branch resets them.
    ok = ok && load->ReadDword(m_CombatFlags);
    for (uint8_t& v : b)
        ok = ok && load->ReadChar(v);
    float f[6] = {};
    for (float& v : f)
        ok = ok && load->ReadFloat(v);
    uint8_t position = 0;
    ok = ok && load->ReadChar(position);
    for (uint32_t& v : ids)
        ok = ok && load->ReadDword(v);
    if (!ok)
    {
        // A short record leaves the hands empty rather than half-read.
        LogWarning("WARNING: Actor <%s>: its combat record ends early", GetName());
        m_CombatFlags = 0;
        return false;
    }
    m_WeaponReady = b[0] != 0;
    m_FirePrimary = b[1] != 0;
    m_StopFirePending = b[2] != 0;
    m_AutomaticFire = b[3] != 0;
    m_FireDirection = Vector3(f[0], f[1], f[2]);
    m_FireOrigin = Vector3(f[3], f[4], f[5]);
    m_WeaponPosition = position;
    m_CurrentWeapon = AsId<BaseCombatWeapon>(ids[0]);
    // Slot 0 takes ids[1] and slot 4 takes ids[5]; the fixed indices from 6 on leave room for five
    // slots, so a larger WEAPON_MAX_SLOTS needs a longer array and shifted indices.
    for (int32_t i = 0; i < WEAPON_MAX_SLOTS; ++i)
        m_WeaponSlots[i] = AsId<BaseCombatWeapon>(ids[1 + i]);
    m_PickupObject = AsId<BaseItem>(ids[6]);
    m_ThrowTarget = AsId<BaseActor>(ids[7]);
    m_ShowWeaponNode = AsId<INode>(ids[8]);
    m_HideWeaponNode = AsId<INode>(ids[9]);
    // The event record is not saved; RestorePointers derives it from the restored weapon.
    m_CurrentWeaponEvents = nullptr;
    return true;
}

void BaseCombatActor::PrepareSave()
{
    BaseActor::PrepareSave();
    // The weapon nodes are saved with their weapons; these marks make them write their ids.
    if (m_ShowWeaponNode != nullptr)
        m_ShowWeaponNode->m_INodeFlags |= INode::SAVE_POINTER;
    if (m_HideWeaponNode != nullptr)
        m_HideWeaponNode->m_INodeFlags |= INode::SAVE_POINTER;
}

// Runs once per load: a second pass would take the real pointers for ids.
void BaseCombatActor::RestorePointers()
{
    BaseActor::RestorePointers();
    // Weapons, items and characters: only live entities (an id may name a node or nothing of the kind).
    auto object = [](uint32_t id) { return BaseEntity::RegisteredEntity(id); };
    // Clears the member before the lookup, so a parked id never survives as a pointer. The warning
    // serves as the format string and must hold exactly one %s, for the name.
    auto restore = [&](auto*& member, const char* warning, auto cast)
    {
        const uint32_t id = IdIn(member);
        member = nullptr;
        if (id == 0)
            return;
        member = cast(id);
        if (member == nullptr)
            LogWarning(warning, GetName());
    };
    // The dynamic_cast turns an entity of another class into null, which is then reported like a
    // missing one.
    auto weapon = [&](uint32_t id) { return dynamic_cast<BaseCombatWeapon*>(object(id)); };
    restore(m_CurrentWeapon, "WARNING: Failed to restore currentweapon pointer for actor (%s)", weapon);
    // Slots are handled apart from restore because their warning also prints the slot index.
    for (int32_t i = 0; i < WEAPON_MAX_SLOTS; ++i)
    {
        const uint32_t id = IdIn(m_WeaponSlots[i]);
        m_WeaponSlots[i] = id != 0 ? weapon(id) : nullptr;
        if (id != 0 && m_WeaponSlots[i] == nullptr)
            LogWarning("WARNING: Failed to restore weaponslot(%d) pointer for actor %s", i, GetName());
    }
    restore(m_PickupObject, "WARNING: Failed to restore pickupobject pointer for actor (%s)",
            [&](uint32_t id) { return dynamic_cast<BaseItem*>(object(id)); });
    restore(m_ThrowTarget, "WARNING: Failed to restore throwtarget pointer for actor (%s)..",
            [&](uint32_t id) { return dynamic_cast<BaseActor*>(object(id)); });
    // The registry hands back an untyped pointer, which dynamic_cast cannot check, so IsLiveNode
    // has to confirm it before the static_cast.
    auto node = [](uint32_t id) -> INode*
    {
        void* p = ILoad::GetRegisteredPointer(id);
        return p != nullptr && INode::IsLiveNode(p) ? static_cast<INode*>(p) : nullptr;
    };
    restore(m_ShowWeaponNode, "WARNING: Failed to restore showeaponnode pointer for actor (%s)", node);
    restore(m_HideWeaponNode, "WARNING: Failed to restore hideweaponnode pointer for actor (%s)", node);
    // Needs m_CurrentWeapon already restored, since the class id is read through it.
    m_CurrentWeaponEvents =
        m_CurrentWeapon != nullptr ? EventsOfClass(m_CurrentWeapon->GetWeaponClassID()) : nullptr;
    // A held weapon whose class has no events falls back to the template's pistol record; without
    // a template the pointer stays null.
    if (m_CurrentWeapon != nullptr && m_CurrentWeaponEvents == nullptr && m_Template != nullptr)
    {
        LogWarning("WARNING: Actor <%s>: a weapon of class %d in the hands has no event record", GetName(),
                   m_CurrentWeapon->GetWeaponClassID());
        m_CurrentWeaponEvents = m_Template->m_WeaponEvents[BaseActorTemplate::WK_PISTOL];
    }
}

} // namespace Vesk::kavrel
