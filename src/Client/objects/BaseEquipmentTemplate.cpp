/*
 * Parses equipment template blocks and sorts them into kinds of equipment by their names. Load
 * needs the template's name to be set already: it derives m_ClassID from it through
 * ClassIDFromName, then hands the "Properties" block to LoadProperties. The order matters, because
 * the tessellation read there can still turn a template of no kind into a throwable. Kinds and
 * flags come from small tables near the top, so a new one is a new row there. The finished
 * templates belong to the global "Equipment" manager.
 */
#include "Client/objects/BaseEquipmentTemplate.h"

#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/VScript.h"

#include <cstring>

namespace Vesk::kavrel
{

namespace
{

GlobalObjectWrapper<EquipmentTemplateManager, kTemplateManagerPriority>
    g_EquipmentTemplateMgr(GlobalObjectCategory{"Client"}, BASEEQUIPMENT_CLASS_ID, "Equipment");

struct NamedKind
{
    const char* name;
    uint16_t subClass;
};

// "<prefix>:<kind text>" names.
constexpr NamedKind kPrefixKinds[] = {
    {"Wear", EQUIPMENT_WEARFORM},
    {"Custom", EQUIPMENT_CUSTOM},
    {"User", EQUIPMENT_USER},
};

// Whole names, compared in this order.
constexpr NamedKind kNameKinds[] = {
    {"Foto", EQUIPMENT_FOTOCAMERA}, {"Wirecut", EQUIPMENT_WIRECUT}, {"Medikit", EQUIPMENT_MEDIKIT},
    {"Custom", EQUIPMENT_CUSTOM},   {"Pointer", EQUIPMENT_HELPPOINTER},
};

// One yes/no key and the bit it controls. setWhen lets a key raise its bit on false: "PlayerThrow"
// given as false sets EQF_NO_PLAYER_THROW, while true or a missing key leaves that bit alone.
struct FlagKey
{
    const char* key;
    uint32_t flag;
    bool setWhen; // the value that sets the flag
};

constexpr FlagKey kFlagKeys[] = {
    {"ShowInHands", BaseEquipmentTemplate::EQF_SHOW_IN_HANDS, true},
    {"Angular", BaseEquipmentTemplate::EQF_NOT_ANGULAR, false},
    {"PackOnly", BaseEquipmentTemplate::EQF_PACK_ONLY, true},
    {"NoDrop", BaseEquipmentTemplate::EQF_NO_DROP, true},
    {"NoEnablePhysics", BaseEquipmentTemplate::EQF_NO_ENABLE_PHYSICS, true},
    {"PickupCanRun", BaseEquipmentTemplate::EQF_PICKUP_CAN_RUN, true},
    {"PickupCanCrouch", BaseEquipmentTemplate::EQF_PICKUP_CAN_CROUCH, true},
    {"PickupCanClimb", BaseEquipmentTemplate::EQF_PICKUP_CAN_CLIMB, true},
    {"PickupCanStair", BaseEquipmentTemplate::EQF_PICKUP_CAN_STAIR, true},
    {"PickupCanRotate", BaseEquipmentTemplate::EQF_PICKUP_CAN_ROTATE, true},
    {"PickupCanWall", BaseEquipmentTemplate::EQF_PICKUP_CAN_WALL, true},
    {"PickupHasAnim", BaseEquipmentTemplate::EQF_PICKUP_HAS_ANIM, true},
    {"PickupFreezeMove", BaseEquipmentTemplate::EQF_PICKUP_FREEZE_MOVE, true},
    {"PlayerThrow", BaseEquipmentTemplate::EQF_NO_PLAYER_THROW, false},
};

// Pi / 180 at float precision, held as a double so that the product is rounded to float only once.
constexpr double kDegreesToRadians = 0.01745329238474369;
constexpr size_t kMaxKindName = 255;
constexpr uint32_t kExplodeSoundChannel = 4;

// A string key packed as a code, first character in the high byte.
bool ReadCode(const VScriptBlock* block, const char* key, uint32_t& out, bool blanks)
{
    // On a failed read, out keeps what it had, so a field's default survives a missing key. blanks
    // only selects which of the two converters packs the text.
    BufString<32, 0> text;
    if (!BaseClassTemplate::ReadString(block, key, text))
        return false;
    out = blanks ? StringToFourCC(text.Get()) : StringToFourCCZero(text.Get());
    return true;
}

} // namespace

EquipmentTemplateManager* GetEquipmentTemplateManager()
{
    return g_EquipmentTemplateMgr.Get();
}

BaseEquipmentTemplate::BaseEquipmentTemplate() = default;

bool BaseEquipmentTemplate::ClassIDFromName(const char* name, ObjectClassID& id, BufString<32, 0>& kindText)
{
    // Both outputs are reset first, so each early return below leaves "EQ", 0 and an empty kind
    // text.
    id = BASEEQUIPMENT_CLASS_ID;
    kindText = "";
    if (name == nullptr)
        return false;
    // A ':' anywhere commits the name to the prefix table. "Medikit:Big" is therefore no kind at
    // all, although "Medikit" alone is one.
    if (std::strchr(name, ':') != nullptr)
    {
        char copy[kMaxKindName + 1];
        SafeStrCopy(copy, name, sizeof(copy));
        char* separator = std::strchr(copy, ':');
        // A name cut before its ':' by the copy names no kind.
        if (separator == nullptr)
            return false;
        *separator = '\0';
        // A true result of faststricmp counts as a match here, the reverse of strcmp. For
        // "Wear:Helm:2" the copy is cut at the first ':', "Wear" matches and the kind text becomes
        // "Helm:2".
        for (const NamedKind& k : kPrefixKinds)
            if (faststricmp(copy, k.name))
            {
                id = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, k.subClass);
                kindText = separator + 1;
                return true;
            }
        return false;
    }
    for (const NamedKind& k : kNameKinds)
        if (faststricmp(name, k.name))
        {
            id = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, k.subClass);
            return true;
        }
    return false;
}

