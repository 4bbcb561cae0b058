// Saved waypoint lists and waypoint paths: what is written, that it comes back as it was, and
// that a record which does not name a whole list is refused without losing anything.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WayPointItem.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;

// Little-endian bytes of a hand-made record.
struct Bytes
{
    std::vector<uint8_t> b;
    // Returning *this lets a record be written as one chain in file order; the wider writers all
    // come down to this one.
    Bytes& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // The low byte goes first, whatever the host's byte order: 0x1000 is stored as 00 10.
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    // The float's bits are copied, not its value converted, so 1.0f becomes 0x3F800000 and is
    // stored as 00 00 80 3F.
    Bytes& F32(float v)
    {
        uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    // A list record's head: version 0x1000, mask 0, check point 'l', the count.
    Bytes& ListHead(uint32_t count) { return U16(0x1000).U16(0).U8('l').U32(count); }
    // A level waypoint takes 14 bytes: the mark 'w', a presence byte of 1, then check hash, id and
    // GUID at 4 bytes each. The offsets in the path tests count on this size.
    Bytes& FileRef(uint32_t hash, uint32_t id, uint32_t guid)
    {
        return U8('w').U8(1).U32(hash).U32(id).U32(guid);
    }
    // A temporary takes 18 bytes. The value 0xFFFFFFFF in the hash's place tells it from a level
    // waypoint, and a position follows instead of id and GUID.
    Bytes& TempRef(float x, float y, float z) { return U8('w').U8(1).U32(0xFFFFFFFFu).F32(x).F32(y).F32(z); }
};

// Fixture with one small network: four waypoints at the corners of a 40 by 40 square, loaded
// through the network manager from serialized bytes. Tests name a waypoint by its handle, 0 to 3
// in the order of the Add calls.
class WayPointSavesTest : public ::testing::Test
{
protected:
    Manager manager;
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    wc::Graph g;

    void SetUp() override
    {
        g.Add(0, {0, 0, 0});
        g.Add(0, {40, 0, 0});
        g.Add(0, {40, 0, 40}, 10.0f, 0, 0); // no GUID: found by its id
        g.Add(0, {0, 0, 40});
        const std::vector<uint8_t> body = wc::Body(g.Build());
        ASSERT_TRUE(nm.LoadFromBytes(body.data(), body.size()));
    }
    // Index() turns a handle into the place in the loaded array. The pointer goes into the
    // manager's own array, so a loaded list can be checked by address and not only by position.
    const WayPoint* W(int handle) { return &nm.GetWayPoints()[g.Index(handle)]; }
    // The caller gives the list back with WayPointList::Release, or passes it to
    // WayPointPath::Create and then releases only the path.
    WayPointList* List(std::vector<int> handles)
    {
        WayPointList* list = WayPointList::Allocate();
        for (int h : handles)
            list->PushBack(W(h));
        return list;
    }
    // A failed save is recorded as a test failure, but whatever was written is still returned, so
    // the caller's comparisons run too.
    std::vector<uint8_t> SaveList(const WayPointList& list)
    {
        test::MemorySave out;
        EXPECT_TRUE(list.Save(&out, &manager));
        return out.bytes;
    }
    std::vector<uint8_t> SavePath(WayPointPath& path)
    {
        test::MemorySave out;
        EXPECT_TRUE(path.Save(&out, &manager));
        return out.bytes;
    }
    // Nodes are walked from Begin() until End(), which is the list's head and carries no item of
    // its own.
    static std::vector<const WayPoint*> Items(const WayPointList& list)
    {
        std::vector<const WayPoint*> out;
        for (const WayPointListNode* n = list.Begin(); n != list.End(); n = n->m_Next)
            out.push_back(n->m_WayPoint);
        return out;
    }
};

TEST_F(WayPointSavesTest, AListComesBackWithItsWaypointsAndSavesToTheSameBytes)
{
    // The pool count is taken before the first temporary exists; the last check compares against
    // it.
    const uint32_t tempsBefore = WayPoint::GetTemporaryPoolUse();
    WayPointList* list = List({0, 1, 2, 3});
    // The temporary goes in front, so the loaded items are shifted by one: items[1] is W(0) and
    // items[4] is W(3).
    list->PushFront(WayPoint::CreateTemporary(Vector3(-5.5f, 1.0f, 2.25f)));
    const std::vector<uint8_t> first = SaveList(*list);
    // The layout: head, 'l', the count, four level references and a temporary one, 'w'.
    ASSERT_EQ(first.size(), 4u + 1 + 4 + 18 + 4 * 14 + 1);
    // The sum above is 84 bytes. Version and mask fill bytes 0 to 3, which puts the opening check
    // point at index 4 and the closing one at index 83.
    EXPECT_EQ(first[4], 'l');
    EXPECT_EQ(first.back(), 'w');

    WayPointList* loaded = WayPointList::Allocate();
    test::MemoryLoad in(first);
    ASSERT_TRUE(loaded->Load(&in, &manager));
    ASSERT_EQ(loaded->Count(), 5u);
    const std::vector<const WayPoint*> items = Items(*loaded);
    EXPECT_TRUE(items[0]->IsTemp());
    EXPECT_NE(items[0], list->Begin()->m_WayPoint) << "a temporary one is made anew";
    EXPECT_FLOAT_EQ(items[0]->GetPosition().x, -5.5f);
    EXPECT_FLOAT_EQ(items[0]->GetPosition().z, 2.25f);
    EXPECT_EQ(items[1], W(0));
    EXPECT_EQ(items[3], W(2)) << "found by id";
    EXPECT_EQ(items[4], W(3));
    // Comparing bytes also covers what the checks above leave out, such as the temporary's y.
    EXPECT_EQ(SaveList(*loaded), first);

    // Both lists hold a temporary of their own, so the pool is back at its old count only after
    // both releases.
    WayPointList::Release(list);
    WayPointList::Release(loaded);
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), tempsBefore);
}

