/*
 * Keeps a level's anchors and their parameters in memory, reads and writes them as a flat buffer,
 * and answers searches, waypoint binding, reservations and events for them. The configuration must
 * be loaded first, because each anchor record names a class found there and the class tells how
 * many parameters the record owns. LoadAnchors then builds one block of anchors that point into
 * shared pools of floats, ints and strings. Inserting them into the Space and binding them to
 * waypoints are separate later steps. Loading a buffer or a configuration again drops all anchors
 * first, so pointers to them must not be kept across either.
 */
#include "AI/tactics/AI_AnchorManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "AI/npc/AI_AnchorNpcHooks.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_AnchorWayPointHooks.h"
#include "AI/navigation/AI_Network.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/navigation/AI_Space.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Assembles the word byte by byte, lowest first, so the buffer needs no alignment and the host's
// byte order does not matter: 07 01 00 00 gives 0x107.
uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float FloatWord(const uint8_t* p)
{
    // The bits are copied, not converted: the bytes 00 00 80 3F become 0x3F800000 and so 1.0f.
    const uint32_t w = Word(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Returns the place behind the written word, so that calls chain and StoreAnchors can check its
// final length.
uint8_t* PutWord(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
    return p + 4;
}

uint8_t* PutFloat(uint8_t* p, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return PutWord(p, w);
}

// The caller owns the text. A log line that shows two codes needs two arrays, or the second code
// would overwrite the first.
const char* Code(uint32_t code, char (&text)[8])
{
    return FourCCToString(code, text, sizeof(text));
}

// An anchor's flags as a buffer or a save gives them: always an anchor, never a fire point
// (a fire point's class is of another kind).
uint32_t AnchorFlags(uint32_t flags)
{
    return (flags | BaseAnchor::F_ANCHOR) & ~uint32_t(BaseAnchor::F_FIRE_POINT);
}

// Warns on each id it refuses, so the plain queries below log too when they are given a bad id.
bool ValidId(int32_t id, uint32_t count, const char* what)
{
    if (id >= 0 && uint32_t(id) < count)
        return true;
    LogWarning("WARNING: Anchor %s id %d is outside 0..%u", what, id, count - 1);
    return false;
}

// An index and a count that must stay inside a pool of the given size.
bool InsidePool(uint32_t index, uint32_t count, uint32_t pool)
{
    // The sum is taken in 64 bits: index 0xFFFFFFFF with count 1 would wrap to 0 in 32 bits and
    // pass. A count of 0 may start right at the pool's end.
    return uint64_t(index) + count <= pool;
}

// What a search hands to its filter through an untyped pointer. It lives on the searching method's
// stack, for the length of that call.
struct RadiusTest
{
    // All of these bits must be set in the flags of the anchor's class; 0 accepts every class.
    uint32_t mask;
    bool freeOnly;
};
// The NPC's and the navigation's answers into IAnchor's hooks, once per process: the AI threads
// of levels already running read the hooks.
void InstallAnchorNpcHooks()
{
    static std::once_flag s_Installed;
    std::call_once(s_Installed,
                   []
                   {
                       // Both sets of answers are gathered in one table before it is handed over,
                       // so the hooks are set in a single call.
                       IAnchor::NpcHooks hooks = MakeAnchorNpcHooks();
                       AddAnchorWayPointHooks(hooks);
                       IAnchor::SetNpcHooks(hooks);
                   });
}
} // namespace

AnchorManager::AnchorManager(Manager* manager) : IComponent(manager)
{
    // The anchor classes reach the NPCs that use them through these.
    InstallAnchorNpcHooks();
}

AnchorManager::~AnchorManager()
{
    m_InSpace = false; // the Space goes after this component and forgets its entries itself
    FreeAnchors();
    DestroyAnchorConfig();
}

bool AnchorManager::Initialize()
{
    return LoadConfigFile(CONFIG_FILE);
}

void AnchorManager::DestroyAnchorConfig()
{
    m_AnchorClasses.Clear();
}

// A new configuration also costs the level its anchors, which have to be loaded again afterwards.
// A null block leaves the class list empty and still returns true.
bool AnchorManager::LoadConfig(const VScriptBlock* block)
{
    VESK_ASSERT_TEXT(block != nullptr, "block != NULL");
    // The anchors point at their classes: none may outlive them.
    FreeAnchors();
    DestroyAnchorConfig();
    if (block != nullptr)
        m_AnchorClasses.Load(block);
    // Must follow the load, since it walks the classes just created.
    ShareSynchro();
    return true;
}

// Gives the synchro script classes a pointer to this manager's own synchro state, so that they and
// the critical section and event methods below work on the same holders and counters. The cast
// relies on the kind alone.
void AnchorManager::ShareSynchro()
{
    for (uint32_t i = 0; i < m_AnchorClasses.Size(); ++i)
        if (m_AnchorClasses[i]->GetKind() == IAnchor::KIND_SYNCHRO_SCRIPT)
            static_cast<SynchroScriptAnchor*>(m_AnchorClasses[i])->SetSynchro(&m_Synchro);
}

IAnchor* AnchorManager::FindAnchorClass(uint32_t classId) const
{
    return m_AnchorClasses.Find(classId);
}

IAnchor* AnchorManager::GetAnchorClass(int32_t index) const
{
    return index >= 0 ? m_AnchorClasses[uint32_t(index)] : nullptr;
}

// ---- the parameter buffer -----------------------------------------------------------------------

void AnchorManager::FreeAnchors()
{
    // The Space refers to the anchors by pointer, so it has to forget them before they are
    // destroyed.
    if (m_InSpace)
    {
        if (Space* space = dynamic_cast<Space*>(GetComponentAt(m_Manager, COMPONENT_SPACE)))
            space->RemoveAllAnchors();
        m_InSpace = false;
    }
    // The anchors were built in place in raw memory, so each destructor is called by hand and the
    // block is released apart from them. Only the first m_NumAnchors slots hold built anchors,
    // which matters after a load that stopped halfway.
    for (int32_t i = m_NumAnchors - 1; i >= 0; --i)
    {
        // Run-time records die with their anchors.
        delete m_Anchors[i].GetDynamicData();
        m_Anchors[i].SetDynamicData(nullptr);
        m_Anchors[i].~Anchor();
    }
    ::operator delete(m_Anchors, std::nothrow);
    m_Anchors = nullptr;
    m_NumAnchors = 0;
    // The pools go after the anchors, whose parameter pointers lead into them.
    delete[] m_FloatParams;
    delete[] m_IntParams;
    delete[] m_StringBytes;
    delete[] m_StringParams;
    // Null pointers and zero counts make a second call harmless. A failed load relies on it: it
    // resets at its start and again on its way out.
    m_FloatParams = nullptr;
    m_IntParams = nullptr;
    m_StringBytes = nullptr;
    m_StringParams = nullptr;
    m_NumFloatParams = m_NumIntParams = m_NumStringBytes = m_NumStringParams = 0;
    m_dwDataSize = 0;
    // Holders and events name anchors by address, and none of those may outlast the block.
    m_Synchro.Reset();
}

// Drops the anchors and their parameters but keeps the classes, which LoadAnchors looks up right
// after.
void AnchorManager::Reset()
{
    FreeAnchors();
}

// Builds the anchors from a buffer that holds a header, the floats, the ints, the string bytes,
// the string offsets and then the records. Everything is copied, so the caller may free the buffer
// on return. The old anchors go first, so a failure leaves the manager empty, not with its
// previous content. saveForm tells whether each record ends with a word of flags.
bool AnchorManager::LoadAnchors(const uint8_t* buffer, uint32_t size, bool saveForm)
{
    Reset();
    if (buffer == nullptr || size < HEADER_SIZE)
    {
        LogWarning("WARNING: Anchor data of %u bytes is shorter than its header", buffer != nullptr ? size : 0u);
        return false;
    }
    // The header gives the string bytes before the ints, while the data itself has the ints before
    // the string bytes.
    const uint32_t numAnchors = Word(buffer + 8);
    const uint32_t numFloats = Word(buffer + 12);
    const uint32_t numStringBytes = Word(buffer + 16);
    const uint32_t numInts = Word(buffer + 20);
    const uint32_t numStrings = Word(buffer + 24);
    if (numStringBytes % 4 != 0)
    {
        LogWarning("WARNING: Anchor data: %u string bytes are not a multiple of 4", numStringBytes);
        return false;
    }
    const uint32_t recordWords = saveForm ? SAVE_RECORD_WORDS : LEVEL_RECORD_WORDS;
    // Summed in 64 bits: 0x40000000 floats take 4 * 0x40000000 bytes, which is 0 in 32 bits and
    // would pass for an empty pool. Bytes beyond the needed ones are ignored.
    const uint64_t needed = uint64_t(HEADER_SIZE) + 4ull * numFloats + 4ull * numInts + numStringBytes +
                            4ull * numStrings + 4ull * recordWords * numAnchors;
    if (needed > size)
    {
        LogWarning("WARNING: Anchor data needs %llu bytes for its counts, has %u", (unsigned long long)needed, size);
        return false;
    }

    const uint8_t* p = buffer + HEADER_SIZE;
    // Each allocation stands to the left of "&& ok", so it runs even after an earlier one failed.
    // The result is judged once, below, where Reset frees whatever was obtained.
    bool ok = true;
    if (numFloats != 0)
        ok = (m_FloatParams = new (std::nothrow) float[numFloats]) != nullptr && ok;
    if (numInts != 0)
        ok = (m_IntParams = new (std::nothrow) int32_t[numInts]) != nullptr && ok;
    if (numStringBytes != 0)
        ok = (m_StringBytes = new (std::nothrow) char[numStringBytes]) != nullptr && ok;
    if (numStrings != 0)
        ok = (m_StringParams = new (std::nothrow) const char*[numStrings]) != nullptr && ok;
    if (numAnchors != 0)
        ok = (m_Anchors = static_cast<Anchor*>(::operator new(sizeof(Anchor) * numAnchors, std::nothrow))) != nullptr &&
             ok;
    m_NumFloatParams = numFloats;
    m_NumIntParams = numInts;
    m_NumStringBytes = numStringBytes;
    m_NumStringParams = numStrings;
    if (!ok)
    {
        LogWarning("WARNING: No memory for %u anchors", numAnchors);
        Reset();
        return false;
    }
    for (uint32_t i = 0; i < numFloats; ++i, p += 4)
        m_FloatParams[i] = FloatWord(p);
    for (uint32_t i = 0; i < numInts; ++i, p += 4)
        m_IntParams[i] = int32_t(Word(p));
    if (numStringBytes != 0)
        std::memcpy(m_StringBytes, p, numStringBytes);
    p += numStringBytes;
    for (uint32_t i = 0; i < numStrings; ++i, p += 4)
    {
        // A string is given as an offset into the string bytes and must find its terminating zero
        // there. With 8 string bytes, offset 8 is refused at once, and offset 5 is refused when
        // bytes 5 to 7 hold no zero. With no string bytes the first test refuses every offset, so
        // memchr never sees the null pool.
        const uint32_t offset = Word(p);
        if (offset >= numStringBytes ||
            std::memchr(m_StringBytes + offset, 0, numStringBytes - offset) == nullptr)
        {
            LogWarning("WARNING: Anchor data: string parameter %u at offset %u leaves the %u string bytes", i, offset,
                       numStringBytes);
            Reset();
            return false;
        }
        m_StringParams[i] = m_StringBytes + offset;
    }

    for (uint32_t i = 0; i < numAnchors; ++i, p += 4 * recordWords)
    {
        // The class must be known before anything else in the record can be judged, as it decides
        // how many parameters belong to the anchor.
        const uint32_t classId = Word(p);
        char code[8];
        IAnchor* anchorClass = FindAnchorClass(classId);
        if (anchorClass == nullptr)
        {
            LogWarning("WARNING: Can't create anchor %s", Code(classId, code));
            Reset();
            return false;
        }
        const uint32_t floatIndex = Word(p + 8);
        const uint32_t stringIndex = Word(p + 12);
        const uint32_t intIndex = Word(p + 16);
        // The record holds only the start of its run in each pool; the lengths come from the
        // class. A class without a cache has no parameters.
        const ConditionsRegCache* cache = anchorClass->GetRegCache();
        const uint32_t classFloats = cache != nullptr ? cache->GetFloatCache().Size() : 0;
        const uint32_t classInts = cache != nullptr ? cache->GetIntCache().Size() : 0;
        const uint32_t classStrings = cache != nullptr ? cache->GetStringCache().Size() : 0;
        if (!InsidePool(floatIndex, classFloats, numFloats) || !InsidePool(intIndex, classInts, numInts) ||
            !InsidePool(stringIndex, classStrings, numStrings))
        {
            char id[8];
            LogWarning("WARNING: Anchor %s of class %s: its parameters (floats %u+%u of %u, ints %u+%u of %u, "
                       "strings %u+%u of %u) leave their pools",
                       Code(Word(p + 4), id), Code(classId, code), floatIndex, classFloats, numFloats, intIndex,
                       classInts, numInts, stringIndex, classStrings, numStrings);
            Reset();
            return false;
        }
        Anchor* anchor = new (&m_Anchors[i]) Anchor(anchorClass);
        // Counted right after construction, so a refusal at the third record finds the count at 2
        // and Reset destroys exactly those two.
        m_NumAnchors = int32_t(i + 1);
        anchor->SetId(Word(p + 4));
        anchor->SetWayPointGuid(Word(p + 24));
        anchor->SetPosition(Vector3(FloatWord(p + 28), FloatWord(p + 32), FloatWord(p + 36)));
        anchor->SetDirection(Vector3(FloatWord(p + 40), FloatWord(p + 44), FloatWord(p + 48)));
        // Only the save form has a flags word at offset 52. An anchor in level form starts with
        // F_ANCHOR alone, so neither reserved nor protected.
        anchor->SetFlags(AnchorFlags(saveForm ? Word(p + 52) : uint32_t(BaseAnchor::F_ANCHOR)));
        // The anchor gets pointers into the shared pools, not copies. Its bool registers are the
        // exception and arrive by value in one word.
        anchor->UseSharedParams(Word(p + 20), numFloats != 0 ? m_FloatParams + floatIndex : nullptr, classFloats,
                                numInts != 0 ? m_IntParams + intIndex : nullptr, classInts,
                                numStrings != 0 ? m_StringParams + stringIndex : nullptr, classStrings);
    }
    // Counted in the save form even after a level load, because StoreAnchors writes that form
    // only. It writes 7 header words and 14 words per record, so one anchor with two floats makes
    // 28 + 8 + 56 = 92 bytes.
    m_dwDataSize = uint32_t(uint64_t(HEADER_SIZE) + 4ull * numFloats + 4ull * numInts + numStringBytes +
                            4ull * numStrings + 4ull * SAVE_RECORD_WORDS * numAnchors);
    return true;
}

// Reads a byte count and then that many bytes in level form. The temporary block is freed on
// return, which LoadAnchors allows.
bool AnchorManager::ReadAnchors(ILoad* stream)
{
    Reset();
    uint32_t size = 0;
    if (stream == nullptr || !stream->ReadDword(size))
        return false;
    // The chunk cannot hold more than it has left.
    const uint32_t left = stream->GetChunkSize();
    // Checked before the allocation, so a damaged count cannot ask for far more memory than the
    // chunk could fill. A chunk size of 0 skips the check.
    if (left != 0 && size > left)
    {
        LogWarning("WARNING: Anchor data of %u bytes in a chunk of %u", size, left);
        return false;
    }
    // A size of 0 still gets a block of one byte; LoadAnchors then refuses it as shorter than a
    // header.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
    if (block == nullptr || !stream->ReadBytes(block.get(), size))
        return false;
    return LoadAnchors(block.get(), size, false);
}

// Writes the layout that LoadAnchors reads with saveForm set, and returns the end of the written
// bytes, or null when nothing is loaded or the size differs.
uint8_t* AnchorManager::StoreAnchors(uint8_t* buffer, uint32_t dataSize) const
{
    // A buffer of another size would be overrun or left with a tail of its old bytes.
    if (buffer == nullptr || m_dwDataSize == 0 || dataSize != m_dwDataSize)
        return nullptr;
    uint8_t* p = buffer;
    p = PutWord(p, DATA_FORMAT);
    p = PutWord(p, 0);
    p = PutWord(p, uint32_t(m_NumAnchors));
    p = PutWord(p, m_NumFloatParams);
    p = PutWord(p, m_NumStringBytes);
    p = PutWord(p, m_NumIntParams);
    p = PutWord(p, m_NumStringParams);
    for (uint32_t i = 0; i < m_NumFloatParams; ++i)
        p = PutFloat(p, m_FloatParams[i]);
    for (uint32_t i = 0; i < m_NumIntParams; ++i)
        p = PutWord(p, uint32_t(m_IntParams[i]));
    if (m_NumStringBytes != 0)
        std::memcpy(p, m_StringBytes, m_NumStringBytes);
    p += m_NumStringBytes;
    // Pointers mean nothing in a save, so each string goes out as its distance from the start of
    // the string bytes: one that begins five bytes in is stored as 5.
    for (uint32_t i = 0; i < m_NumStringParams; ++i)
        p = PutWord(p, uint32_t(m_StringParams[i] - m_StringBytes));
    for (int32_t i = 0; i < m_NumAnchors; ++i)
    {
        const Anchor& a = m_Anchors[i];
        p = PutWord(p, a.GetAnchorClass()->GetClassId());
        p = PutWord(p, a.GetId());
        // Start indexes are recovered by subtracting the pool's start. An empty pool has no start,
        // and 0 is the one index the loader accepts for it.
        p = PutWord(p, m_FloatParams != nullptr ? uint32_t(a.GetFloatParams() - m_FloatParams) : 0u);
        p = PutWord(p, m_StringParams != nullptr ? uint32_t(a.GetStringParams() - m_StringParams) : 0u);
        p = PutWord(p, m_IntParams != nullptr ? uint32_t(a.GetIntParams() - m_IntParams) : 0u);
        p = PutWord(p, a.GetBoolRegisters());
        p = PutWord(p, a.GetWayPointGuid());
        // Position, then direction: the loader expects them at offsets 28 and 40 of the record.
        for (const Vector3* v : {&a.GetPosition(), &a.GetDirection()})
        {
            p = PutFloat(p, v->x);
            p = PutFloat(p, v->y);
            p = PutFloat(p, v->z);
        }
        p = PutWord(p, a.GetFlags());
    }
    VESK_ASSERT_TEXT(uint32_t(p - buffer) == dataSize, "((BYTE *)dwPointer - buffer) == dataSize");
    return p;
}

// Without a Space this succeeds only when there is nothing to insert.
bool AnchorManager::InsertAnchorsIntoSpace()
{
    Space* space = dynamic_cast<Space*>(GetComponentAt(m_Manager, COMPONENT_SPACE));
    if (space == nullptr)
        return m_NumAnchors == 0;
    // The insertion stands before "&& all", so one failure is reported but does not keep the later
    // anchors out.
    bool all = true;
    for (int32_t i = 0; i < m_NumAnchors; ++i)
        all = space->InsertAnchor(&m_Anchors[i], m_Anchors[i].GetPosition()) && all;
    // Set even when some insertions failed, since the others are held by the Space and FreeAnchors
    // must have them removed.
    m_InSpace = m_InSpace || m_NumAnchors > 0;
    return all;
}

// ---- lookups and binding ------------------------------------------------------------------------

Anchor* AnchorManager::GetAnchor(int32_t index) const
{
    return index >= 0 && index < m_NumAnchors ? &m_Anchors[index] : nullptr;
}

// Goes by address, so an anchor that is not in this manager's block gives -1.
int32_t AnchorManager::GetAnchorIndex(const Anchor* anchor) const
{
    if (anchor == nullptr || m_Anchors == nullptr || anchor < m_Anchors || anchor >= m_Anchors + m_NumAnchors)
        return -1;
    return int32_t(anchor - m_Anchors);
}

// Walks the anchors in load order; of several with the same id the first is returned.
Anchor* AnchorManager::FindAnchor(uint32_t id) const
{
    for (int32_t i = 0; i < m_NumAnchors; ++i)
        if (m_Anchors[i].GetId() == id)
            return &m_Anchors[i];
    return nullptr;
}

// Searches a box, not a circle: radius is half its side in x and z. With radius 5, an anchor 4
// away on both axes lies inside the box although its distance is about 5.66. The height range is
// fixed and does not follow the radius.
uint32_t AnchorManager::FindAnchorsInRadius(const Vector3& point, uint32_t usageMask, Anchor** out,
                                            uint32_t capacity, float radius, bool freeOnly) const
{
    Space* space = dynamic_cast<Space*>(GetComponentAt(m_Manager, COMPONENT_SPACE));
    if (space == nullptr || out == nullptr || capacity == 0)
        return 0;
    const Box3 box{Vector3(point.x - radius, point.y - SEARCH_HALF_HEIGHT, point.z - radius),
                   Vector3(point.x + radius, point.y + SEARCH_HALF_HEIGHT, point.z + radius)};
    const RadiusTest test{usageMask, freeOnly};
    const int32_t found = space->FindAnchorsInBox(
        box, out, int32_t(std::min<uint32_t>(capacity, INT32_MAX)),
        [](const Anchor* anchor, const void* data)
        {
            const RadiusTest& t = *static_cast<const RadiusTest*>(data);
            const IAnchor* anchorClass = anchor->GetAnchorClass();
            // Every bit of the mask has to be present: mask 6 accepts class flags 7 and rejects 4.
            // The flags tested are the class's, while the reservation is the anchor's own.
            return (anchorClass->GetFlags() & t.mask) == t.mask && !(t.freeOnly && anchor->IsBinded());
        },
        &test);
    return uint32_t(std::max(found, 0));
}

// Resolves the waypoint ids stored in the anchors into pointers, so the waypoints must be loaded
// before. Without a network manager the table is empty and every anchor that names a waypoint is
// reported. The result is true even when some are missing.
bool AnchorManager::BindAnchors()
{
    NetworkManager* networks = dynamic_cast<NetworkManager*>(GetComponentAt(m_Manager, COMPONENT_NETWORK_MANAGER));
    // The waypoints by their persistent id, for one pass over the anchors.
    std::vector<std::pair<uint32_t, WayPoint*>> byGuid;
    if (networks != nullptr)
    {
        WayPoint* wayPoints = networks->GetWayPoints();
        byGuid.reserve(networks->GetNumWayPoints());
        for (uint32_t i = 0; i < networks->GetNumWayPoints(); ++i)
            byGuid.emplace_back(wayPoints[i].m_dwGUID, &wayPoints[i]);
        // The stable order and lower_bound together make the first waypoint in network order win
        // when two share an id.
        std::stable_sort(byGuid.begin(), byGuid.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (int32_t i = 0; i < m_NumAnchors; ++i)
    {
        Anchor& anchor = m_Anchors[i];
        const uint32_t guid = anchor.GetWayPointGuid();
        // Both values mean that the anchor names no waypoint, so it is passed over without a
        // report.
        if (guid == 0 || guid == 0xFFFFFFFFu)
            continue;
        auto at = std::lower_bound(byGuid.begin(), byGuid.end(), guid,
                                   [](const auto& entry, uint32_t value) { return entry.first < value; });
        if (at != byGuid.end() && at->first == guid)
            anchor.SetBoundWayPoint(at->second);
        else
        {
            // Clears an earlier binding too, so that no old pointer stays behind when binding is
            // repeated.
            anchor.SetBoundWayPoint(nullptr);
            anchor.ReportMissingWayPoint();
        }
    }
    return true;
}

int32_t AnchorManager::CountAnchorsOnWayPoints() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_NumAnchors; ++i)
        n += m_Anchors[i].GetBoundWayPoint() != nullptr ? 1 : 0;
    return n;
}

// Reserves or releases an anchor through its flags; the waypoint binding above is a separate
// matter. Does nothing while loading. Releasing clears only F_BINDED and leaves F_PROTECTED as it
// is.
void AnchorManager::BindAnchor(Anchor* anchor, bool bind)
{
    if (IsLoading())
        return;
    VESK_ASSERT_TEXT(anchor != nullptr, "pnt != NULL");
    if (anchor == nullptr)
        return;
    if (!bind)
    {
        anchor->SetFlags(anchor->GetFlags() & ~uint32_t(BaseAnchor::F_BINDED));
        return;
    }
    VESK_ASSERT_TEXT(anchor->IsBinded() == false, "pnt->IsBinded() == false");
    if (anchor->IsBinded())
        return;
    // A new reservation starts unprotected, so SetAnchorBindProtect has to be called after this,
    // not before.
    anchor->SetFlags((anchor->GetFlags() & ~uint32_t(BaseAnchor::F_PROTECTED)) | BaseAnchor::F_BINDED);
}

void AnchorManager::SetAnchorBindProtect(Anchor* anchor, bool protect)
{
    if (IsLoading() || anchor == nullptr)
        return;
    const uint32_t flags = anchor->GetFlags();
    anchor->SetFlags(protect ? flags | BaseAnchor::F_PROTECTED : flags & ~uint32_t(BaseAnchor::F_PROTECTED));
}

// ---- critical sections and events ---------------------------------------------------------------

bool AnchorManager::EnterAnchorCriticalSection(Anchor* anchor, int32_t id)
{
    if (!ValidId(id, NUM_CRITICAL_SECTIONS, "critical section") || anchor == nullptr)
        return false;
    VESK_ASSERT_TEXT(m_Synchro.CanEnterCriticalSection(anchor, id),
                     "m_AnchorCriticalSections[criticalSectionId] == NULL || "
                     "m_AnchorCriticalSections[criticalSectionId] == anchor");
    // The asserted condition is tested again in plain code, so a refused entry returns false even
    // where the assertion lets the program go on.
    if (!m_Synchro.CanEnterCriticalSection(anchor, id))
        return false;
    m_Synchro.EnterCriticalSection(anchor, id);
    return true;
}

void AnchorManager::LeaveAnchorCriticalSection(Anchor* anchor, int32_t id)
{
    if (ValidId(id, NUM_CRITICAL_SECTIONS, "critical section"))
        m_Synchro.LeaveCriticalSection(anchor, id);
}

bool AnchorManager::CanEnterAnchorCriticalSection(const Anchor* anchor, int32_t id) const
{
    // The quiet way to ask first: a taken section gives false here, while entering it would trip
    // the assertion.
    return ValidId(id, NUM_CRITICAL_SECTIONS, "critical section") && m_Synchro.CanEnterCriticalSection(anchor, id);
}

bool AnchorManager::IsAnchorEventDone(const Anchor* anchor, int32_t id) const
{
    // A bad id counts as not done, with a warning.
    return ValidId(id, NUM_EVENTS, "event") && m_Synchro.IsEventComplete(anchor, id);
}

bool AnchorManager::SetAnchorEvent(Anchor* anchor, int32_t id)
{
    VESK_ASSERT_TEXT(anchor != nullptr, "anchor != NULL");
    // The id -1 is let through to JoinEvent without the range check; any other id outside the
    // range is refused.
    if (anchor == nullptr || (id != -1 && !ValidId(id, NUM_EVENTS, "event")))
        return false;
    m_Synchro.JoinEvent(anchor, id);
    return true;
}

bool AnchorManager::InitAnchorEvent(Anchor* anchor, int32_t id, int32_t count)
{
    // Unlike SetAnchorEvent, this takes no -1: a count needs a real event to belong to.
    if (anchor == nullptr || !ValidId(id, NUM_EVENTS, "event"))
        return false;
    m_Synchro.InitEvent(anchor, id, count);
    return true;
}

const Anchor* AnchorManager::GetCriticalSectionHolder(int32_t id) const
{
    return m_Synchro.GetHolder(id);
}

int32_t AnchorManager::GetAnchorEventCount(int32_t id) const
{
    return m_Synchro.GetCounter(id);
}

} // namespace Vesk::kavrel::ai
