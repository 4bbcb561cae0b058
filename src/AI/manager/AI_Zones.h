// The level's zones as the AI manager, its players, the scripts and the actors ask them: the zone
// manager (component 11) answers as IZones, and the zone visitor each AI player owns (the zones
// he stands in) as IZoneVisitor, whose zone list the lookups read in place. Both are the perception's, which registers the visitors' maker
// when the program starts; without one a player has no visitor. The forms and reaction types
// are plain records read here by their fields.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class IZones;

// A kind of clothes by which guards judge a character.
struct ZoneForm
{
    enum : uint32_t
    {
        F_DECAMOUFLAGE_AS_CIVILIAN = 0x01,
        F_ORDER_SUBORDINATE = 0x02,
        F_NOT_FOR_PLAYER = 0x04,
        F_SCORE_CIVILIAN = 0x08,
        F_GUARD = 0x10,
        F_NO_LIGHT = 0x20,
        F_DISCRETE = 0x40,
    };
    BufString<16, 0> name;
    uint32_t flags = 0;
    float decamouflageTimeCoeff = 1.0f;
    float visionLightFactor = 1.0f;
    float visionLightBias = 0.0f;
    float visionGrassFactor = 0.0f;
    float seeReactionCoeff = 1.0f;
    float seeReactionMaxCoeff = 1.0f;
    float playerVisionPersent = 100.0f;
    int32_t toolTipId = -1;
    int32_t actorDcFilter = -1;
    int32_t playerDcFilter = -1;
    uint32_t synchroNotAggrFormMask = 0; // the form's own bit once configured
    uint32_t fuckAnimFormMask = 0xFFFFFFFFu;
    uint32_t attractMask = 0;
};

// How a guard reacts to a player inside a zone.
struct ZoneReactionType
{
    enum : uint16_t
    {
        F_ALERT = 0x001,
        F_GUARD_TERRITORY = 0x002,
        F_DECAMOUFLAGING = 0x004,
        F_DECAMOUFLAGING_DYNAMIC = 0x008,
        F_DECAMOUFLAGE_ON_MOVE = 0x010,
        F_DECAMOUFLAGE_ON_STAND = 0x020,
        F_AGGRESSION = 0x040,
        F_STOP_MOVE = 0x080,
        F_STOP_MOVE_DYNAMIC = 0x100,
        F_POTENTIAL_DANGER = 0x200,
    };
    BufString<16, 0> name;
    uint8_t kind = 0; // REACTION_DEFAULT
    uint8_t reactionPriority = 0;
    uint8_t requiredMask = 0;
    uint8_t forbiddenMask = 0;
    uint16_t flags = 0;

    bool Matches(uint32_t state) const
    {
        return (state & requiredMask) == requiredMask && (state & forbiddenMask) == 0;
    }
};

// The zones one visitor stands in. A zone counts as occupied while at least one source (a zone
// object) holds the visitor in it; the same zone may be held by several sources at once.
class IZoneVisitor
{
public:
    static constexpr int32_t MAX_ZONES = 48;

    enum : uint32_t
    {
        F_SINGLE_ZONE = 0x1, // in exactly one zone: GetSingleZone names it
        F_NO_ZONE = 0x2,     // in no zone
        F_ROOM_ZONE = 0x4,   // the owner is inside the world's rooms (kept and saved, not read here)
    };

    // One source holding the visitor in a zone: a world room (id = the room) or an identifier
    // (id = a four-character code of a trigger, a script or a pseudo-zone).
    struct ZoneObject
    {
        enum : uint32_t
        {
            KIND_ROOM = 0,
            KIND_ID = 1,
        };
        uint32_t id = 0;
        uint32_t kind = KIND_ID;

        bool operator==(const ZoneObject& other) const { return id == other.id && kind == other.kind; }
    };

    // Binds the zone manager once (not null).
    virtual void SetManager(IZones* zones) = 0;
    // Adds the object to the named zone (an unknown name does nothing; the same object twice
    // changes nothing) and rebuilds the zone list.
    virtual void Enter(const char* zone, const ZoneObject& object, IZones* zones) = 0;
    // Removes the object from the named zone; an unknown name or an object that is not there
    // changes nothing.
    virtual void Leave(const char* zone, const ZoneObject& object, IZones* zones) = 0;
    virtual void SetRoomZoneFlag() = 0;
    virtual void ClearRoomZoneFlag() = 0;
    // The visitor's pass of a saved game; zones are referred to by name through the zone manager.
    virtual bool Save(ISave* stream, IZones* zones) = 0;
    virtual bool Load(ILoad* stream, IZones* zones) = 0;

    uint32_t GetFlags() const { return m_Flags; }
    bool IsInNoZone() const { return (m_Flags & F_NO_ZONE) != 0; }
    bool IsInSingleZone() const { return (m_Flags & F_SINGLE_ZONE) != 0; }
    // Meaningful while F_SINGLE_ZONE is set; otherwise the last single zone (or -1).
    int32_t GetSingleZone() const { return m_SingleZone; }
    // The occupied zones in ascending index order.
    uint32_t GetNumZones() const { return m_ZoneList.Size(); }
    int32_t GetZone(uint32_t n) const { return m_ZoneList[n]; }

    // Frees a visitor that New made.
    virtual void DeleteThis() = 0;

    using Maker = IZoneVisitor* (*)();
    static void SetMaker(Maker maker);
    // A new visitor in the AI static space (no zones, no manager bound); null without a maker.
    static IZoneVisitor* New();

protected:
    IZoneVisitor() = default;
    ~IZoneVisitor() = default;

    // What the zone lookups read, kept here so that they read it without a call.
    int32_t m_SingleZone = -1;
    uint32_t m_Flags = F_NO_ZONE;
    BufArray<int32_t, 8> m_ZoneList;
};

// What the zone manager answers about its zones, forms and reactions.
class IZones
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ZONE_MANAGER;
    static constexpr int32_t MAX_FORMS = 32;

    // The state of a guard toward a player, as the guard passes it to the lookups.
    enum StateMask : uint8_t
    {
        STATE_KNOW_PLAYER = 0x01,
        STATE_SEARCHED = 0x02,
        STATE_SEARCHING = 0x04,
        STATE_WAIT = 0x08,
        STATE_CUSTOM1 = 0x10,
        STATE_CUSTOM2 = 0x20,
        STATE_CUSTOM3 = 0x40,
    };

    using Form = ZoneForm;
    using ReactionType = ZoneReactionType;

    // -1 for an unknown name; null for an index outside the table.
    virtual int32_t GetZoneId(const char* name) const = 0;
    virtual int32_t GetFormId(const char* name) const = 0;
    virtual const char* GetZoneName(int32_t index) const = 0;
    virtual const char* GetFormName(int32_t index) const = 0;
    virtual const Form* GetForm(int32_t index) const = 0;
    virtual const ReactionType* GetReactionType(int32_t index) const = 0;
    // An unknown name is ignored.
    virtual void EnableZone(const char* name, bool enable) = 0;
    // The zone whose reaction an actor of the form has to a player of the form in the visitor's
    // zones and the guard's state, or -1; and that reaction's index.
    virtual int32_t FindZoneReaction(const IZoneVisitor& visitor, int32_t actorForm, int32_t playerForm,
                                     uint32_t state) const = 0;
    virtual int32_t GetReaction(const IZoneVisitor& visitor, int32_t actorForm, int32_t playerForm,
                                uint32_t state) const = 0;
    virtual bool IsAttractForm(int32_t actorForm, int32_t playerForm) const = 0;

protected:
    ~IZones() = default;
};

} // namespace Vesk::kavrel::ai