TEST_F(WayPointSavesTest, TheCheckHashOfALevelWaypointIsItsRoundedCoordinatesAndFlags)
{
    WayPoint w;
    // The coordinates are cut toward zero: 40.9 gives 40, -2.5 gives -2 and 7.2 gives 7, in sum
    // 45. The flags 0x03 shifted by 15 are 98304, so the hash is 98349.
    w.m_Position = Vector3(40.9f, -2.5f, 7.2f);
    w.m_Flags = 0x03;
    EXPECT_EQ(utility::WayPointSaveHash(w), uint32_t((40 - 2 + 7) | (0x03 << 15)));
    w.m_Position = Vector3(-1e30f, 0.0f, 0.0f); // far outside the integers: no overflow
    w.m_Flags = 0;
    // 0xFFFFFFFF in the hash's place marks a temporary reference, so a level waypoint that hashed
    // to it would be read back as the wrong kind.
    EXPECT_NE(utility::WayPointSaveHash(w), 0xFFFFFFFFu);
}

// Records a list must refuse: each leaves the list empty, whatever it held, and gives back the
// temporaries it made.
TEST_F(WayPointSavesTest, ABrokenListRecordLeavesTheListEmpty)
{
    // Hash, id and GUID come from the loaded waypoints, so a case fails for the one thing its name
    // tells and not for a stale constant.
    const uint32_t h0 = utility::WayPointSaveHash(*W(0));
    const uint32_t h1 = utility::WayPointSaveHash(*W(1));
    const uint32_t id0 = W(0)->GetUID();
    const uint32_t id1 = W(1)->GetUID();
    const uint32_t g0 = W(0)->m_dwGUID;
    const uint32_t g1 = W(1)->m_dwGUID;
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool loads;
        bool hashWarning = false; // the check hash differs: a log line, and the list loads
    };
    // A GUID of 0 or -1 leaves the id to find the waypoint, but a GUID that finds nothing is not
    // rescued by the id: the unknown GUID case carries the right id1 and must still fail. Fewer
    // than two waypoints are refused as well. The huge count comes with two whole temporaries, so
    // the load has to stop where the bytes end and give both back.
    const Case cases[] = {
        {"two level waypoints", Bytes().ListHead(2).FileRef(h0, id0, g0).FileRef(h1, id1, g1).U8('w'), true},
        {"a wrong hash only warns", Bytes().ListHead(2).FileRef(h0 ^ 1, id0, g0).FileRef(h1, id1, g1).U8('w'),
         true, true},
        {"a GUID of -1: by id",
         Bytes().ListHead(2).FileRef(h0, id0, 0xFFFFFFFFu).FileRef(h1, id1, g1).U8('w'), true},
        {"no waypoints", Bytes().ListHead(0).U8('w'), false},
        {"one waypoint", Bytes().ListHead(1).FileRef(h0, id0, g0).U8('w'), false},
        {"one temporary", Bytes().ListHead(1).TempRef(1, 2, 3).U8('w'), false},
        {"an unknown GUID", Bytes().ListHead(2).FileRef(h0, id0, g0).FileRef(h1, id1, 77777).U8('w'), false},
        {"an id past the network", Bytes().ListHead(2).FileRef(h0, id0, g0).FileRef(h1, 99, 0).U8('w'),
         false},
        {"an id in an empty network",
         Bytes().ListHead(2).FileRef(h0, id0, g0).FileRef(h1, 0x05000000u, 0).U8('w'), false},
        {"a missing waypoint",
         Bytes().ListHead(3).FileRef(h0, id0, g0).U8('w').U8(0).FileRef(h1, id1, g1).U8('w'), false},
        {"a presence byte of 2", Bytes().ListHead(2).FileRef(h0, id0, g0).U8('w').U8(2).U8('w'), false},
        {"another item mark",
         Bytes().ListHead(2).FileRef(h0, id0, g0).U8('o').U8(1).U32(h1).U32(id1).U32(g1).U8('w'), false},
        {"a temporary at NaN",
         Bytes().ListHead(2).TempRef(1, 2, 3).U8('w').U8(1).U32(0xFFFFFFFFu).F32(NAN).F32(0).F32(0).U8('w'),
         false},
        {"a wrong opening check point",
         Bytes().U16(0x1000).U16(0).U8('x').U32(2).FileRef(h0, id0, g0).U8('w'), false},
        {"a wrong closing check point", Bytes().ListHead(2).FileRef(h0, id0, g0).FileRef(h1, id1, g1).U8('x'),
         false},
        {"a count past the bytes", Bytes().ListHead(0xFFFFFFFFu).TempRef(1, 2, 3).TempRef(4, 5, 6), false},
        {"a newer version",
         Bytes().U16(0x1001).U16(0).U8('l').U32(2).FileRef(h0, id0, g0).FileRef(h1, id1, g1).U8('w'), false},
    };
    const uint32_t tempsBefore = WayPoint::GetTemporaryPoolUse();
    for (const Case& c : cases)
    {
        // The list starts with W(3), W(2) and a temporary, none of which the records name, so
        // anything left over from before the load would show.
        WayPointList* list = List({3, 2});
        list->PushBack(WayPoint::CreateTemporary(Vector3(9, 9, 9)));
        test::MemoryLoad in(c.bytes.b);
        // A fresh log for each case, set up before Load, keeps one case's warning from counting
        // for the next.
        Vesk::test::LogLines log;
        EXPECT_EQ(list->Load(&in, &manager), c.loads) << c.name;
        EXPECT_EQ(log.Contains("hash code is not correct"), c.hashWarning) << c.name;
        if (c.loads)
        {
            // Exactly these two in this order: a load replaces the old items and does not append
            // to them.
            EXPECT_EQ(Items(*list), (std::vector<const WayPoint*>{W(0), W(1)})) << c.name;
            test::MemorySave again;
            EXPECT_TRUE(list->Save(&again, &manager));
        }
        else
            EXPECT_EQ(list->Count(), 0u) << c.name;
        WayPointList::Release(list);
        // The count must hold on both outcomes: it covers the temporary the list held before as
        // well as those made while reading the record.
        EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), tempsBefore) << c.name;
    }
}

