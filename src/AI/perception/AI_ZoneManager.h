// The zone manager (component 11): the level's zones, the forms (the kinds of clothes by which
// guards judge a character) and the reaction rules that say how a guard in one form reacts to a
// player in another form inside a zone. Read from "scripts:ai.veskvs#zones" and again from the
// level's own zone file; scripts may disable zones, and a saved game keeps the zone and form
// records by name. A ZoneVisitor records which zones one visitor (the AI player) stands in, fed
// by zone triggers, scripts, the world's rooms and the player's own pseudo-zones.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/manager/AI_Zones.h"
#include "AI/npc/AI_ZoneReactions.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/FixArray.h"

namespace Vesk
{
class ISave;
class ILoad;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class StateRegCache;
class ZoneManager;

// The zones one visitor stands in (IZoneVisitor), with the entry of each zone: the sources that
// hold the visitor in it and since when.
class ZoneVisitor final : public IZoneVisitor
{
public:
    // One zone index: the objects holding the visitor in it, their count, and the timer that runs
    // since the first of them arrived.
    struct ZoneEntry
    {
        BufArray<ZoneObject, 2> objects;
        int32_t count = 0;
        utility::Timer timer;
    };

    ZoneVisitor();

    void SetManager(IZones* zones) override;
    IZones* GetManager() const { return m_Manager; }

    void Enter(const char* zone, const ZoneObject& object, IZones* zones) override;
    void Leave(const char* zone, const ZoneObject& object, IZones* zones) override;
    // Recomputes the zone list and the single and no-zone flags from the entries.
    void RebuildZoneList();
    void SetRoomZoneFlag() override;
    void ClearRoomZoneFlag() override;

    bool Save(ISave* stream, IZones* zones) override;
    bool Load(ILoad* stream, IZones* zones) override;

    // The entry of a zone index (0 .. MAX_ZONES-1).
    const ZoneEntry& GetEntry(int32_t zone) const { return m_Entries[zone]; }

    void DeleteThis() override;

private:
    void ClearEntries();

    ZoneEntry m_Entries[MAX_ZONES];
    IZones* m_Manager = nullptr;
};

// A zone or form kept in a saved record by its name: the tag, whether one is there (a byte), the
// name. The load tells whether one was saved and gives its name; false on a broken pass.
bool SaveNamedIndex(ISave* stream, uint32_t tag, const char* name);
bool LoadNamedIndex(ILoad* stream, uint32_t tag, bool& present, BufString<32, 0>& name);

class ZoneManager : public IComponent, public IZoneReactions, public IZones
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ZONE_MANAGER;
    static constexpr int32_t MAX_ZONES = ZoneVisitor::MAX_ZONES;
    static constexpr int32_t MAX_REACTION_TYPES = 16;

    // The reaction kinds: the numbers of the fixed reaction UIDs (further UIDs count from 6).
    enum ReactionKind : uint8_t
    {
        REACTION_DEFAULT = 0,
        REACTION_IGNORE = 1,
        REACTION_DECAMOUFLAGE = 2,
        REACTION_STOPMOVE = 3,
        REACTION_STOPMOVE_DYNAMIC = 4,
        REACTION_ALERT = 5,
    };

    struct Zone
    {
        enum : uint32_t
        {
            F_DISABLED = 0x01,
            F_LIGHT_ACTOR_COLOR = 0x04,
            F_DONT_RAISE_WEAPON = 0x10,
            F_STOP_MOVE_BLOCK = 0x20,
            F_HAS_DC_INFO = 0x40,
            F_USE_BAD_BODY_ANIM = 0x80,
        };
        BufString<16, 0> name;
        uint32_t flags = 0;
        int32_t dcFilter = -1;
        float decamouflageTimeCoeff = 1.0f;
        uint8_t stopMoveLimit = 255;
        uint8_t priority = 255;
        uint8_t requiredMask = 0;
        uint8_t forbiddenMask = 0;
        // Set from a dcInfo block; a zone without one keeps these.
        float criticRadius = 0.0f;
        float potentialRadius = 150.0f;
        float minReactionTime = 5.0f;
        float maxReactionTime = 30.0f;

        bool IsEnabled() const { return (flags & F_DISABLED) == 0; }
        bool Matches(uint32_t state) const
        {
            return (state & requiredMask) == requiredMask && (state & forbiddenMask) == 0;
        }
    };

