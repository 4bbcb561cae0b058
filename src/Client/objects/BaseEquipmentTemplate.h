// Equipment templates: a named block of a template file that gives an equipment item its model,
// physics, weight, display name and icon, the behaviour flags that characters and player control
// read, the photo camera's values, the shatter count of throwables and the collision sound tag.
// The block's name decides the kind of equipment (the class identifier) the template makes:
// "Wear:<kind>", "Custom:<kind>" and "User:<kind>", or one of "Foto", "Wirecut", "Medikit",
// "Custom" and "Pointer". Every equipment template is kept by the "Equipment" manager.
#pragma once

#include "Client/app/BaseClassTemplate.h"
#include "Client/app/ObjectClass.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

#include <cstdint>

namespace Vesk::kavrel
{

// The medical kit: a kind of its own, which the equipment factory makes no item of.
inline constexpr uint16_t EQUIPMENT_MEDIKIT = ClassCode('M', 'T');
inline constexpr ObjectClassID BASEEQUIPMENT_CLASS_ID{BASEEQUIPMENT_SUPER_CLASSID, 0};

class BaseEquipmentTemplate : public BaseClassTemplate
{
public:
    // Bits of m_Flags.
    enum : uint32_t
    {
        EQF_SHOW_IN_HANDS = 0x0001,
        EQF_NOT_ANGULAR = 0x0002,     // "Angular" given as false
        EQF_NO_PLAYER_THROW = 0x0004, // "PlayerThrow" given as false
        EQF_PACK_ONLY = 0x0008,
        EQF_NO_DROP = 0x0010,
        EQF_PICKUP_CAN_RUN = 0x0020,
        EQF_PICKUP_CAN_CLIMB = 0x0040,
        EQF_PICKUP_CAN_CROUCH = 0x0080,
        EQF_PICKUP_CAN_STAIR = 0x0100,
        EQF_PICKUP_CAN_ROTATE = 0x0200,
        EQF_PICKUP_CAN_WALL = 0x0400,
        EQF_PICKUP_HAS_ANIM = 0x0800,
        EQF_NO_ENABLE_PHYSICS = 0x2000,
        EQF_WORLD_ANGLE = 0x4000,
        EQF_PICKUP_FREEZE_MOVE = 0x8000,
    };

    static constexpr uint32_t kNumCollisionSounds = 32;
    static constexpr uint32_t kPickupAnimSize = 9;

    BaseEquipmentTemplate();
    ~BaseEquipmentTemplate() override = default;

    // Reads the "Physics", "Visual", "Properties" and "Hud" blocks and takes the kind from the
    // template's name (set before).
    void Load(const VScriptBlock* block) override;
    const char* GetClassName() const override { return "Equipment"; }
    const ObjectClassID& GetClassID() const override { return m_ClassID; }

    // The kind of a block name: the identifier, and the part after ':' in kindText (emptied when
    // there is none). False when the name names no kind: the identifier is then "EQ", 0.
    static bool ClassIDFromName(const char* name, ObjectClassID& id, BufString<32, 0>& kindText);

    uint32_t m_Flags = 0;
    int32_t m_Tessellation = 0;
    int32_t m_ExplodeSound = -1;
    uint32_t m_CategoryId = 0;
    uint32_t m_LinkCategory = 0xFFFFFFFF;
    BufString<32, 0> m_Model;
    float m_Weight = 10.0f;
    int32_t m_Capacity = 10;
    PhysicsTemplateParams m_PhysicsParams;
    uint32_t m_IconId = 0;
    BufString<32, 0> m_DisplayName;
    float m_ViewDist = 50.0f;
    float m_ShadowDist = 0.0f;
    char m_PickupAnim[kPickupAnimSize] = {};
    uint8_t m_AttachSlot = 255;
    float m_DropTestDist = 0.0f;
    float m_DropTestOverPos = 0.0f;
    float m_CameraFov = 5.0f;
    BufString<32, 0> m_CameraOverlay;
    BufString<32, 0> m_KindText;
    uint8_t m_StepSound = 0;
    uint32_t m_DefaultUniqueId = 0;
    BufString<32, 0> m_CollideTag;
    // By surface index: 0 not looked up yet, -1 none, else the sound effect id.
    int32_t m_CollisionSounds[kNumCollisionSounds] = {};
    Vector3 m_WorldAngle{0.0f, 0.0f, 0.0f}; // radians; meaningful with EQF_WORLD_ANGLE
    ObjectClassID m_ClassID = BASEEQUIPMENT_CLASS_ID;

private:
    void LoadProperties(const VScriptBlock* block);
};

using EquipmentTemplateManager = SingleClassTemplateManager<BaseEquipmentTemplate>;

// The "Equipment" manager (a global object), or null before the global objects are built.
EquipmentTemplateManager* GetEquipmentTemplateManager();

} // namespace Vesk::kavrel
