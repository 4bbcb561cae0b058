/*
 * Turns the bytes of a waypoint chunk into a linked graph of networks, waypoints, links, portals
 * and fire points, then answers lookups and portal choices on it. LoadNew fetches the bytes and
 * LoadFromBytes does the work: it bounds the counts, sizes the arrays once, and replaces file
 * indices with raw pointers into those arrays section by section. A refused chunk that got as far
 * as its sections ends in Clear, so no half-linked graph stays behind. Save and Load carry only
 * runtime flags and fire point state, so Load needs the same level's chunk loaded first. The two
 * must also keep the same field order, because the stream is read back strictly in sequence.
 */
#include "AI/navigation/AI_Network.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "AI/navigation/AI_Field.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Bytes per record in the file, not sizeof of the types here. A network is a count (4), a box
// (24), then offset, portal count and portal offset (12), which makes 40. These constants must
// follow any change to the reads in LoadFromBytes, since the size checks are built on them.
constexpr uint32_t NETWORK_RECORD = 40;
constexpr uint32_t FIRE_POINT_RECORD = 44;
// The sum of the waypoint reads, padding included: 2 flag bytes, 2 skipped, two 4-byte fields, a
// 2-byte count and 2 skipped, two ids (8), position (12), box (24), 2 + 2, then two 4-byte fields,
// which gives 72.
constexpr uint32_t WAYPOINT_RECORD = 72;
// A length (4), a 4x4 float matrix (64), a box (24) and a size vector (12).
constexpr uint32_t LINK_DATA_RECORD = 104;
constexpr uint32_t LINK_RECORD = 8;

// A reader over the chunk's bytes that never goes past them; the first fault is named once.
class ChunkBytes
{
public:
    ChunkBytes(const uint8_t* data, size_t size) : m_Data(data), m_Left(size) {}

    // The format argument is number 2 in the attribute because the hidden this pointer counts as
    // 1. It returns false so that callers can report and leave in one statement.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Later faults are usually results of the first one, so only the first is logged.
        if (!m_Failed)
        {
            // A longer reason is cut to fit; vsnprintf still ends it with a null.
            char what[160];
            va_list args;
            va_start(args, format);
            std::vsnprintf(what, sizeof(what), format, args);
            va_end(args);
            LogWarning("WARNING: Waypoint chunk refused: %s", what);
        }
        m_Failed = true;
        return false;
    }
    bool Failed() const { return m_Failed; }
    size_t Left() const { return m_Left; }

    bool Raw(void* out, size_t bytes)
    {
        // A fault is sticky: after it no bytes are consumed and the output is left untouched. The
        // typed readers below start from zero, so they return 0 from then on, and callers may read
        // several fields before testing Failed().
        if (m_Failed)
            return false;
        if (bytes > m_Left)
            return Fail("it ends inside a record");
        // With no bytes to copy the pointers may be null, which memcpy does not allow even for
        // length 0.
        if (bytes != 0)
            std::memcpy(out, m_Data, bytes);
        m_Data += bytes;
        m_Left -= bytes;
        return true;
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Raw(b, 4);
        // Built by shifts, so the file's little-endian order holds on any host: bytes 48 00 00 00
        // give 0x48, which is 72.
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Raw(b, 2);
        return uint16_t(b[0] | (b[1] << 8));
    }
    uint8_t U8()
    {
        uint8_t b = 0;
        Raw(&b, 1);
        return b;
    }
    float F32()
    {
        const uint32_t bits = U32();
        float f = 0.0f;
        // Copies the bit pattern; a pointer cast would break the aliasing rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    Vector3 V3()
    {
        // Named locals fix the order x, y, z. Calls placed directly in the constructor's argument
        // list could run in any order and swap the axes.
        const float x = F32();
        const float y = F32();
        const float z = F32();
        return Vector3(x, y, z);
    }
    // A section's letter.
    bool Letter(char letter)
    {
        // U8() runs before m_Failed is tested, so running out of bytes is reported as that and not
        // as a missing section.
        if (U8() != uint8_t(letter) && !m_Failed)
            return Fail("section '%c' is missing", letter);
        return !m_Failed;
    }
    // A sized section's byte size, which must be the records' size exactly.
    bool Size(uint64_t expected, char letter)
    {
        // The expected size is 64-bit because a count times a record size can pass 32 bits; such a
        // value can never equal the stored field and is refused.
        const uint32_t size = U32();
        if (!m_Failed && size != expected)
            return Fail("section '%c' holds %u bytes, not %llu", letter, size,
                        static_cast<unsigned long long>(expected));
        return !m_Failed;
    }

private:
    const uint8_t* m_Data;
    size_t m_Left;
    bool m_Failed = false;
};

