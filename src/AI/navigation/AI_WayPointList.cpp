/*
 * Builds, joins, shortens and stores waypoint lists. The head node sits inside the list and closes
 * the ring, so it is both the end of a walk and the neighbour of the first and last node, and an
 * empty list needs no special case. Erasing gives back nodes but leaves their waypoints alone, so
 * code that drops a temporary waypoint must release it separately, as ReleaseTemporaries, Optimize
 * and Load do. The functions at the end store a single waypoint reference, by value for a
 * temporary waypoint and by identifiers for a level one.
 */
#include "AI/navigation/AI_WayPointList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_IManager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WayPointItem.h"
#include "AI/navigation/AI_SaveReferencesNavigation.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The nodes of every list: blocks of POOL_BLOCK nodes and a stack of the free ones. Blocks stay
// until the pool goes at exit; the pool has no lock (lists are built under the search locks or on
// the AI thread).
class NodePool
{
public:
    NodePool() { Grow(); }
    ~NodePool()
    {
        // Every node must be back by now: a list that still holds some would keep pointers into
        // the blocks deleted below.
        VESK_ASSERT_TEXT(m_Free.size() == m_Blocks.size() * WayPointList::POOL_BLOCK, "Empty()");
        for (WayPointListNode* block : m_Blocks)
            delete[] block;
    }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    WayPointListNode* Take()
    {
        if (m_Free.empty())
            Grow();
        if (m_Free.empty())
            return nullptr;
        WayPointListNode* node = m_Free.back();
        m_Free.pop_back();
        return node;
    }
    // Takes back a node that is already unlinked. It is reset here, so its old links and waypoint
    // are gone once this returns.
    void Give(WayPointListNode* node)
    {
        VESK_ASSERT_TEXT(m_Free.size() < m_Blocks.size() * WayPointList::POOL_BLOCK,
                         "m_NumUnused <= (m_Arrays.size() * Size)");
        *node = WayPointListNode{};
        m_Free.push_back(node);
    }
    uint32_t Nodes() const { return uint32_t(m_Blocks.size() * WayPointList::POOL_BLOCK); }
    uint32_t Free() const { return uint32_t(m_Free.size()); }

private:
    // Adds one block, and only when no node is free. If the allocation fails the stack stays
    // empty, which Take turns into a null result.
    void Grow()
    {
        VESK_ASSERT_TEXT(m_Free.empty(), "m_NumUnused == 0");
        VESK_MARK_ALLOCATION_SITE("WayPointList::NodePool");
        WayPointListNode* block = new (std::nothrow) WayPointListNode[WayPointList::POOL_BLOCK];
        if (block == nullptr)
            return;
        m_Blocks.push_back(block);
        m_Free.reserve(m_Blocks.size() * WayPointList::POOL_BLOCK);
        // Pushed from last to first, so that Take, which pops from the back, hands the block out
        // in address order.
        for (uint32_t i = WayPointList::POOL_BLOCK; i > 0; --i)
            m_Free.push_back(&block[i - 1]);
    }

    std::vector<WayPointListNode*> m_Blocks;
    std::vector<WayPointListNode*> m_Free;
};

GlobalObjectWrapper<NodePool, 5> g_Nodes(GlobalObjectCategory{"AI:Paths"});

// The pool, also before the global objects are built (tests of the list alone).
NodePool& Nodes()
{
    if (NodePool* pool = g_Nodes.Get())
        return *pool;
    static NodePool s_Early;
    return s_Early;
}

bool InBox(const Box3& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

bool IsTempPoint(const WayPoint* wp)
{
    return wp->IsTemp();
}
} // namespace

WayPointList::WayPointList()
{
    m_Head.m_Next = &m_Head;
    m_Head.m_Prev = &m_Head;
}

WayPointList::~WayPointList()
{
    Clear();
}

WayPointList* WayPointList::Allocate()
{
    return utility::new_dynamic<WayPointList>();
}