    explicit ZoneManager(Manager* manager);
    ~ZoneManager() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "zone manager"; }
    // Reads "scripts:ai.veskvs#zones".
    bool Initialize() override;
    // Reads "Zones", "Forms", "ReactionTypes" and "Reactions", each when present; a second call
    // (the level's zone file) replaces what each present block defines.
    bool LoadConfig(const VScriptBlock* block) override;
    // The zone and form records by name (the reaction types and the table are configuration).
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The index of a name (case-sensitive), -1 when there is none.
    int32_t GetZoneId(const char* name) const override;
    int32_t GetFormId(const char* name) const override;
    int32_t GetReactionTypeId(const char* name) const;
    // The name of an index; null at or past the count.
    const char* GetZoneName(int32_t index) const override;
    const char* GetFormName(int32_t index) const override;

    void EnableZone(int32_t index, bool enable);
    void EnableZone(const char* name, bool enable) override; // an unknown name is ignored
    bool IsZoneEnabled(int32_t index) const;
    bool IsZoneEnabled(const char* name) const; // false for an unknown name

    // Whether the reaction at [zone][actor form][player form] is one to act on: true when either
    // form is not given; false for the kinds REACTION_DEFAULT and REACTION_IGNORE and for indices
    // outside the tables.
    bool HasActiveReaction(int32_t zone, const int32_t* actorForm, const int32_t* playerForm) const;
    // The zone whose rules apply to a guard in actorForm toward the visitor in playerForm with the
    // guard's state mask, or -1.
    int32_t FindZoneReaction(const IZoneVisitor& visitor, int32_t actorForm, int32_t playerForm,
                             uint32_t state) const override;
    // The reaction type index that applies (0 "Default" when none does).
    int32_t GetReaction(const IZoneVisitor& visitor, int32_t actorForm, int32_t playerForm,
                        uint32_t state) const override;
    // The reaction type index at [zone][actor form][player form]; 0 for indices outside the tables.
    int32_t GetReactionAt(int32_t zone, int32_t actorForm, int32_t playerForm) const;
    float GetDecamouflageTimeCoeff(const IZoneVisitor& visitor, const int32_t* actorForm,
                                   const int32_t* playerForm) const;
    // The complement of the named decamouflage methods ('|'-separated); -1 when unparsable.
    int32_t ParseDcFilter(const char* text) const;

    // The records by index; null outside the tables.
    int32_t GetNumZones() const { return m_Zones.Size(); }
    int32_t GetNumForms() const { return m_Forms.Size(); }
    int32_t GetNumReactionTypes() const { return m_ReactionTypes.Size(); }
    const Zone* GetZone(int32_t index) const;
    const Form* GetForm(int32_t index) const override;
    const ReactionType* GetReactionType(int32_t index) const override;

    // The form-mask tests: whether the player's form attracts the actor's, and whether the
    // SynchroNotAggr / FuckAnim mask of the first form holds the second. False for forms outside
    // the table.
    bool IsAttractForm(int32_t actorForm, int32_t playerForm) const override;
    bool IsSynchroNotAggrForm(int32_t form, int32_t other) const;
    // The enemy records' questions (IZoneReactions).
    bool ReactionGuardsTerritory(uint32_t reaction) const override;
    const char* ReactionTypeName(uint32_t reaction) const override;
    bool FormHearsPeacefulNews(int32_t giverForm, int32_t olderForm) const override;
    bool IsFuckAnimForm(int32_t form, int32_t other) const;

    // The register number of a reaction UID name (the six REACTION_ names are 0..5).
    uint32_t GetReactionUID(const char* name);

private:
    bool LoadZones(const VScriptBlock* block);
    bool LoadForms(const VScriptBlock* block);
    bool LoadReactionTypes(const VScriptBlock* block);
    bool LoadReactions(const VScriptBlock* block);
    uint32_t ParseFormMask(const char* text, uint32_t start) const;

    FixArray<Zone, MAX_ZONES> m_Zones;
    FixArray<Form, MAX_FORMS> m_Forms;
    FixArray<ReactionType, MAX_REACTION_TYPES> m_ReactionTypes;
    // [zone][actor form][player form] -> reaction type index.
    int32_t m_Reactions[MAX_ZONES][MAX_FORMS][MAX_FORMS] = {};
    int32_t m_NumReactionTables = 0;
    StateRegCache* m_UIDs = nullptr;
};

} // namespace Vesk::kavrel::ai