float DistanceSq(const Vector3& a, const Vector3& b)
{
    // Left squared, as the callers only compare and scale distances; no root is taken.
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Whether a run [offset, offset + count) lies inside an array of `size`.
bool RunFits(uint32_t offset, uint64_t count, uint64_t size)
{
    // The sum is made in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with count 0x20 would become
    // 0x10 in 32 bits and seem to fit.
    return uint64_t(offset) + count <= size;
}
} // namespace

bool Network::IsPortal(const WayPoint* waypoint) const
{
    // Null asks a different question: whether there are any portals at all.
    if (waypoint == nullptr)
        return m_NumPortals > 0;
    if (m_NumPortals <= 0)
        return false;
    // This search needs the portals sorted by address, which LoadFromBytes does right after the
    // 'p' section. Code that changes a portal list must sort it again.
    return std::binary_search(m_Portals, m_Portals + m_NumPortals, waypoint,
                              [](const WayPoint* a, const WayPoint* b) { return a < b; });
}

NetworkManager::NetworkManager(Manager* manager) : IComponent(manager)
{
    // The members are already empty here; what this adds is each network's own index, which is 0
    // by default.
    Clear();
}

NetworkManager::~NetworkManager()
{
    // The fire points' records go before the fire points.
    Clear();
}

void NetworkManager::Clear()
{
    // Runs at construction, destruction, before a load fills the arrays and after a failed one.
    // Networks go together with the arrays because their pointers lead into them.
    m_Box = Box3{};
    for (uint32_t i = 0; i < MAX_NETWORKS; ++i)
    {
        m_Networks[i] = Network{};
        m_Networks[i].m_Index = i;
    }
    m_WayPoints.clear();
    m_LinkData.clear();
    m_Links.clear();
    // The fire points' records go before the fire points.
    for (uint32_t i = 0; i < m_NumFirePointData; ++i)
        FirePoints()->RemoveAllTargetData(m_FirePointData[i]);
    m_FirePointData.reset();
    m_NumFirePointData = 0;
    m_PortalConnections.clear();
    m_Connectors.clear();
    m_Loaded = false;
}

bool NetworkManager::LoadNew(ILoad* stream, ILevel* /*level*/)
{
    VESK_ASSERT_TEXT(stream != nullptr, "pStream != NULL");
    if (stream == nullptr)
        return false;
    VESK_MARK_ALLOCATION_SITE("NetworkManager::LoadNew");
    // The whole chunk is taken into memory first, so its counts can be compared with the real byte
    // count. An empty chunk skips the read and is then refused by LoadFromBytes at its first
    // field.
    std::vector<uint8_t> bytes(stream->GetChunkSize());
    if (!bytes.empty() && !stream->ReadBytes(bytes.data(), uint32_t(bytes.size())))
    {
        LogWarning("WARNING: Waypoint chunk refused: %s", "its bytes could not be read");
        return false;
    }
    return LoadFromBytes(bytes.data(), bytes.size());
}

