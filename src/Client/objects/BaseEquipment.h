// Equipment: every item that is not a weapon, a magazine or an item pack, made from an equipment
// template. The base adds to the item the template, the model with its view distance, shadow and
// fixed model rotation, placement in the world, hanging on a world object, laying a dropped item
// on the ground, and the equipment part of the save. Seven kinds derive from it: the photo camera,
// the wire cutter, the help pointer, the usable gadget, the wear form (clothes worn as a
// disguise), the throwable (lands with a sound, shatters when hit) and the custom item whose
// weight, capacity and icon the level script sets. The equipment factory makes them by sub-class.
#pragma once

#include <cstdint>

#include "Client/objects/BaseItem.h"
#include "Core/BufString.h"
#include "World/INodeController.h"

namespace Vesk
{
class MSpace;
}

// The application's memory space that wear forms are made in (null until start-up makes it).
extern Vesk::MSpace* g_DynamicObjectMemory;

namespace Vesk::kavrel
{

class BaseEquipmentTemplate;
class BaseActorTemplate;

// The node user-data code of equipment nodes.
inline constexpr uint32_t kEquipmentNodeCode = 0x45515054; // 'EQPT'
// Loader flags of equipment models.
inline constexpr uint32_t kEquipmentModelFlags = 0x1F8;
// The view distance of items whose template gives none.
inline constexpr float kDefaultItemViewDistance = 500.0f;

class BaseEquipment : public BaseItem
{
public:
    BaseEquipment();
    ~BaseEquipment() override;

    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    BaseClassTemplate* GetTemplate() const override;
    void InitFromTemplate(int32_t skin, bool keepTypeMask) override;
    void AttachToWorld(const Vector3& position, const Vector3& velocity, const Quaternion* rotation,
                       const Vector3* angularVelocity) override;
    void DetachFromWorld() override;
    uint32_t GetIconId() const override;
    const char* GetDisplayName() const override;
    float GetWeight() const override;
    PhysicsTemplateParams* GetPhysicsParams() const override;
    bool CanDrop() const override;
    int32_t GetPhysicsCategory() const override { return ITEM_CATEGORY_EQUIPMENT; }
    // The skin used when the model is loaded as the item is put into the world.
    virtual int32_t GetSkin() const { return 0; }

    // Hangs the item's node on the node of the world object of that id.
    void AttachWorldObject(uint32_t objectId);
    void DetachWorldObject();
    // Lays a dropped item on the ground below it, tilted to the ground and turned towards the
    // direction; false (the item unmoved) where the ground is too steep, broken or missing.
    bool PlaceOnGround(const Vector3& direction);

    BaseEquipmentTemplate* GetEquipmentTemplate() const { return m_Template; }

    BaseEquipmentTemplate* m_Template = nullptr;
    uintptr_t m_AttachedObject = 0; // the world object the node hangs on, or 0

protected:
    // The template's model into the node, the skin clamped and selected, the node tagged; false
    // when no model loads.
    bool LoadTemplateModel(int32_t skin);
    // Position and rotation of the record, the transform committed, the node in the level's world.
    void PlaceFromInit(const ItemInitParams* params);
    // The fixed model rotation of templates with a world angle.
    void ApplyWorldAngle();

private:
    uint32_t m_LoadedObjectId = 0; // the saved world object's save id, until RestorePointers
};

// The photo camera: counts its remaining pictures.
class BaseFotoCamera : public BaseEquipment
{
public:
    BaseFotoCamera();
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;

    int32_t m_CameraCounter = 36;
};

// The wire cutter: the equipment base under its own class.
class BaseWirecut : public BaseEquipment
{
public:
    BaseWirecut();
};

// The usable gadget: can carry a script-given name.
class BaseEquipmentUser : public BaseEquipment
{
public:
    BaseEquipmentUser();
    const char* GetDisplayName() const override;
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void SetCustomName(const char* name);

    BufString<32, 0> m_CustomName;
};

// The help pointer: a marker that bobs above a point or above a linked entity's node.
class BaseHelpPointer : public BaseEquipment
{
public:
    // The node's animation controller: moves the node up and down about its base point.
    class Animator : public INodeController
    {
    public:
        Animator();
        // One step of dt seconds.
        void Step(float dt);

        BaseHelpPointer* m_Owner = nullptr;
        float m_Phase = 0.0f;
        float m_Amplitude = 0.0f;
        INode* m_LinkedNode = nullptr;
        float m_HeightOffset = 0.0f;
    };

    static constexpr float kAmplitude = 1.5f;
    static constexpr float kPhaseRate = 6.0f;

