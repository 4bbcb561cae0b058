// Body hiding places: world objects of the level (crates, lockers, dumpsters) into which a carried
// body can be put. Each place knows its template from "Scripts\BodyHide.veskvs", tests whether a
// character stands in front of it and faces it, plays the object's opening animation, takes the
// body (frozen and hidden) and saves which body it holds.
#pragma once

#include <cstdint>

#include "Client/app/BaseClassTemplate.h"
#include "Client/app/BaseEntity.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

class BaseActor;

// A plane in world space: normal (x, y, z) and distance w (normal . point + w = 0 on it).
struct BodyHidePlane
{
    float x = 0.0f, y = 0.0f, z = 1.0f, w = 0.0f;
};

// One "BodyHide" block of the template file.
class BodyHideTemplate : public BaseClassTemplate
{
public:
    static constexpr uint32_t kMaxEventName = 24; // with the terminator

    BodyHideTemplate();
    void Load(const VScriptBlock* block) override;
    const char* GetClassName() const override { return "BodyHide"; }
    const ObjectClassID& GetClassID() const override;

    Vector3 Center{0.0f, 0.0f, 0.0f};
    Vector3 Plane{0.0f, 0.0f, 1.0f};
    Vector3 TestBox{1.0f, 1.0f, 1.0f};
    float TestDist = 0.0f; // squared; 0 or less: no distance test
    uint32_t TemplateId = 0;
    float AnimStart = 0.0f;
    float AnimEnd = 0.0f;
    float AnimFps = 0.0f;
    float OpenFrame = 0.0f;
    Vector3 ActorPos{0.0f, 0.0f, -5.5f};
    char EventName[kMaxEventName] = {};
    int32_t PlaceBodySound = -1;
};

class BaseBodyHide : public BaseEntity
{
public:
    static constexpr uint32_t BODYHIDE_INUSE = 0x1;
    static constexpr uint32_t BODYHIDE_REFERENCED = 0x2;
    static constexpr uint32_t BODYHIDE_HIGHLIGHT = 0x4;
    static constexpr uint32_t kNodeUserTag = 0x42484944; // 'BHID'
    static constexpr uint32_t kNodeTypeMask = 0x8000;
    static constexpr uint32_t kHighlightColour = 0xDEC8AA;

    BaseBodyHide();
    ~BaseBodyHide() override;

    // The templates of the file (the previous ones are let go); false when the file cannot be read
    // or holds no "BodyHide" block.
    static bool LoadTemplates(const char* path);
    static void ReleaseTemplates();
    static int32_t GetNumTemplates();
    static BodyHideTemplate* GetTemplateAt(int32_t index);
    // The template of the id (0: none), else the one named like the model file without its folder
    // and extension (letter case ignored); null when neither.
    static BodyHideTemplate* FindTemplate(uint32_t templateId, const char* modelPath);

    // The record: its save id, the flags and the hidden body's save id (0 none).
    bool SaveState(ISave* save) override;
    // Reads the record; the body is found in RestorePointers, once every object has been read.
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    void Deinitialize() override;
    void MarkReferenced() { m_Flags |= BODYHIDE_REFERENCED; }
    // The place of a world object of the level's world; templateId 0 finds the template by the
    // object's model name.
    virtual bool InitFromWorldObject(Level* level, WorldObject object, uint32_t templateId);
    // The same with the world given outright (tests and the level's loading both come here).
    bool InitFromWorldObject(Level* level, IWorld* world, WorldObject object, uint32_t templateId);

    bool CanHideBodyFrom(const BaseActor* actor) const;
    void GetActorPlace(Vector3& position, Vector3& direction) const;
    const char* GetEventName() const;
    int32_t GetPlaceBodySound() const;
    int32_t PlayOpenAnimation();
    bool HideBody(BaseActor* body);
    void SetInUse(bool inUse);
    void SetHighlight(bool on);
    bool IsOccupied() const { return m_Flags != 0 || m_HiddenBody != nullptr; }
    int32_t GetWorldObjectSaveId() const;

    BodyHideTemplate* GetHideTemplate() const { return m_Template; }
    BaseActor* GetHiddenBody() const { return m_HiddenBody; }
    uint32_t GetFlags() const { return m_Flags; }
    const BodyHidePlane& GetPlane() const { return m_Plane; }
    VmfNode& GetPlaceNode() { return m_PlaceNode; }

private:
    IWorld* World() const;

    BodyHideTemplate* m_Template = nullptr;
    VmfNode m_PlaceNode; // at the centre; BaseEntity::m_Node points at it
    WorldObject m_WorldObjectId = WorldObject(~uintptr_t(0));
    BodyHidePlane m_Plane;
    BaseActor* m_HiddenBody = nullptr;
    uint32_t m_Flags = 0;
    IWorld* m_World = nullptr;
    uint32_t m_LoadedBodyId = 0; // the hidden body's save id until RestorePointers
};

// The level's "BODH" chunk body: the count of places that hold something, then per place the save
// id of its world object and its record. Reading finds each place by that id (an unknown id is
// warned about and its record read and dropped); false when the stream breaks, which ends the
// chunk. RestoreBodyHides finds the hidden bodies once every object has been read.
void SaveBodyHides(ISave* save, BaseBodyHide* const* hides, int32_t count);
bool LoadBodyHides(ILoad* load, BaseBodyHide* const* hides, int32_t count);
void RestoreBodyHides(BaseBodyHide* const* hides, int32_t count);

// Registers these places as the level's (Client/app/LevelBodyHides.h); the object model's start-up
// does it.
void RegisterLevelBodyHides();

} // namespace Vesk::kavrel