bool NetworkManager::LoadFromBytes(const uint8_t* data, size_t size)
{
    // The Space, anchors and paths point into the arrays of the level's chunk.
    if (m_Loaded)
    {
        LogWarning("WARNING: Waypoint chunk refused: %s", "the level's waypoints are loaded and in use");
        return false;
    }
    VESK_MARK_ALLOCATION_SITE("NetworkManager::LoadFromBytes");
    ChunkBytes in(data, size);
    const uint32_t version = in.U32();
    in.U32(); // not used
    if (!in.Failed() && version < MIN_VERSION)
        LogWarning("WARNING: Waypoint chunk version 0x%X is older than 0x%X; read as it is", version, MIN_VERSION);
    // The file order of the counts is waypoints, link data, links, fire points, portal
    // connections, connectors. It differs from the order of the sections that follow.
    uint32_t counts[6];
    for (uint32_t& c : counts)
        c = in.U32();
    const uint32_t numWayPoints = counts[0], numLinkData = counts[1], numLinks = counts[2];
    const uint32_t numFirePoints = counts[3], numPortalConnections = counts[4], numConnectors = counts[5];
    if (in.Failed())
        return false;
    // The least the counts need: every section with its letter and size fields.
    const uint64_t needed = 24 + 1 + uint64_t(MAX_NETWORKS) * NETWORK_RECORD + 5 +
                            uint64_t(numFirePoints) * FIRE_POINT_RECORD + 1 + numPortalConnections + 5 +
                            uint64_t(numWayPoints) * WAYPOINT_RECORD + 1 + uint64_t(numConnectors) * 4 + 5 +
                            uint64_t(numLinkData) * LINK_DATA_RECORD + 5 + uint64_t(numLinks) * LINK_RECORD;
    if (needed > in.Left())
        return in.Fail("its counts need %llu bytes after them, it holds %zu", static_cast<unsigned long long>(needed),
                       in.Left());
    // The limit is 0xFFFFFF00, which still fits in 32 bits.
    if (numWayPoints > 0xFFFFFFu * MAX_NETWORKS)
        return in.Fail("too many waypoints");

    // From here on the arrays must not be resized again: networks, waypoints, links and connectors
    // all keep raw addresses of their elements.
    Clear();
    m_WayPoints.resize(numWayPoints);
    m_LinkData.resize(numLinkData);
    for (LinkData& d : m_LinkData)
        d.m_Obb.m_WorldToBox = Matrix4::IDENTITY;
    m_Links.resize(numLinks);
    if (numFirePoints > 0)
    {
        // Without a maker m_NumFirePointData stays 0, and the sections below use that to skip the
        // fire points while still reading past their bytes.
        INetworkFirePoints* points = INetworkFirePoints::Get();
        if (points == nullptr)
            LogWarning("WARNING: No fire point maker: the waypoint chunk's fire points (%u) are left out",
                       numFirePoints);
        else
        {
            // The deleter carries the maker, so the array is released by what made it;
            // FirePoints() fetches the maker from there too.
            m_FirePointData = std::unique_ptr<FirePoint[], FirePointsDeleter>(points->NewFirePoints(numFirePoints),
                                                                              FirePointsDeleter{points});
            if (m_FirePointData == nullptr)
                return in.Fail("no memory for %u fire points", numFirePoints);
            m_NumFirePointData = numFirePoints;
        }
    }
    m_PortalConnections.resize(numPortalConnections);
    m_Connectors.resize(numConnectors);

    bool ok = true;
    // The record's kind and index go with the reason.
    auto refuse = [&](const char* what, uint32_t index) {
        // Sets both ok and the reader's fault flag, so whichever of the two a later section tests,
        // it is skipped.
        ok = false;
        return in.Fail("%s (record %u)", what, index);
    };

    m_Box.min = in.V3();
    m_Box.max = in.V3();

    // 'n': the 256 networks.
    in.Letter('n');
    // Kept until the connectors are read, because each network's run is sorted only then.
    uint32_t portalOffsets[MAX_NETWORKS] = {};
    // All 256 records are present in the file, empty ones too; a record's position is the
    // network's number.
    for (uint32_t n = 0; n < MAX_NETWORKS && ok && !in.Failed(); ++n)
    {
        Network& net = m_Networks[n];
        // Read as signed, so a stored 0x80000000 or more turns negative and is refused below.
        const int32_t count = int32_t(in.U32());
        net.m_Box.min = in.V3();
        net.m_Box.max = in.V3();
        const uint32_t offset = in.U32();
        const int32_t portals = int32_t(in.U32());
        const uint32_t portalOffset = in.U32();
        if (count < 0 || portals < 0)
        {
            refuse("a network has a negative count", n);
            break;
        }
        if (count > 0)
        {
            // The second limit is 2^24, as GetFromUID_Safe has only 24 bits for the index within a
            // network: 0 to 0xFFFFFF.
            if (!RunFits(offset, uint32_t(count), numWayPoints) || uint32_t(count) > 0x1000000u)
            {
                refuse("a network's waypoints lie outside the waypoint array", n);
                break;
            }
            // A network with count 0 keeps its null pointer and its offset is not looked at.
            net.m_WayPoints = &m_WayPoints[offset];
            net.m_NumWayPoints = count;
        }
        if (portals > 0)
        {
            if (!RunFits(portalOffset, uint32_t(portals), numConnectors))
            {
                refuse("a network's portals lie outside the portal connectors", n);
                break;
            }
            // The slots pointed to are still null here; the 'p' section fills them, so portals
            // cannot be walked before that.
            net.m_Portals = &m_Connectors[portalOffset];
            net.m_NumPortals = portals;
            portalOffsets[n] = portalOffset;
        }
    }

    // 'f': the fire point placements.
    if (ok && in.Letter('f') && in.Size(uint64_t(numFirePoints) * FIRE_POINT_RECORD, 'f'))
    {
        // Each pass consumes PLACEMENT_SIZE bytes while the section was checked at 44 per record.
        // The two must be equal, or the next section's letter would be looked for in the wrong
        // place.
        uint8_t record[FirePoint::PLACEMENT_SIZE];
        for (uint32_t i = 0; i < numFirePoints && in.Raw(record, sizeof(record)); ++i)
            if (m_NumFirePointData > 0)
                FirePoints()->LoadPlacement(m_FirePointData[i], record, m_Manager);
    }

    // 'i': the portals' network lists.
    if (ok && in.Letter('i') && numPortalConnections > 0)
        in.Raw(m_PortalConnections.data(), numPortalConnections);

    // 'w': the waypoints.
    if (ok && !in.Failed() && in.Letter('w') && in.Size(uint64_t(numWayPoints) * WAYPOINT_RECORD, 'w'))
    {
        for (uint32_t i = 0; i < numWayPoints && ok && !in.Failed(); ++i)
        {
            WayPoint& wp = m_WayPoints[i];
            wp.m_Flags = in.U8();
            wp.m_EditorByte = in.U8();
            in.U16();
            const uint32_t network = in.U32();
            const uint32_t firstLink = in.U32();
            const uint16_t linkCount = in.U16();
            in.U16();
            wp.m_dwUID = in.U32();
            wp.m_dwGUID = in.U32();
            wp.m_Position = in.V3();
            wp.m_FreeBox.min = in.V3();
            wp.m_FreeBox.max = in.V3();
            const uint16_t portalNets = in.U16();
            in.U16();
            const uint32_t portalNetOffset = in.U32();
            const uint32_t firePoint = in.U32();
            // A failed read yields zeros, which would pass for valid values such as network 0, so
            // the fields are judged only after this test.
            if (in.Failed())
                break;
            wp.m_RuntimeFlags = 0;
            wp.m_SearchData = nullptr;
            wp.m_FirePoint = nullptr;
            if (network >= MAX_NETWORKS)
            {
                refuse("a waypoint's network is not below 256", i);
                break;
            }
            wp.m_Network = &m_Networks[network];
            if (linkCount > 0 && !RunFits(firstLink, linkCount, numLinks))
            {
                refuse("a waypoint's links lie outside the link array", i);
                break;
            }
            // A waypoint with no links gets null, and its first-link field may then hold anything.
            wp.m_Links = linkCount > 0 ? &m_Links[firstLink] : nullptr;
            wp.m_NumLinks = linkCount;
            // The top byte of the id is the network number, and 0xFF is the portal network. An id
            // of 0xFF000002 must carry the portal flag, and 0x03000002 must not.
            if (wp.IsPortal() != ((wp.m_dwUID >> 24) == 0xFFu))
            {
                refuse("a waypoint's id and portal flag disagree", i);
                break;
            }
            if (portalNets > 0 && !RunFits(portalNetOffset, portalNets, numPortalConnections))
            {
                refuse("a portal's network list lies outside the portal connections", i);
                break;
            }
            wp.m_NumPortalNets = portalNets;
            // The list entries are single bytes, so each one is below 256 and needs no range check
            // of its own before it indexes the networks.
            wp.m_PortalNets = portalNets > 0 ? &m_PortalConnections[portalNetOffset] : nullptr;
            // Fire points left out leave their waypoints without one, as a chunk without any.
            if (m_NumFirePointData > 0)
            {
                // NO_ID means that the record has no fire point. The flag and the index must agree
                // in both directions: an index needs a flagged waypoint, and a flagged waypoint
                // needs an index.
                if (firePoint != WayPoint::NO_ID)
                {
                    if (!wp.IsFirePoint() || firePoint >= numFirePoints)
                    {
                        refuse("a waypoint's fire point is not one of the chunk's", i);
                        break;
                    }
                    FirePoint& fp = m_FirePointData[firePoint];
                    wp.m_FirePoint = &fp;
                    // Both sides now refer to each other, which relies on the waypoint array
                    // staying where it is. The fire point takes the waypoint's m_dwGUID as its id,
                    // not its m_dwUID.
                    fp.SetBoundWayPoint(&wp);
                    fp.SetId(wp.m_dwGUID);
                }
                else if (wp.IsFirePoint())
                {
                    refuse("a fire point waypoint has no fire point", i);
                    break;
                }
            }
        }
    }

    // 'p': the portal connectors.
    if (ok && !in.Failed() && in.Letter('p'))
    {
        for (uint32_t i = 0; i < numConnectors && !in.Failed(); ++i)
        {
            const uint32_t index = in.U32();
            // Must come before the address is formed; after a successful load no connector is
            // null, which ChoosePortal relies on when it dereferences them.
            if (!in.Failed() && index >= numWayPoints)
            {
                refuse("a portal connector names no waypoint", i);
                break;
            }
            m_Connectors[i] = &m_WayPoints[index];
        }
        // Each network's portals in address order, for the membership search.
        for (uint32_t n = 0; n < MAX_NETWORKS && ok && !in.Failed(); ++n)
            if (m_Networks[n].m_NumPortals > 0)
                std::sort(m_Connectors.begin() + portalOffsets[n],
                          m_Connectors.begin() + portalOffsets[n] + m_Networks[n].m_NumPortals);
    }

    // 'd': the link data.
    if (ok && !in.Failed() && in.Letter('d') && in.Size(uint64_t(numLinkData) * LINK_DATA_RECORD, 'd'))
    {
        for (uint32_t i = 0; i < numLinkData && !in.Failed(); ++i)
        {
            LinkData& d = m_LinkData[i];
            d.Length = in.F32();
            float matrix[16];
            for (float& f : matrix)
                f = in.F32();
            // Copies the 16 floats in file order, so Matrix4 must store exactly 16 consecutive
            // floats in that same order.
            std::memcpy(&d.m_Obb.m_WorldToBox, matrix, sizeof(matrix));
            d.m_Obb.m_Bounds.min = in.V3();
            d.m_Obb.m_Bounds.max = in.V3();
            d.m_Obb.m_Size = in.V3();
            // Written as a negated "greater than" so that NaN, which fails every comparison, is
            // refused together with zero, negative and infinite lengths.
            if (!in.Failed() && !(d.Length > 0.0f && std::isfinite(d.Length)))
            {
                ok = false;
                in.Fail("a link's length %g is not above 0 (record %u)", double(d.Length), i);
                break;
            }
        }
    }

    // 'l': the links.
    if (ok && !in.Failed() && in.Letter('l') && in.Size(uint64_t(numLinks) * LINK_RECORD, 'l'))
    {
        for (uint32_t i = 0; i < numLinks && !in.Failed(); ++i)
        {
            const uint32_t data = in.U32();
            const uint32_t target = in.U32();
            if (in.Failed())
                break;
            // Both indices are checked before either address is taken, so every link of a loaded
            // level has a target and data. Several links may name the same link data.
            if (data >= numLinkData || target >= numWayPoints)
            {
                refuse("a link names no link data or no waypoint", i);
                break;
            }
            m_Links[i].m_Target = &m_WayPoints[target];
            m_Links[i].m_Data = &m_LinkData[data];
        }
    }

    if (!ok || in.Failed())
    {
        // Drops everything already linked; m_Loaded stays false, so another chunk may still be
        // tried.
        Clear();
        return false;
    }
    // Set only once every section has passed. From now on LoadFromBytes refuses further chunks,
    // which keeps handed-out pointers valid.
    m_Loaded = true;
    return true;
}

