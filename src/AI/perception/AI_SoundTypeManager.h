// The sound type manager (component 27): the kinds of noise guards can hear. Each sound type has
// a description (default hearing radii, travel speed, portal damping, threat reach, priority,
// behaviour flags, the attention source it stands for) read from "scripts:ai.veskvs#sound_types",
// and the component owns the optional attention logic that decides, per guard and heard sound,
// the attention level and source the guard takes on. Written once by Initialize; read-only after.
#pragma once

#include <cstdint>

#include "AI/manager/AI_SoundTypes.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/BitSet.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{

class Actor;

namespace logic
{
class ILogic;
}

class SoundTypeManager : public IComponent, public ISoundTypes
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SOUND_TYPE_MANAGER;
    // Sound type indices stay below this (the presence bits).
    static constexpr uint32_t MAX_SOUND_TYPES = 128;

    // The fixed sound kinds: Initialize registers their names first, so a kind's sound type index
    // equals its number.
    enum Kind : uint32_t
    {
        SOUND_WHISTLE = 0,
        SOUND_PLAYER_MOVEMENT = 1,
        SOUND_BODY_FALL = 2,
        SOUND_HIT = 3,
        SOUND_PLAYER_SHOOTING = 4,
        SOUND_EXPLOSION = 5,
        SOUND_ITEM = 6,
        SOUND_DEFAULT = 7,
        SOUND_GLASS = 8,
        SOUND_LAMP = 9,
        SOUND_DECOY = 10,
        SOUND_BOOM = 11,
        NUM_KINDS = 12,
    };

    explicit SoundTypeManager(Manager* manager);
    ~SoundTypeManager() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "sound type manager"; }
    // Registers the three attention states and the twelve kinds, then reads
    // "scripts:ai.veskvs#sound_types"; false when the file or block is missing or refused.
    bool Initialize() override;
    bool LoadConfig(const VScriptBlock* block) override;
    // Nothing of the component goes into a saved game.
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }

    // Reads the keys of one "sound" block into the description (always true).
    static bool ReadDescription(const VScriptBlock* block, Description& description);

    // The description of a fixed kind (through the kind table). A kind outside the table or
    // without a loaded description is reported and answers the default description.
    const Description& GetDescription(uint32_t kind) const;
    // The description of a sound type index; as GetDescription for an index without one.
    const Description& GetDescriptionByIndex(uint32_t index) const final;
    // Whether a description was loaded for the kind / the index.
    bool HasDescription(uint32_t kind) const;
    bool HasDescriptionByIndex(uint32_t index) const final;
    const Description& GetDefaultDescription() const final { return m_Default; }
    // The priority of a sound type index, for the choice of the sound a guard reacts to (context:
    // the manager, or null for equal priorities); an index without a description ranks as the
    // default description.
    static int32_t PriorityOf(void* context, int32_t index);
    int32_t GetSoundPriority(int32_t index) const override;

    // Sound type names: the index of a name (with regard to case), or -1; the name of an index.
    int32_t FindSoundType(const char* name) const;
    const char* GetSoundTypeName(uint32_t index) const override;
    uint32_t NumSoundTypes() const { return m_NumNames; }
    // The fixed kind whose table entry is the index, or -1 (a type that scripts cannot post).
    int32_t GetKindOfIndex(uint32_t index) const;
    // By name for scripts: the kind of the named sound type, or -1.
    int32_t FindKind(const char* name) const;

    // Runs the attention logic for one guard and one heard sound. False, and the result left
    // alone, without a logic; false when the logic fails.
    bool EvaluateAttention(Actor* actor, const Description& description, AttentionResult& result) const final;
    bool HasAttentionLogic() const { return m_AttentionLogic != nullptr; }
    logic::ILogic* GetAttentionLogic() const { return m_AttentionLogic; }
    StateRegCache* GetStateCache() const { return m_StateCache; }

    // "ATTENTION_RELAX" 0, "ATTENTION_GUARDER" 1, "ATTENTION_ALARM" 2, else -1.
    static int32_t GetAttentionByName(const char* name);
    // The code of an "AttentionSource" name (case ignored), or 0 when it is none of the three.
    static uint32_t GetSourceCodeByName(const char* name);

    // The propagation step of sounds that stop at portals: sets the remaining radius to 0 and
    // answers false, whatever the points.
    static bool StopSoundPropagation(const Vector3& from, const Vector3& to, bool passesPortal, float portalOpening,
                                     float& remainingRadius);

private:
    // Appends a name to the name list; its index, or -1 when the list is full.
    int32_t AddName(const char* name);
    void ReleaseLogic();

    BufString<16, 0> m_Names[MAX_SOUND_TYPES];
    uint32_t m_NumNames = 0;
    int32_t m_KindTable[NUM_KINDS];
    Description m_Descriptions[MAX_SOUND_TYPES];
    uint32_t m_NumDescriptions = 0;
    BitSet<1> m_Present; // 128 bits
    Description m_Default;
    StateRegCache* m_StateCache = nullptr;
    logic::ILogic* m_AttentionLogic = nullptr;
    int32_t m_InformOutput = -1;
    int32_t m_AttentionOutput = -1;
    int32_t m_SourceOutput = -1;
};

} // namespace Vesk::kavrel::ai
