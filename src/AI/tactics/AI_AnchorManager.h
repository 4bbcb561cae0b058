// The anchor manager (component 5): the anchor classes of "scripts:anchors.veskvs", the level's
// anchors built from one packed parameter buffer (the 'AIAN' chunk or a save), and the 255
// critical sections and 255 event counters through which synchronised script anchors wait for
// each other. It finds anchors by id and inside a box round a point (through the Space's anchor
// tree), binds them to their waypoints, marks them used while an actor holds them, and saves
// their run-time state.
//
// The parameter buffer: seven little-endian words (format 0x1000, 0, anchors A, floats F, string
// bytes S, ints I, string parameters N), then the float pool (4F bytes), the int pool (4I), the
// string bytes (S, a multiple of 4), a 32-bit offset into the string bytes per string parameter,
// and A records of 13 words (level file) or 14 words (save: the flags last). Every count,
// index, offset and terminator is checked against the bytes before it is used.
#pragma once

#include <cstdint>

#include "AI/actors/AI_ActorServices.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class IManager;

class AnchorManager : public IComponent, public IActorAnchors
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ANCHOR_MANAGER;
    static constexpr uint32_t NUM_CRITICAL_SECTIONS = 255;
    static constexpr uint32_t NUM_EVENTS = 255;
    static constexpr uint32_t DATA_FORMAT = 0x1000;
    static constexpr uint32_t HEADER_SIZE = 28;
    static constexpr uint32_t LEVEL_RECORD_WORDS = 13;
    static constexpr uint32_t SAVE_RECORD_WORDS = 14;
    // The half height of the box FindAnchorsInRadius searches.
    static constexpr float SEARCH_HALF_HEIGHT = 50.0f;
    static constexpr const char* CONFIG_FILE = "scripts:anchors.veskvs";

    explicit AnchorManager(Manager* manager);
    ~AnchorManager() override;
    AnchorManager(const AnchorManager&) = delete;
    AnchorManager& operator=(const AnchorManager&) = delete;

    // ---- component slots ----
    uint32_t GetClassId() const override { return ClassId; }
    // Loads the classes from "scripts:anchors.veskvs"; false when the file is missing.
    bool Initialize() override;
    const char* GetName() const override { return "anchor manager"; }
    // Three words (0x1000, 0, the data size), the buffer in its save form, then one pass: the
    // anchors' ids, flags, dynamic data and own notify intervals, the critical sections' holders
    // and the event counters.
    bool Save(ISave* stream) override;
    // The twin of Save: the buffer rebuilds the anchors, the pass restores their state; every
    // anchor is bound to its waypoint again and entered into the Space.
    bool Load(ILoad* stream) override;
    // Replaces the anchor classes by the block's "Anchor" blocks. Always true.
    bool LoadConfig(const VScriptBlock* block) override;

    // ---- the level's anchors ----
    // Builds the pools and the anchors from a parameter buffer of size bytes (the save form with
    // 14-word records). False, with everything freed, when a count, index, offset or terminator
    // leaves the buffer or its pool, or a record names an unknown class ("WARNING: Can't create
    // anchor %s").
    bool LoadAnchors(const uint8_t* buffer, uint32_t size, bool saveForm);
    // The 'AIAN' chunk's body: a 32-bit data size, then that many bytes in the level form.
    bool ReadAnchors(ILoad* stream);
    // Writes the save form of the anchors into the buffer, which must be GetDataSize() bytes
    // (dataSize): the end of the written data, or null (nothing written) when it does not fit.
    uint8_t* StoreAnchors(uint8_t* buffer, uint32_t dataSize) const;
    // The exact size of the save form of the current anchors (0 with none loaded).
    uint32_t GetDataSize() const { return m_dwDataSize; }
    // Enters every anchor into the Space's anchor tree; false when one did not fit
    // ("WARNING: Can't add anchors to quadtree" is the caller's).
    bool InsertAnchorsIntoSpace();
    // Forgets the anchors and pools (the Space lets go of them first).
    void Reset();

    // The first anchor with the id, or null.
    Anchor* FindAnchor(uint32_t id) const final;
    // The class with the four-character id, or null.
    IAnchor* FindAnchorClass(uint32_t classId) const;
    // The anchors inside the box (x +- radius, y +- 50, z +- radius) whose class carries every
    // bit of the usage mask (IAnchor's F_ flags), bound ones passed over when freeOnly; at most
    // capacity, in the Space's breadth-first order. The number written.
    uint32_t FindAnchorsInRadius(const Vector3& point, uint32_t usageMask, Anchor** out, uint32_t capacity,
                                 float radius, bool freeOnly) const;
    // Binds every anchor to the waypoint of its GUID. True.
    bool BindAnchors();
    // The number of anchors that have a waypoint.
    int32_t CountAnchorsOnWayPoints() const;
    // Marks the anchor used (clearing its bind protection) or free; nothing while a saved game
    // loads. Binding a bound anchor is the assertion "pnt->IsBinded() == false" and changes nothing.
    void BindAnchor(Anchor* anchor, bool bind);
    // Sets or clears the bind protection; nothing while a saved game loads.
    void SetAnchorBindProtect(Anchor* anchor, bool protect);

    // ---- critical sections and events (ids 0..254; others are refused and change nothing) ----
    // False when the id is refused or another anchor holds the section.
    bool EnterAnchorCriticalSection(Anchor* anchor, int32_t id);
    void LeaveAnchorCriticalSection(Anchor* anchor, int32_t id);
    bool CanEnterAnchorCriticalSection(const Anchor* anchor, int32_t id) const;
    // True when the event's counter is 0 (false for a refused id).
    bool IsAnchorEventDone(const Anchor* anchor, int32_t id) const;
    // With -1 the anchor leaves its event (the counter rises unless it is 0); with an id, an
    // anchor in no event joins it (the counter drops, never below 0). False when refused.
    bool SetAnchorEvent(Anchor* anchor, int32_t id);
    // Sets the counter to count when the anchor is in no event and the counter is 0. False when
    // the id is refused.
    bool InitAnchorEvent(Anchor* anchor, int32_t id, int32_t count);
    // The holder of a section and the counter of an event (null / 0 for a refused id).
    const Anchor* GetCriticalSectionHolder(int32_t id) const;
    int32_t GetAnchorEventCount(int32_t id) const;
    // The sections and events as the synchronised script anchors reach them.
    AnchorSynchro* GetSynchro() { return &m_Synchro; }

    // ---- access ----
    int32_t GetNumAnchors() const { return m_NumAnchors; }
    Anchor* GetAnchor(int32_t index) const;
    // The index of an anchor of this manager, or -1.
    int32_t GetAnchorIndex(const Anchor* anchor) const final;
    int32_t GetNumAnchorClasses() const { return int32_t(m_AnchorClasses.Size()); }
    IAnchor* GetAnchorClass(int32_t index) const;
    uint32_t GetNumFloatParams() const { return m_NumFloatParams; }
    uint32_t GetNumIntParams() const { return m_NumIntParams; }
    uint32_t GetNumStringParams() const { return m_NumStringParams; }
    uint32_t GetNumStringBytes() const { return m_NumStringBytes; }

private:
    void DestroyAnchorConfig();
    void FreeAnchors();
    // The sections and events the synchronised classes share are this manager's.
    void ShareSynchro();

    AnchorClassList m_AnchorClasses;
    float* m_FloatParams = nullptr;
    uint32_t m_NumFloatParams = 0;
    int32_t* m_IntParams = nullptr;
    uint32_t m_NumIntParams = 0;
    char* m_StringBytes = nullptr;
    uint32_t m_NumStringBytes = 0;
    const char** m_StringParams = nullptr;
    uint32_t m_NumStringParams = 0;
    Anchor* m_Anchors = nullptr;
    int32_t m_NumAnchors = 0;
    uint32_t m_dwDataSize = 0;
    bool m_InSpace = false;
    AnchorSynchro m_Synchro;
};

namespace utility
{
// An anchor reference in a save pass (a SerializerEx custom item): the anchor's index at the
// manager's anchor manager, 0xFFFFFFFF for none. value points at an Anchor* (const Anchor* on
// save). Loading an index the manager does not have fails the item.
bool SaveAnchorRef(ISave* stream, const void* value, IManager* manager);
bool LoadAnchorRef(ILoad* stream, void* value, IManager* manager);
} // namespace utility

} // namespace Vesk::kavrel::ai