WayPoint* NetworkManager::GetFromUID_Safe(uint32_t uid) const
{
    // The shift leaves 0 to 255, so the array index needs no check. For example, uid 0x03000005 is
    // waypoint 5 of network 3.
    const Network& net = m_Networks[uid >> 24];
    const uint32_t index = uid & 0xFFFFFFu;
    if (net.m_WayPoints == nullptr || index >= uint32_t(net.m_NumWayPoints))
        return nullptr;
    return net.m_WayPoints + index;
}

WayPoint* NetworkManager::FindWayPointByUid(uint32_t guid) const
{
    // Compares m_dwGUID, not the m_dwUID that GetFromUID_Safe decodes. This is a linear scan over
    // all networks from 0 up; with duplicate ids the first match wins.
    for (const Network& net : m_Networks)
        for (int32_t i = 0; i < net.m_NumWayPoints; ++i)
            if (net.m_WayPoints[i].m_dwGUID == guid)
                return net.m_WayPoints + i;
    return nullptr;
}

Network* NetworkManager::GetCommonNetwork(const WayPoint* w1, const WayPoint* w2)
{
    VESK_ASSERT_TEXT(w1 != nullptr, "w1 != NULL");
    VESK_ASSERT_TEXT(w2 != nullptr, "w2 != NULL");
    if (w1 == nullptr || w2 == nullptr)
        return nullptr;
    VESK_ASSERT_TEXT(w1->IsPortal(), "w1->IsPortal()");
    VESK_ASSERT_TEXT(w2->IsPortal(), "w2->IsPortal()");
    // MAX_NETWORKS stands for "none found", as a list entry is at most 255. Lists {3, 7, 12} and
    // {12, 7} share 7 and 12, and the result is network 7. The lists need not be sorted.
    uint32_t best = MAX_NETWORKS;
    for (uint16_t i = 0; i < w1->m_NumPortalNets; ++i)
        for (uint16_t j = 0; j < w2->m_NumPortalNets; ++j)
            if (w1->m_PortalNets[i] == w2->m_PortalNets[j])
                best = std::min<uint32_t>(best, w1->m_PortalNets[i]);
    return best < MAX_NETWORKS ? &m_Networks[best] : nullptr;
}