TEST_F(WayPointSavesTest, AListOfForeignWaypointsIsNotSaved)
{
    // A waypoint its id does not name (one of another level) would load as another.
    WayPoint stray;
    // The stray carries W(1)'s id but is another object, so the save has to look the id up and
    // compare addresses to notice it.
    stray.m_dwUID = W(1)->GetUID();
    WayPointList* list = List({0});
    list->PushBack(&stray);
    test::MemorySave out;
    EXPECT_FALSE(list->Save(&out, &manager));
    // The stray lives on the stack and belongs to no pool; emptying the list first leaves Release
    // no pointer to it.
    list->Clear();
    WayPointList::Release(list);
}

class WayPointPathSavesTest : public WayPointSavesTest
{
protected:
    // Walks a new path by feeding it positions: each step updates the path and then moves three
    // times its direction. With a direction of length 1, 25 steps cover 75 of the open route's 120
    // units, which stops between waypoints. The caller releases the path.
    WayPointPath* Walked(bool looped, int steps)
    {
        WayPointPath* path = WayPointPath::Create(List({0, 1, 2, 3}), looped);
        Vector3 at(0, 0, 0);
        for (int i = 0; i < steps && !path->IsComplete(); ++i)
        {
            path->Update(at, Vector3(1, 0, 0));
            at = at + path->m_vDirection * 3.0f;
        }
        return path;
    }
};