// Copies only the waypoint pointers, so the source lists stay as they are and still have to be
// released. Temporary waypoints are not expected in them, since two lists would then own the same
// one. Null entries are skipped.
WayPointList* WayPointList::Allocate(WayPointList* const* lists, uint32_t count, bool cutLoops)
{
    VESK_ASSERT_TEXT(lists != nullptr, "way != NULL");
    VESK_ASSERT_TEXT(count > 0, "count > 0");
    WayPointList* out = Allocate();
    if (out == nullptr || lists == nullptr)
        return out;
    for (uint32_t i = 0; i < count; ++i)
    {
        const WayPointList* list = lists[i];
        VESK_ASSERT_TEXT(list != nullptr, "std::find (way, (way + count), static_cast<WayPointList *>(NULL)) == (way + count)");
        if (list == nullptr)
            continue;
        const Node* from = list->Begin();
        if (cutLoops && list->Count() >= 3)
        {
            // The first and last nodes are not tested. With A B C D in the result and X C Y to be
            // added, C is found: the result is cut to A B, X is passed over, and copying from C
            // gives A B C Y.
            for (const Node* n = from->m_Next; n != list->Back(); n = n->m_Next)
            {
                if (!out->Contains(n->m_WayPoint))
                    continue;
                // Cut the result back to that waypoint and go on from it.
                Node* at = out->Begin();
                while (at != out->End() && at->m_WayPoint != n->m_WayPoint)
                    at = at->m_Next;
                // The shared waypoint goes too, because the copy below starts with it and puts it
                // back.
                out->EraseRange(at, out->End());
                from = n;
                break;
            }
        }
        for (const Node* n = from; n != list->End(); n = n->m_Next)
        {
            VESK_ASSERT_TEXT(!n->m_WayPoint->IsTemp(), "wp->IsTemp() == false");
            // Lists that meet at a waypoint both hold it, one as its last and the other as its
            // first; it is kept once.
            if (out->Count() > 0 && out->Back()->m_WayPoint == n->m_WayPoint)
                continue;
            out->PushBack(n->m_WayPoint);
        }
    }
    return out;
}

void WayPointList::Release(WayPointList* list)
{
    if (list == nullptr)
        return;
    // Must come before the delete: the destructor only clears the nodes and would leave the
    // temporary waypoints unreleased.
    list->ReleaseTemporaries();
    utility::delete_dynamic(list);
}

uint32_t WayPointList::GetPoolNodes()
{
    return Nodes().Nodes();
}

uint32_t WayPointList::GetPoolFreeNodes()
{
    return Nodes().Free();
}

void WayPointList::Clear()
{
    EraseRange(Begin(), End());
}

void WayPointList::ReleaseTemporaries()
{
    for (Node* n = Begin(); n != End(); n = n->m_Next)
        if (n->m_WayPoint->IsTemp())
            WayPoint::ReleaseTemporary(const_cast<WayPoint*>(n->m_WayPoint));
    Clear();
}

// Links a new node in front of the position and returns it. With a null waypoint or no node to be
// had, the list is unchanged and the position comes back instead, so a caller can tell by the
// count, as Load does.
WayPointList::Node* WayPointList::Insert(Node* position, const WayPoint* waypoint)
{
    VESK_ASSERT_TEXT(waypoint != nullptr, "(w != 0)");
    if (waypoint == nullptr)
        return position;
    Node* node = Nodes().Take();
    if (node == nullptr)
        return position;
    node->m_WayPoint = waypoint;
    node->m_Next = position;
    node->m_Prev = position->m_Prev;
    position->m_Prev->m_Next = node;
    position->m_Prev = node;
    ++m_Count;
    return node;
}

void WayPointList::PushBack(const WayPoint* waypoint)
{
    Insert(End(), waypoint);
}

void WayPointList::PushFront(const WayPoint* waypoint)
{
    Insert(Begin(), waypoint);
}

WayPointList::Node* WayPointList::Erase(Node* node)
{
    VESK_ASSERT_TEXT(node != End(), "(it != m_WayPoints.end())");
    if (node == End())
        return node;
    // Read before Give, which resets the node's links. The waypoint itself is not released.
    Node* next = node->m_Next;
    node->m_Prev->m_Next = next;
    next->m_Prev = node->m_Prev;
    --m_Count;
    Nodes().Give(node);
    return next;
}

WayPointList::Node* WayPointList::EraseRange(Node* first, Node* last)
{
    // Also stops at the head, so a last node that does not follow the first ends the erasing at
    // the back of the list instead of going round the ring.
    while (first != last && first != End())
        first = Erase(first);
    return last;
}

// Swaps the two links of every node, the head included, which exchanges first and last. No node
// moves, so node pointers stay valid. The test comes after the step because the walk starts at the
// head; an empty list is done after one pass.
void WayPointList::Reverse()
{
    Node* n = &m_Head;
    do
    {
        Node* next = n->m_Next;
        n->m_Next = n->m_Prev;
        n->m_Prev = next;
        n = next;
    } while (n != &m_Head);
}