void BaseEquipmentTemplate::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return;
    if (const VScriptBlock* physics = block->GetChildBlock("Physics"))
        m_PhysicsParams.Load(physics);
    if (const VScriptBlock* visual = block->GetChildBlock("Visual"))
        ReadString(visual, "model", m_Model);

    // A plain name that is no kind keeps "EQ", 0 (the class the world file gives decides, as for
    // throwables); a "<kind>:" prefix that is no kind is a mistake of the file.
    if (!ClassIDFromName(GetName(), m_ClassID, m_KindText) && std::strchr(GetName(), ':') != nullptr)
        LogWarning("WARNING: Equipment template <%s> names an unknown kind of equipment; it keeps the class (EQ, 0)",
                   GetName());

    // Must run before the throwable check below, which reads m_Tessellation. A block named
    // "Bottle" with "Tessellate" 3 matches no kind, but ends up as EQUIPMENT_THROWABLE.
    if (const VScriptBlock* properties = block->GetChildBlock("Properties"))
        LoadProperties(properties);
    // 0 means "not looked up yet": BaseItem::PlayCollisionSound fills the entries as contacts
    // happen, and ids found under an earlier tag must not survive a load.
    for (int32_t& sound : m_CollisionSounds)
        sound = 0;
    // A template of no kind that breaks into pieces is a loose object to throw: no name makes a
    // throwable otherwise, and a template of no kind makes no item at all.
    if (m_ClassID == BASEEQUIPMENT_CLASS_ID && m_Tessellation > 0)
        m_ClassID = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE);

    if (const VScriptBlock* hud = block->GetChildBlock("Hud"))
    {
        ReadCode(hud, "iconId", m_IconId, false);
        ReadString(hud, "name", m_DisplayName);
    }
}

void BaseEquipmentTemplate::LoadProperties(const VScriptBlock* block)
{
    ReadFloat(block, "Weight", m_Weight);
    ReadInt(block, "Capacity", m_Capacity);
    ReadFloat(block, "CameraFov", m_CameraFov);
    ReadString(block, "CameraOverlay", m_CameraOverlay);
    ReadInt(block, "Tessellate", m_Tessellation);
    ReadFloat(block, "ViewDist", m_ViewDist);
    ReadFloat(block, "ShadowDist", m_ShadowDist);
    ReadFloat(block, "DropTestDist", m_DropTestDist);
    ReadFloat(block, "DropTestOverPos", m_DropTestOverPos);
    ReadCode(block, "CategoryId", m_CategoryId, false);
    ReadCode(block, "LinkCategory", m_LinkCategory, false);

    // Shared by the string reads below, so each value has to be used before the next read replaces
    // it.
    BufString<32, 0> text;
    if (ReadString(block, "StepSound", text))
        m_StepSound = uint8_t(SurfaceDesc::GetWalkerKind(text.Get()));
    if (ReadString(block, "PickupAnim", text))
    {
        // The field holds eight characters and the terminator, so a ninth character already
        // triggers the warning and is lost.
        if (text.Length() >= kPickupAnimSize)
            LogWarning("WARNING: Equipment template <%s>: pickup animation <%s> is longer than %u characters, cut",
                       GetName(), text.Get(), kPickupAnimSize - 1);
        SafeStrCopy(m_PickupAnim, text.Get(), kPickupAnimSize);
    }
    // Only the low byte is kept: -1 becomes 255, the same value as the field's default, and 256
    // becomes 0.
    int32_t slot = 0;
    if (ReadInt(block, "AttachSlot", slot))
        m_AttachSlot = uint8_t(slot & 0xFF);

    // Bits are only added in this loop; a key that is missing or has the other value clears
    // nothing.
    for (const FlagKey& f : kFlagKeys)
    {
        bool value = false;
        if (ReadBool(block, f.key, value) && value == f.setWhen)
            m_Flags |= f.flag;
    }

    // The file gives degrees and the field keeps radians: 90 becomes about 1.5708. The flag
    // records that the key was given, since an angle of zero is a valid setting too.
    Vector3 degrees;
    if (ReadVector3(block, "WorldAngle", degrees))
    {
        m_WorldAngle = Vector3(float(degrees.x * kDegreesToRadians), float(degrees.y * kDegreesToRadians),
                               float(degrees.z * kDegreesToRadians));
        m_Flags |= EQF_WORLD_ANGLE;
    }

    // Without a sound manager the key is not even read and m_ExplodeSound keeps its value. An
    // effect that isn't found is stored as -1, the value BaseThrowable::Shatter tests for before
    // playing.
    if (g_sgSoundMgr != nullptr && ReadString(block, "ExplodeSound", text))
    {
        const SoundEffectId id = FindGameSound(text.Get(), kExplodeSoundChannel);
        m_ExplodeSound = id == SOUND_EFFECT_NONE ? -1 : int32_t(id);
    }

    // The one code here read with blanks set; the icon and category codes use the other converter.
    ReadCode(block, "DefaultUniqueId", m_DefaultUniqueId, true);
    // Becomes the first part of collision sound names, as in "<tag>_col_metal". An empty tag makes
    // PlayCollisionSound return without a sound.
    ReadString(block, "collidetag", m_CollideTag);
}

} // namespace Vesk::kavrel
