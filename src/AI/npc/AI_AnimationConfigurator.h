// The animation configurator (component 14): the database of NPC animation states that every NPC
// of the level shares, read once from "scripts:ai.veskvs#animations". For each named state it
// keeps one or more AnimInfo records (the animations to play, the transitions in and out, the
// conditions under which the record applies, children, friends, event handlers and the props the
// NPC holds), the command processors that redirect a state name to weighted targets, the chair
// table, and the objects ("brushes") it lends to NPCs while they play: level objects of the world
// and model nodes made from a record's BrushInfo.
//
// Sources: AI_AnimationConfigurator.cpp (the component, the loader, lookups),
// AI_AnimationConfiguratorSelect.cpp (selection and command texts), AI_AnimBrushes.cpp (brushes,
// level objects, chairs and the component's save).
//
// Records and the arrays that hold them hold strings and growable arrays: they are copied and
// moved only by their C++ constructors, never as raw memory.
#pragma once

#include <cstdint>

#include "AI/actors/AI_AnimationRecords.h"
#include "AI/actors/AI_ChairTable.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/VeskArray.h"
#include "Math/Vector4.h"
#include "World/IPhysicsCallback.h"

namespace Vesk
{
class ISave;
class ILoad;
class INode;
class IWorld;
class VmfNode;
class VScriptBlock;
class VmfModelRef;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class AnimationConfigurator;

// 32-bit FNV-1 of a name, each byte taken as a signed character.
uint32_t AnimNameHash(const char* name);

// Condition bits of an NPC as its animation side computes them.
enum AnimCondition : uint32_t
{
    ANIM_COND_HAS_HAT = 0x1,
    ANIM_COND_ATTENTION_RELAX = 0x2,
    ANIM_COND_RAISED_MACHINE_GUN = 0x4,
    ANIM_COND_RAISED_PISTOL = 0x8,
    ANIM_COND_STAND_KNEEL = 0x10,
    ANIM_COND_ATTENTION_ALARM = 0x20,
    ANIM_COND_CUSTOM_1 = 0x40,
    ANIM_COND_CUSTOM_2 = 0x80,
    ANIM_COND_CUSTOM_3 = 0x100,
    ANIM_COND_CHAIR = 0x200,
    ANIM_COND_ITEM = 0x400,
};

// Parses a list of condition names separated by blanks ("HasHat !AttentionAlarm"): a name with a
// leading '!' goes to the forbidden mask, any other to the required mask; names compare without
// regard to case, unknown names add nothing. Null or empty: both masks 0.
void ParseConditions(const char* text, uint32_t& required, uint32_t& forbidden);

// A named redirection: a state name that draws one of its weighted targets.
struct AnimCommandProcessor
{
    struct Transition
    {
        BufString<32, 0> Name;
        uint32_t RequiredConditions = 0;
        uint32_t ForbiddenConditions = 0;
        float Probability = 1.0f;
        int32_t Priority = 0;

        bool Applies(uint32_t conditions) const
        {
            return (conditions & RequiredConditions) == RequiredConditions &&
                   (conditions & ForbiddenConditions) == 0;
        }
    };
    BufString<32, 0> Name;
    uint32_t NameHash = 0;
    BufArray<Transition, 4> Transitions;
};

class AnimationConfigurator : public IComponent, public IChairTable
{
public:
    using AnimInfo = ai::AnimInfo;
    using Animation = ai::Animation;
    using BrushInfo = AnimInfo::BrushInfo;

    static constexpr uint32_t ClassId = 14;
    static constexpr uint32_t CLASS_ID = 14;
    static constexpr uint32_t MAX_OBJECTS = AnimInfo::BrushInfo::MAX_OBJECTS;
    static constexpr uint32_t MAX_COMMAND_TEXT = 255;
    static constexpr uint32_t MAX_EVENT_DEPTH = 8;
    static constexpr uint32_t NODE_POOL_SIZE = 128;
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    static constexpr uint32_t DYNAMIC_NODE_OWNER_TAG = 0x4459454E; // 'DYEN'

    // What the selection knows of the NPC.
    struct SelectionInput
    {
        uint32_t Conditions = 0;
        int32_t VariantIndex = -1; // -1 every applicable processor transition, n only the n-th
        const AnimInfo* CurrentAnimInfo = nullptr;
    };

    struct AnimInfoResult
    {
        const AnimInfo* pInfo = nullptr;
        const Animation* pAnimation = nullptr; // a child's animation to play instead of the cascade
        int32_t Status = 1;                    // 1 selected (or nothing of that name), -1 rejected
        float Weight = 1.0f;
    };