    BaseHelpPointer();
    ~BaseHelpPointer() override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    void PrepareSave() override;
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    void Update(float frameTime) override;
    void DetachFromWorld() override;
    // Bobs above the target's node, height above it; null bobs above the pointer's own place.
    void Link(INode* target, float height);

    Animator m_Animator;

private:
    uint32_t m_LoadedLinkId = 0; // the linked entity's save id, until RestorePointers
};

// Clothes the player can put on as a disguise: the look of a character template.
class BaseWearForm : public BaseEquipment
{
public:
    static constexpr uint16_t kNoForm = 0xFFFF;
    static constexpr uint8_t kNoSkin = 255;

    BaseWearForm();
    // Destroys the form and gives its memory back to the dynamic-object memory.
    void DeleteThis() override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    void InitFromTemplate(int32_t skin, bool keepTypeMask) override;
    const char* GetDisplayName() const override { return "??"; }
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void SetSource(BaseActorTemplate* source, uint8_t skin);
    void RegisterWearForm(const char* name);

    // The process-wide counter of form identities (characters draw from it too); saved with the
    // game.
    static uint16_t NextFormId();
    static uint16_t GetFormCounter();
    static void SetFormCounter(uint16_t value);

    int32_t m_ActorKind = -1;
    uint32_t m_MeshMask = 0;
    uint8_t m_Skin = 0;
    uint16_t m_FormId = kNoForm;
    BaseActorTemplate* m_SourceTemplate = nullptr;
    uint8_t m_SourceSkin = kNoSkin;
};

// An item whose weight, capacity and icon the level script sets.
class BaseEquipmentCustom : public BaseEquipment
{
public:
    BaseEquipmentCustom();
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    void InitFromTemplate(int32_t skin, bool keepTypeMask) override;
    const char* GetDisplayName() const override { return ""; }
    float GetWeight() const override { return m_CustomWeight; }
    int32_t GetCapacity() const override { return m_CustomCapacity; }
    void OnCollision(const ItemContact* contact, float impactSpeed) override;
    int32_t GetPhysicsCategory() const override;
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    virtual const char* GetCustomIcon() const { return m_CustomIcon.c_str(); }

    void SetCustomWeight(float weight) { m_CustomWeight = weight; }
    void SetCustomCapacity(int32_t capacity) { m_CustomCapacity = capacity; }
    void SetCustomIcon(const char* icon);

    float m_CustomWeight = 0.0f;
    int32_t m_CustomCapacity = 0;
    BufString<32, 0> m_CustomIcon;
};

// A loose object with a body: sounds for the AI when it lands, shatters into pieces when hit if
// its template gives it a tessellation.
class BaseThrowable : public BaseEquipment
{
public:
    // The bytes a throwable appends to the equipment part of its save.
    static constexpr uint32_t kOwnSaveSize = 17;
    static constexpr float kLandSoundRadius = 100.0f;
    static constexpr float kShatterSoundRadius = 150.0f;

    BaseThrowable();
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    void Update(float frameTime) override;
    void OnBulletHit(const BulletType* bullet, const BaseCombatWeaponTemplate* weaponTemplate,
                     BaseEntity* shooter, const Vector3& direction, float power, uint32_t hitData,
                     const Vector3& hitPosition) override;
    void OnHitNotify(const Vector3& position, float strength) override;
    void Explode() override;
    void InitFromTemplate(int32_t skin, bool keepTypeMask) override;
    int32_t GetPhysicsCategory() const override { return ITEM_CATEGORY_THROWABLE; }
    // "CLPH": a contact of the body (the contact in `sender`).
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    bool AcceptNode(INode* node) override;
    bool AcceptSegment(INode* node, uint32_t flags, const Vector3& from, Vector3& end, bool* skip) override;
    // Breaks the item into pieces and hands it to the level; once only, and only in a level.
    void Shatter();
    bool CanShatter() const;
    // The colour of the pieces: the ambient light of the node's room, or outdoors the sun's,
    // as an ARGB word.
    static uint32_t ShardColour(IWorld& world, INode& node);

    float m_Reserved = 0.0f;
    float m_LodDistance = 0.0f;
    float m_ViewDistance = 0.0f;
    uint8_t m_ReservedFlag = 0;
    float m_LifeTime = 0.0f;
};

// The message the physics sends an item's listener for a contact of its body.
inline constexpr uint32_t kMessageCollision = 0x434C5048; // 'CLPH'

class EquipmentFactory;

} // namespace Vesk::kavrel