TEST_F(WayPointPathSavesTest, APathComesBackWhereItWasAndSavesToTheSameBytes)
{
    for (const bool looped : {false, true})
    {
        WayPointPath* path = Walked(looped, 25);
        // A path that has run out has no waypoint to compare, so the walk must have stopped before
        // the end.
        ASSERT_NE(path->GetWayPoint(), nullptr);
        const std::vector<uint8_t> first = SavePath(*path);
        EXPECT_EQ(first.back(), '~');

        // The record holds node indices and no list, so the receiving path needs a list with the
        // same nodes of its own. It stands at its start here, and the load has to move it.
        WayPointPath* other = WayPointPath::Create(List({0, 1, 2, 3}), looped);
        test::MemoryLoad in(first);
        ASSERT_TRUE(other->Load(&in, &manager)) << looped;
        EXPECT_EQ(SavePath(*other), first) << looped;
        EXPECT_EQ(other->m_WayPoint, path->m_WayPoint);
        EXPECT_FLOAT_EQ(other->GetLocation().GetLocalTime(), path->GetLocation().GetLocalTime());
        EXPECT_EQ(other->GetLocation().current->m_WayPoint, path->GetLocation().current->m_WayPoint);
        EXPECT_EQ(other->GetWayPoint(), path->GetWayPoint());
        // Both walk on alike from there.
        const Vector3 at = path->m_vPosition;
        // One more update from the same position shows that the loaded state also steers alike,
        // not just that it is written alike.
        path->Update(at, Vector3(1, 0, 0));
        other->Update(at, Vector3(1, 0, 0));
        EXPECT_FLOAT_EQ(other->m_vTarget.x, path->m_vTarget.x);
        EXPECT_FLOAT_EQ(other->m_vTarget.z, path->m_vTarget.z);
        IPath::Release(path);
        IPath::Release(other);
    }
}

TEST_F(WayPointPathSavesTest, AFreshTwoWaypointPathComesBackAtItsStart)
{
    // At the start the node before the current one is the list's head (index 2 here).
    WayPointPath* path = WayPointPath::Create(List({0, 1}), false);
    const std::vector<uint8_t> first = SavePath(*path);
    // This list runs the other way round. The indices are looked up in the receiver's own list, so
    // the checks below compare with its End() and Begin() and not with the first path's nodes.
    WayPointPath* other = WayPointPath::Create(List({1, 0}), false);
    test::MemoryLoad in(first);
    ASSERT_TRUE(other->Load(&in, &manager));
    EXPECT_EQ(other->GetLocation().previous, other->GetWayPointList()->End());
    EXPECT_EQ(other->GetLocation().current, other->GetWayPointList()->Begin());
    EXPECT_EQ(SavePath(*other), first);
    IPath::Release(path);
    IPath::Release(other);
}