WayPoint* NetworkManager::ChoosePortal(const WayPoint* start, const WayPoint* finish, IField* cost)
{
    VESK_ASSERT_TEXT(start != nullptr, "start != NULL");
    VESK_ASSERT_TEXT(finish != nullptr, "finish != NULL");
    if (start == nullptr || finish == nullptr || start->GetParent() == nullptr)
        return nullptr;
    const Network& net = *start->GetParent();
    // First pass: the largest distances, to weigh start and finish alike.
    auto distances = [&](const WayPoint* p, float& dS, float& dF) {
        // Straight-line squared distances, not path lengths. When a cost field is given its
        // segment cost is added on top, and it receives the plain squared distance as its last
        // argument.
        dS = DistanceSq(p->GetPosition(), start->GetPosition());
        dF = DistanceSq(p->GetPosition(), finish->GetPosition());
        if (cost != nullptr)
        {
            dS += cost->GetSegmentCost(p->GetPosition(), start->GetPosition(), dS);
            dF += cost->GetSegmentCost(p->GetPosition(), finish->GetPosition(), dF);
        }
    };
    float maxS = 0.0f;
    float maxF = 0.0f;
    for (int32_t i = 0; i < net.m_NumPortals; ++i)
    {
        const WayPoint* p = net.m_Portals[i];
        // Blocked portals are left out in both passes; otherwise one that cannot be chosen would
        // still set the scale.
        if (p->IsBlocked())
            continue;
        float dS = 0.0f;
        float dF = 0.0f;
        distances(p, dS, dF);
        maxS = std::max(maxS, dS);
        maxF = std::max(maxF, dF);
    }
    // Avoids dividing by zero, for instance when the only open portal lies exactly at the start.
    if (maxS < 1e-6f)
        maxS = 1.0f;
    if (maxF < 1e-6f)
        maxF = 1.0f;
    WayPoint* best = nullptr;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < net.m_NumPortals; ++i)
    {
        WayPoint* p = net.m_Portals[i];
        if (p->IsBlocked())
            continue;
        float dS = 0.0f;
        float dF = 0.0f;
        distances(p, dS, dF);
        // Each term is scaled by its largest value, and nearness to the start counts double. With
        // portal A at dS 100, dF 400 and B at dS 25, dF 900, the maxima are 100 and 900: A scores
        // 2 + 0.44 = 2.44, B scores 0.5 + 1 = 1.5, so B is chosen.
        const float score = 2.0f * dS / maxS + dF / maxF;
        // The comparison is strict, so on a tie the portal with the lower address stays.
        if (best == nullptr || score < bestScore)
        {
            best = p;
            bestScore = score;
        }
    }
    // Still null when the network has no portals or all of them are blocked.
    return best;
}