    // A command text turned into what the NPC plays. Callers fill EffectId, LightId, AwaitTime and
    // ChairId with their defaults; ProcessCommand resets the rest.
    struct AnimCommand
    {
        enum : uint16_t
        {
            CF_FULL_ANIM = 0x1,
            CF_AWAIT = 0x2,
            CF_CANT_FIBER = 0x4,
        };
        uint32_t LevelObjectId = 0xFFFFFFFFu;
        BufString<32, 0> SoundName;
        uint32_t EffectId = 0xFFFFFFFFu;
        uint32_t LightId = 0xFFFFFFFFu;
        const AnimInfo* pInfo = nullptr;
        const Animation* pAnimation = nullptr;
        BufString<32, 0> Name;
        float Time = -1.0f;
        uint8_t SoundIndex = 255;
        uint16_t CommandFlags = 0;
        float AwaitTime = -1.0f;
        uint32_t Policy = 0xFFFFFFFFu;
        uint32_t ChairId = 0xFFFFFFFFu;
    };

    struct LevelObjectState
    {
        Matrix4 Matrix;
        INode* pNode = nullptr;
        bool operator==(const LevelObjectState& other) const { return pNode == other.pNode; }
    };

    struct ChairInfo
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        BufString<24, 0> Name;
    };

    struct BrushAttachment
    {
        INode* pNode = nullptr;
        const char* Tag = nullptr; // the tag point of the NPC's model
    };

    // A released brush that lives on as a physical body in the world.
    class DynamicWorldNode : public IPhysicsCallback
    {
    public:
        explicit DynamicWorldNode(VmfNode* node) : m_Node(node) {}
        ~DynamicWorldNode() override = default;
        virtual bool Connect();
        virtual void Disconnect();
        bool ActivatePhysics() override { return Connect(); }
        void DeactivatePhysics() override { Disconnect(); }

        VmfNode* GetNode() const { return m_Node; }
        const float* GetHalfSizes() const { return m_HalfSizes; }
        // Sets the box round the node's model: a quarter of the model's box size per axis.
        void SetupCollisionBox();

    private:
        VmfNode* m_Node;
        float m_HalfSizes[3] = {0.0f, 0.0f, 0.0f};
    };

    explicit AnimationConfigurator(Manager* manager);
    ~AnimationConfigurator() override;
    AnimationConfigurator(const AnimationConfigurator&) = delete;
    AnimationConfigurator& operator=(const AnimationConfigurator&) = delete;