bool WayPointList::Contains(const WayPoint* waypoint) const
{
    for (const Node* n = Begin(); n != End(); n = n->m_Next)
        if (n->m_WayPoint == waypoint)
            return true;
    return false;
}

WayPointList::Node* WayPointList::Advance(uint32_t count)
{
    Node* n = Begin();
    for (uint32_t i = 0; i < count && n != End(); ++i)
        n = n->m_Next;
    return n;
}

Box3 WayPointList::GetBoundingBox() const
{
    // Starts inside out, so the first waypoint sets both corners. An empty list returns it that
    // way, with min above max.
    Box3 box;
    box.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
    box.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
    for (const Node* n = Begin(); n != End(); n = n->m_Next)
    {
        const Vector3& p = n->m_WayPoint->GetPosition();
        box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
        box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
    }
    box.max.y += 10.0f;
    return box;
}

// For each waypoint that is neither fixed nor temporary, looks from the back for the farthest one
// with the same parent that can be reached directly, and erases what lies between. It is enough
// that one of the two free boxes holds the other's position.
void WayPointList::Simplify()
{
    for (Node* p = Begin(); p != End();)
    {
        const WayPoint* wp = p->m_WayPoint;
        Node* next = p->m_Next;
        if (!wp->IsFixed() && !wp->IsTemp())
        {
            for (Node* s = Back(); s != p; s = s->m_Prev)
            {
                const WayPoint* sp = s->m_WayPoint;
                if (sp->GetParent() != wp->GetParent() || sp->IsFixed())
                    continue;
                if (!InBox(sp->m_FreeBox, wp->GetPosition()) && !InBox(wp->m_FreeBox, sp->GetPosition()))
                    continue;
                EraseRange(p->m_Next, s);
                // Goes on behind the waypoint just reached, which is not used as a start itself.
                // In A B C D E, when A reaches D, B and C go and the walk continues at E, leaving
                // A D E.
                next = s->m_Next;
                break;
            }
        }
        p = next;
    }
}

void WayPointList::TrimStart()
{
    if (m_Count < 3 || !Begin()->m_WayPoint->IsTemp())
        return;
    const WayPoint* first = Begin()->m_WayPoint;
    VESK_ASSERT_TEXT(first != nullptr, "(first != 0)");
    Node* q = Begin()->m_Next;
    Node* r = q;
    auto stops = [&](const Node* n) {
        const WayPoint* wp = n->m_WayPoint;
        // Stopping at temporary waypoints also means that none is ever among the erased nodes,
        // where it would be lost without being released.
        return (wp->GetFlag() & (WayPoint::F_PORTAL | WayPoint::F_FIXED | WayPoint::F_TEMP)) != 0 || wp->IsBlocked() ||
               !InBox(wp->m_FreeBox, first->GetPosition());
    };
    // The second node itself is looked at too: when its own box no longer holds the start (or it
    // is a portal, fixed or blocked), nothing is dropped. Later nodes that repeat its waypoint are
    // passed over.
    while (r != End() && !(stops(r) && (r == q || r->m_WayPoint != q->m_WayPoint)))
        r = r->m_Next;
    if (r == q)
        return;
    // Picks the node that will follow the start. With S A B C, where the boxes of A and B hold S
    // but that of C does not, the walk stops at C and B is kept: S B C. If C stops it only by
    // being a portal, fixed or temporary, C is kept: S C. If nothing stops it, the last node is
    // kept.
    Node* keep = r;
    if (r == End())
        keep = Back();
    else if (r->m_WayPoint->IsBlocked() || !InBox(r->m_WayPoint->m_FreeBox, first->GetPosition()))
        keep = r->m_Prev;
    EraseRange(q, keep);
}