// Records a path must refuse; the path keeps its own state (it saves as before).
TEST_F(WayPointPathSavesTest, ABrokenPathRecordLeavesThePathAsItWas)
{
    // The source walked 25 steps and the paths under test only 5, so a field taken over from a
    // refused record would change the saved bytes.
    WayPointPath* source = Walked(false, 25);
    const std::vector<uint8_t> good = SavePath(*source);
    IPath::Release(source);
    // Offsets in the record: header 4, the path block (header 4, 1 + 4 + 36 + 4 + 24 + 1 bytes,
    // check sum 4), the waypoint reference 14, the location block (header 4, three indices, the
    // time, two flags), '~'.
    const size_t pathBlock = 4;
    const size_t reference = pathBlock + 4 + 70 + 4;
    const size_t location = reference + 14;
    // With the sizes above, reference is 82, location is 96 and the whole record 119 bytes. If the
    // layout changed, the patches would hit other fields, so the test stops here.
    ASSERT_EQ(good.size(), location + 4 + 12 + 4 + 2 + 1);
    // Overwrites bytes in a copy and keeps the length; the patch has to end within the record.
    auto patched = [&good](size_t at, std::vector<uint8_t> with)
    {
        std::vector<uint8_t> b = good;
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        return b;
    };
    // A temporary waypoint: the record with its reference swapped for one by position.
    std::vector<uint8_t> temporary(good.begin(), good.begin() + long(reference));
    const Bytes ref = Bytes().TempRef(1, 2, 3);
    // The reference by position is 4 bytes longer than the one it replaces, so the record is put
    // together anew instead of patched.
    temporary.insert(temporary.end(), ref.b.begin(), ref.b.end());
    temporary.insert(temporary.end(), good.begin() + long(location), good.end());
    const uint32_t tempsBefore = WayPoint::GetTemporaryPoolUse();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The patches lie behind the path block, so its check sum still holds and the changed field
    // itself must be refused. Offset 10 in the reference is the GUID, here 12345. The location's
    // indices are next, current and previous; with four nodes, 4 is the head and 5 is past it. The
    // time bytes 00 00 00 40 are 2.0f, and 00 00 C0 7F is a NaN. Offset 17 after the block's
    // header is the second flag.
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"an unknown waypoint", patched(reference + 10, {0x39, 0x30, 0, 0})},
        {"a temporary waypoint", temporary},
        {"a current node past the list", patched(location + 4 + 4, {4, 0, 0, 0})},
        {"a next node on the head", patched(location + 4, {4, 0, 0, 0})},
        {"a previous node past the head", patched(location + 4 + 8, {5, 0, 0, 0})},
        {"a time above 1", patched(location + 4 + 12, {0, 0, 0x00, 0x40})},
        {"a NaN time", patched(location + 4 + 12, {0, 0, 0xC0, 0x7F})},
        {"a looped location on a plain path", patched(location + 4 + 17, {1})},
        {"a wrong closing check point", patched(good.size() - 1, {'x'})},
    };

    for (const Case& c : cases)
    {
        WayPointPath* path = Walked(false, 5);
        const std::vector<uint8_t> before = SavePath(*path);
        test::MemoryLoad in(c.bytes);
        EXPECT_FALSE(path->Load(&in, &manager)) << c.name;
        // Equal bytes before and after mean that the refused load changed nothing that is saved.
        EXPECT_EQ(SavePath(*path), before) << c.name;
        IPath::Release(path);
        EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), tempsBefore) << c.name;
    }
}

// A list and a path record as seeds of the navigation's fuzz target (selectors 3 and 4).
TEST_F(WayPointPathSavesTest, TheRecordsAreFuzzSeeds)
{
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_nav";
    std::error_code ec;
    // The overload with an error code does not throw; a directory that could not be made shows up
    // as a failed stream in write.
    std::filesystem::create_directories(seeds, ec);
    auto write = [&seeds](const char* name, uint8_t selector, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(seeds / name, std::ios::binary);
        // A seed is the selector byte followed by the plain record. Binary mode keeps bytes such
        // as 0x0A from being translated.
        out.put(char(selector));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.good()) << name;
    };
    WayPointList* list = List({0, 1, 2, 3});
    // With the temporary added, the list seed holds both kinds of reference.
    list->PushBack(WayPoint::CreateTemporary(Vector3(3, 0, 3)));
    write("waypoint_list", 3, SaveList(*list));
    WayPointList::Release(list);
    WayPointPath* path = Walked(true, 25);
    write("waypoint_path", 4, SavePath(*path));
    IPath::Release(path);
}

} // namespace
} // namespace Vesk::kavrel::ai