    // ---- the component ----
    uint32_t GetClassId() const override { return CLASS_ID; }
    bool Initialize() override;
    const char* GetName() const override { return "animation configurator"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool LoadConfig(const VScriptBlock* block) override;

    // ---- the database ----
    uint32_t GetNumAnimInfos() const { return m_Database.Size(); }
    const AnimInfo* GetAnimInfoAt(uint32_t id) const
    {
        return id < m_Database.Size() ? &m_Database[id] : nullptr;
    }
    uint32_t GetNumProcessors() const { return m_Processors.Size(); }
    const AnimCommandProcessor* GetProcessorAt(uint32_t i) const
    {
        return i < m_Processors.Size() ? &m_Processors[i] : nullptr;
    }
    const char* GetDynamicBrushPhysicsTemplate() const { return m_DynamicBrushPhysicsTemplate.Get(); }
    // The first record of exactly that name, or null.
    const AnimInfo* FindAnimInfo(const char* name) const;
    // The record at the id when no name (or its own) is given, else the first record of the name;
    // null for an id past the database.
    const AnimInfo* GetAnimInfo(uint32_t databaseId, const char* name) const;

    // ---- selection ----
    AnimInfoResult SelectAnimInfo(const char* name, const SelectionInput* input) const;
    // The command text that answers an event in the input's current record, or null.
    const char* ChooseEventCommand(uint32_t eventId, const SelectionInput& input) const;
    const Animation* FindAnimation(const AnimInfo* info, const char* name) const;

    // ---- command texts ----
    // 1 processed, -1 the named record rejects the NPC, -2 a syntax error or a text over 255
    // characters (with a warning).
    int32_t ProcessCommand(const char* text, AnimCommand& command, const SelectionInput* input) const;

    // ---- brushes, level objects and chairs ----
    // The objects of the command's animation, written to out (room for MAX_OBJECTS); their count.
    int32_t ConnectBrushes(const AnimCommand& command, BrushAttachment* out);
    // Gives back objects that ConnectBrushes handed out; with dynamic they drop into the world.
    void ReleaseBrushes(INode* const* nodes, uint32_t count, bool dynamic);
    bool IsConnectedNode(const INode* node) const;
    const ChairInfo* FindChair(const char* name) const;
    bool FindChairPosition(const char* modelName, Vector3& position) const override;
    uint32_t GetNumChairs() const { return m_Chairs.Size(); }
    const ChairInfo* GetChairAt(uint32_t i) const { return i < m_Chairs.Size() ? &m_Chairs[i] : nullptr; }
    uint32_t GetNumConnectedNodes() const { return m_ConnectedNodes.Size(); }
    uint32_t GetNumDynamicNodes() const { return m_DynamicNodes.Size(); }
    const DynamicWorldNode* GetDynamicNodeAt(uint32_t i) const
    {
        return i < m_DynamicNodes.Size() ? m_DynamicNodes[i] : nullptr;
    }
    uint32_t GetNumConnectedLevelObjects() const { return m_ConnectedLevelObjects.Size(); }
    const LevelObjectState* GetConnectedLevelObjectAt(uint32_t i) const
    {
        return i < m_ConnectedLevelObjects.Size() ? &m_ConnectedLevelObjects[i] : nullptr;
    }

    // The world the brushes live in: the level's, unless a test set one.
    IWorld* GetWorld() const;
    void SetWorldForTests(IWorld* world) { m_WorldOverride = world; }
    // Loads the chair table from a file (the level's is "game:Scripts\chair.veskvs").
    void LoadChairs(const char* fileName);

private:
    struct LoadContext;
    void LoadGroup(const VScriptBlock* group);
    void LoadAnimInfo(const VScriptBlock* block, const char* name, uint32_t required, uint32_t forbidden);
    void LoadAnimations(const VScriptBlock* block, AnimInfo& record);
    int32_t LoadAnimationList(const VScriptBlock* block, const char* key, int32_t maximum, Animation* slots,
                              const Animation& pattern, const char* owner);
    void LoadAnimation(const VScriptBlock* block, Animation& animation, const char* owner);
    const AnimInfo::BrushInfo* LoadBrushInfo(const VScriptBlock* block);
    const char* KeepString(const char* text);
    int32_t ProcessCommandAt(const char* text, AnimCommand& command, const SelectionInput* input,
                             uint32_t depth) const;
    void FreeBrushState();

    VArray<AnimInfo> m_Database{0, 32};
    VArray<AnimCommandProcessor> m_Processors{0, 32};
    BufArray<char*, 32> m_StaticStrings;
    FireInfo* m_FireInfos = nullptr;
    HeadInfo* m_HeadInfos = nullptr;
    BodyInfo* m_BodyInfos = nullptr;
    AnimInfo::BrushInfo* m_BrushInfos = nullptr;
    ExBrushParams* m_ExBrushParams = nullptr;
    BufArray<VmfModelRef*, 32> m_ModelRefs;
    BufArray<VmfNode*, 32> m_ConnectedNodes;
    BufArray<DynamicWorldNode*, 32> m_DynamicNodes;
    BufArray<LevelObjectState, 32> m_ConnectedLevelObjects;
    BufArray<ChairInfo, 16> m_Chairs;
    BufString<32, 0> m_DynamicBrushPhysicsTemplate{"RigidBody"};
    IWorld* m_WorldOverride = nullptr;
};

// The model nodes of brushes: at most 128 exist at once in the whole AI. Their count in use.
uint32_t GetBrushNodesInUse();

namespace utility
{
// Saved references to records: an AnimInfo by (database id, name), an Animation by (its record's
// database id, the record's name, its name); both resolved on load through the configurator.
struct AnimInfoItem
{
    const AnimInfo** info;
};
struct AnimationItem
{
    const Animation** animation;
};

template <> struct SerializeAdapterObject<AnimInfoItem> : PlainAdapterBase<AnimInfoItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*);
    static bool ReadFormat(ILoad* l, char* e);
    static bool Write(ISave* s, char* e, const AnimInfoItem& v, IManager* manager, uint32_t);
    static bool Read(ILoad* l, char* e, AnimInfoItem& v, IManager* manager, uint32_t);
};

template <> struct SerializeAdapterObject<AnimationItem> : PlainAdapterBase<AnimationItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*);
    static bool ReadFormat(ILoad* l, char* e);
    static bool Write(ISave* s, char* e, const AnimationItem& v, IManager* manager, uint32_t);
    static bool Read(ILoad* l, char* e, AnimationItem& v, IManager* manager, uint32_t);
};
} // namespace utility

} // namespace Vesk::kavrel::ai