// Needs at least 2 waypoints. Trims first, then removes neighbours that share a place, and finally
// releases the temporary waypoints that fell out.
bool WayPointList::Optimize()
{
    VESK_ASSERT_TEXT(m_Count >= 2, "(m_WayPoints.size() >= 2)");
    TrimStart();
    if (m_Count > 1)
    {
        // TrimStart only works from the front, so the list is turned round to trim the finish and
        // then turned back.
        Reverse();
        TrimStart();
        Reverse();
    }
    // Noted before nodes are erased, because afterwards the list no longer tells which temporary
    // waypoints it held.
    std::vector<const WayPoint*> temporaries;
    for (const Node* n = Begin(); n != End(); n = n->m_Next)
        if (IsTempPoint(n->m_WayPoint))
            temporaries.push_back(n->m_WayPoint);
    const uint32_t before = m_Count;
    for (Node* run = Begin(); run != End(); run = run->m_Next)
    {
        const Vector3& p = run->m_WayPoint->GetPosition();
        Node* n = run->m_Next;
        while (n != End())
        {
            const Vector3 d = n->m_WayPoint->GetPosition() - p;
            // The limit is a squared distance, 0.01 * 0.01. It is measured from the first waypoint
            // of the run, which stays: with points at 0, 0.006 and 0.012 on one axis the second
            // goes (0.000036) and the third stays (0.000144).
            if (d.x * d.x + d.y * d.y + d.z * d.z >= 0.0001f)
                break;
            n = Erase(n);
        }
    }
    if (m_Count != before)
        for (const WayPoint* wp : temporaries)
            if (!Contains(wp))
                WayPoint::ReleaseTemporary(const_cast<WayPoint*>(wp));
    VESK_ASSERT_TEXT(m_Count >= 2, "(m_WayPoints.size() >= 2)");
    return true;
}

// ---- save state ------------------------------------------------------------------------------

namespace
{
constexpr uint16_t LIST_DATA_VERSION = 0x1000;
constexpr uint32_t TEMPORARY_MARK = 0xFFFFFFFFu;

IManager* ManagerOr(IManager* manager)
{
    return manager != nullptr ? manager : IManager::Get();
}

NetworkManager* NetworksOf(IManager* manager)
{
    return manager != nullptr ? manager->GetComponent<NetworkManager>() : nullptr;
}

// A coordinate cut toward zero; kept within the integer range first.
int32_t Truncated(float value)
{
    // Written as a negated test so that NaN, which fails every comparison, lands here too and
    // becomes 0. Converting a float outside the integer range is undefined, hence the limits;
    // 2147483520 is the largest float below 2^31.
    if (!(value > -2147483520.0f))
        return std::isnan(value) ? 0 : INT32_MIN;
    if (value > 2147483520.0f)
        return INT32_MAX;
    return int32_t(value);
}
} // namespace

bool WayPointList::Save(ISave* stream, IManager* manager) const
{
    utility::SerializerEx pass(ManagerOr(manager));
    if (stream == nullptr || !pass.Begin(nullptr, stream, LIST_DATA_VERSION, 0))
        return false;
    pass.CheckPoint('l');
    pass.Save(m_Count);
    for (const Node* n = Begin(); n != End() && !pass.HasError(); n = n->m_Next)
    {
        const WayPoint* wp = n->m_WayPoint;
        pass.Save(utility::WayPointItem{&wp});
    }
    pass.CheckPoint('w');
    return !pass.HasError();
}

// Replaces the content of the list. The old waypoints are released before the new ones are read,
// so a failed load does not bring them back.
bool WayPointList::Load(ILoad* stream, IManager* manager)
{
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(stream, LIST_DATA_VERSION, 0, ManagerOr(manager));
    pass.CheckPoint('l');
    uint32_t count = 0;
    pass.Load(count);
    // The list owns its temporaries: emptying it gives them back.
    ReleaseTemporaries();
    for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        const WayPoint* wp = nullptr;
        utility::WayPointItem item{&wp};
        pass.Load(item);
        if (pass.HasError())
            break;
        // A reference stored as absent reads without an error and yields null, so it has to be
        // refused here.
        if (wp == nullptr)
        {
            pass.SetError("Waypoint list holds no waypoint");
            break;
        }
        // An unchanged count means that no node was to be had. The list did not take the waypoint,
        // so a temporary one is released here or nobody would own it.
        const uint32_t before = m_Count;
        PushBack(wp);
        if (m_Count == before && wp->IsTemp())
            WayPoint::ReleaseTemporary(const_cast<WayPoint*>(wp));
    }
    // A path walks from one waypoint to another: a stored list of fewer than two is refused rather
    // than handed to a path that could not walk it.
    if (!pass.HasError() && m_Count < 2)
        pass.SetError("Waypoint list is too short");
    if (pass.HasError())
        ReleaseTemporaries();
    // This check point can fail after all waypoints were read well, so the error is tested once
    // more. Releasing an already emptied list again does nothing.
    pass.CheckPoint('w');
    if (pass.HasError())
    {
        ReleaseTemporaries();
        return false;
    }
    return true;
}