// ---- save state ------------------------------------------------------------------------------

bool NetworkManager::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    // Written near the front so that Load can detect a save made with a different set of networks
    // before it reads any entries.
    int32_t nonEmpty = 0;
    for (const Network& net : m_Networks)
        nonEmpty += net.m_NumWayPoints > 0 ? 1 : 0;
    pass.Save(uint32_t(MAX_NETWORKS));
    pass.Save(nonEmpty);
    pass.Save(uint32_t(SAVE_TAG));
    for (const Network& net : m_Networks)
    {
        // Written for empty networks as well, so the stream has a count for each of the 256 and
        // Load can walk them in step.
        pass.Save(net.m_NumWayPoints);
        if (net.m_NumWayPoints == 0)
            continue;
        // The totals go before their entries, so they are counted in a separate pass. Its
        // conditions must match the ones that skip waypoints in the two loops below, or Load would
        // read the wrong number of entries.
        uint32_t flagged = 0;
        uint32_t firePoints = 0;
        for (int32_t i = 0; i < net.m_NumWayPoints; ++i)
        {
            flagged += net.m_WayPoints[i].m_RuntimeFlags != 0 ? 1 : 0;
            firePoints += net.m_WayPoints[i].m_FirePoint != nullptr ? 1 : 0;
        }
        pass.Save(flagged);
        for (int32_t i = 0; i < net.m_NumWayPoints; ++i)
        {
            const WayPoint& wp = net.m_WayPoints[i];
            if (wp.m_RuntimeFlags == 0)
                continue;
            // The index is relative to the network's run; the id stored after it lets Load confirm
            // that it is the same waypoint.
            pass.Save(i);
            pass.Save(wp.m_dwUID);
            // All bits are written, RF_BLOCKED included, so a waypoint that is merely blocked gets
            // an entry too.
            pass.Save(wp.m_RuntimeFlags);
        }
        pass.CheckPoint('f');
        pass.Save(firePoints);
        pass.Save(uint32_t(FIRE_POINT_SLOTS));
        for (int32_t i = 0; i < net.m_NumWayPoints; ++i)
        {
            const WayPoint& wp = net.m_WayPoints[i];
            // A fire point flag without a placement (a chunk without fire points) holds no state.
            if (wp.m_FirePoint == nullptr)
                continue;
            pass.Save(i);
            pass.Save(wp.m_dwUID);
            FirePoints()->SaveState(*wp.m_FirePoint, pass);
        }
    }
    pass.CheckSum();
    return !pass.HasError();
}