namespace utility
{

// A rough check value: the low 16 bits of the summed whole coordinates, with the flags from bit 15
// up. Position (10.9, 2.5, -3.2) gives 10 + 2 - 3 = 9, and flags of 2 add 0x10000, making 0x10009.
// Negative parts wrap in unsigned arithmetic. Changing this makes stored values differ and the
// load warn.
uint32_t WayPointSaveHash(const WayPoint& waypoint)
{
    const Vector3& p = waypoint.GetPosition();
    const uint32_t sum = uint32_t(Truncated(p.x)) + uint32_t(Truncated(p.y)) + uint32_t(Truncated(p.z));
    return (sum & 0xFFFFu) | (uint32_t(waypoint.GetFlag()) << 15);
}

// Writes a presence byte, and nothing more for null. A temporary waypoint follows as the mark and
// its position, a level one as hash, id and guid. ReadWayPointReference must read the same order.
bool WriteWayPointReference(ISave* s, char* e, const WayPoint* wp, IManager* manager, uint32_t)
{
    if (!s->WriteChar(wp != nullptr ? 1 : 0))
        return false;
    if (wp == nullptr)
        return true;
    if (wp->IsTemp())
        return s->WriteDword(TEMPORARY_MARK) && s->WriteVector3(wp->GetPosition());
    // A level waypoint must be the one its id names, or the load would find another.
    if (NetworkManager* networks = NetworksOf(manager);
        networks != nullptr && networks->GetFromUID_Safe(wp->GetUID()) != wp)
    {
        std::snprintf(e, SERIALIZER_ERROR_TEXT_SIZE, "Can't save waypoint id: 0x%X guid: 0x%X", wp->GetUID(),
                      wp->m_dwGUID);
        return false;
    }
    return s->WriteDword(WayPointSaveHash(*wp)) && s->WriteDword(wp->GetUID()) && s->WriteDword(wp->m_dwGUID);
}

// Sets the waypoint to null once the presence byte is read, and to a result only on success. A
// temporary waypoint is newly made on each read and is the caller's to put in a list or release.
bool ReadWayPointReference(ILoad* l, char* e, const WayPoint*& waypoint, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, e, present, ""))
        return false;
    waypoint = nullptr;
    if (!present)
        return true;
    uint32_t hash = 0;
    if (!l->ReadDword(hash))
        return false;
    // The mark stands where a level waypoint has its hash, so this first value decides what is
    // read next.
    if (hash == TEMPORARY_MARK)
    {
        float xyz[3] = {0.0f, 0.0f, 0.0f};
        if (!ReadFloatsInto(l, xyz, 3))
            return false;
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
        {
            SafeStrCopy(e, "Incorrect format", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        WayPoint* temporary = WayPoint::CreateTemporary(Vector3(xyz[0], xyz[1], xyz[2]));
        if (temporary == nullptr)
            return false;
        waypoint = temporary;
        return true;
    }
    uint32_t id = 0;
    uint32_t guid = 0;
    if (!l->ReadDword(id) || !l->ReadDword(guid))
        return false;
    NetworkManager* networks = NetworksOf(manager);
    const WayPoint* found = nullptr;
    // The guid is preferred; the id serves only when the guid is 0 or NO_ID. Without a network
    // manager nothing is found and the load fails below.
    if (networks != nullptr)
        found = guid != WayPoint::NO_ID && guid != 0 ? networks->FindWayPointByUid(guid)
                                                     : networks->GetFromUID_Safe(id);
    if (found == nullptr)
    {
        std::snprintf(e, 80, "Can't load waypoint id: 0x%X guid: 0x%X", id, guid);
        return false;
    }
    if (found->IsTemp())
    {
        SafeStrCopy(e, "Load waypoint strange error", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    const uint32_t own = WayPointSaveHash(*found);
    // A different hash means the position or flags are not those that were saved. That is only
    // logged, and the waypoint found by its identifier is still used.
    if (own != hash)
        LogPrintf("Load warning: Waypoint id: 0x%X guid: 0x%X... hash code is not correct 0x%X <> 0x%X", id,
                  guid, own, hash);
    waypoint = found;
    return true;
}

} // namespace utility

} // namespace Vesk::kavrel::ai