bool NetworkManager::Load(ILoad* stream)
{
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    int32_t nonEmpty = 0;
    // Counted from the level now in memory and compared with the saved number.
    for (const Network& net : m_Networks)
        nonEmpty += net.m_NumWayPoints > 0 ? 1 : 0;
    pass.Check(uint32_t(MAX_NETWORKS));
    pass.Check(nonEmpty);
    pass.Check(uint32_t(SAVE_TAG));
    for (Network& net : m_Networks)
    {
        if (pass.HasError())
            break;
        pass.Check(net.m_NumWayPoints);
        if (net.m_NumWayPoints == 0 || pass.HasError())
            continue;
        uint32_t flagged = 0;
        pass.Load(flagged);
        for (uint32_t e = 0; e < flagged && !pass.HasError(); ++e)
        {
            // Starts out of range, so it cannot pass for waypoint 0 if nothing is read into it.
            int32_t index = -1;
            uint32_t uid = 0;
            uint8_t flags = 0;
            pass.Load(index);
            pass.Load(uid);
            pass.Load(flags);
            if (pass.HasError())
                break;
            // Must precede the access to the waypoint, since the index comes from the stream.
            if (index < 0 || index >= net.m_NumWayPoints)
            {
                pass.SetError("Bad waypoint index");
                return false;
            }
            WayPoint& wp = net.m_WayPoints[index];
            if (uid != wp.m_dwUID)
            {
                pass.SetError("Bad waypoint id");
                break;
            }
            // Save writes no entry with zero flags, so a zero means that the data is out of step.
            // The test is on the flags as read: a waypoint that was only blocked is a valid entry
            // and ends up with 0 once that bit is removed.
            if (flags == 0)
                pass.SetError("No runtime data at waypoint");
            // Obstacles block their waypoints again once they are loaded.
            wp.m_RuntimeFlags = uint8_t(flags & ~WayPoint::RF_BLOCKED);
        }
        pass.CheckPoint('f');
        uint32_t firePoints = 0;
        pass.Load(firePoints);
        pass.Check(uint32_t(FIRE_POINT_SLOTS));
        // Only as many entries as were saved are read; fire points without an entry are not
        // touched.
        for (uint32_t e = 0; e < firePoints && !pass.HasError(); ++e)
        {
            int32_t index = -1;
            uint32_t uid = 0;
            pass.Load(index);
            pass.Load(uid);
            if (pass.HasError())
                break;
            if (index < 0 || index >= net.m_NumWayPoints)
            {
                pass.SetError("Bad waypoint index");
                return false;
            }
            // Null when this level was loaded without a fire point maker or the waypoint never had
            // a fire point; there is then nowhere to put the state.
            FirePoint* fp = net.m_WayPoints[index].m_FirePoint;
            if (fp == nullptr)
            {
                pass.SetError("No firepoint data");
                return false;
            }
            // Has to consume exactly what SaveState wrote, because the next entry starts straight
            // after it.
            FirePoints()->LoadState(*fp, pass);
        }
    }
    pass.CheckSum();
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
