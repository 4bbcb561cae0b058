// The path manager on writer-made levels: static paths, the request queue, the registry and its
// save, the search within and across networks, and the detours round obstacles and characters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_Object.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/tests/AI_BoxWorld.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/BaseEntity.h"
#include "Core/Rand.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using test::MemoryLoad;
using test::MemorySave;

using PathChunk = pathchunk::Chunk;

// Leaves a seed of the navigation fuzz target behind its reader's byte.
void Seed(uint8_t reader, const std::vector<uint8_t>& bytes)
{
#ifdef VESK_FUZZ_SEED_DIR
    test::WriteFuzzSeed("ai_nav", {reader}, bytes);
#else
    (void)reader;
    (void)bytes;
#endif
}

// An AI object that keeps what it was told.
class Receiver : public Object
{
public:
    // The address of the static m_Body goes to the base class, so the receivers in this file share
    // a single body entity. The default type is the script type; tests that need a character pass
    // OBJECT_TYPE_NPC instead.
    explicit Receiver(Manager* manager, uint32_t type = OBJECT_TYPE_SCRIPT) : Object(type, &m_Body, manager)
    {
    }
    ~Receiver() override
    {
        // Gives back one reference for each pointer in kept, matching the AddRef in OnPathResult.
        // Receivers are locals of a test body and the manager belongs to the fixture, so the
        // manager is still alive when this runs.
        for (IPath* p : kept)
            IPath::Release(p);
    }
    void OnPathResult(IPath* path, uint32_t request) override
    {
        // Records whether a path came, not the pointer itself. The entry can therefore still be
        // compared after the path manager has destroyed the path.
        told.push_back({request, path != nullptr});
        if (path != nullptr && keep)
        {
            // The reference has to be taken inside the callback. A path that nobody holds is
            // destroyed by the next CollectUnusedPaths, and the pointer in kept would then dangle.
            path->AddRef();
            kept.push_back(path);
        }
    }
    // Sets position and box together so that they can't disagree. The position is the middle of
    // the box's floor, not its centre: with the defaults, a character at (50 0 0) fills x 46.85 to
    // 53.15 and y 0 to 18. The tests call this before InsertNpc, so the space is given an object
    // that already stands in its place.
    void Place(const Vector3& at, float radius = 3.15f, float height = 18.0f)
    {
        m_Position = at;
        m_Box = Box3{Vector3(at.x - radius, at.y, at.z - radius),
                     Vector3(at.x + radius, at.y + height, at.z + radius)};
    }
    struct Told
    {
        uint32_t id;
        bool found;
        // Lets EXPECT_EQ compare whole vectors of answers, which checks their number, order and
        // outcome in one statement.
        bool operator==(const Told& o) const { return id == o.id && found == o.found; }
    };
    std::vector<Told> told;
    std::vector<IPath*> kept;
    bool keep = false;

private:
    static BaseEntity m_Body;
};
BaseEntity Receiver::m_Body;

class PathManagerTest : public ::testing::Test
{
protected:
    // Must stay the first member. Members are initialised in the order they are declared, and the
    // references below are taken from this manager's components.
    Manager manager;
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    PathManager& pm = *manager.GetComponent<PathManager>();
    NavigateService& nav = *manager.GetComponent<NavigateService>();
    Space& space = *manager.GetComponent<Space>();
    DynamicObstacleManager& obstacles = *manager.GetComponent<DynamicObstacleManager>();
    wc::Graph g;

    // Turns the graph g into a level and loads it. Nodes and links have to be in g before this
    // call, and W, At and Names can be used only afterwards because they read the loaded waypoint
    // array.
    void Load()
    {
        MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(manager.LoadWayPoints(&body, nullptr));
    }
    // A handle is what g.Add returned. It goes through g.Index because the place of a waypoint in
    // the loaded array is the writer's business, not the test's.
    const WayPoint* W(int handle) { return &nm.GetWayPoints()[g.Index(handle)]; }
    // The handles of a list's waypoints ("0 1 2"); a temporary one by its position ("(20 0 10)").
    std::string Names(const WayPointList* list)
    {
        if (list == nullptr)
            return "none";
        std::string out;
        for (const WayPointListNode* n = list->Begin(); n != list->End(); n = n->m_Next)
        {
            std::string name;
            if (n->m_WayPoint->IsTemp())
            {
                const Vector3& p = n->m_WayPoint->GetPosition();
                char text[64];
                // Rounding to tenths keeps float noise out of the expected strings: 27.49999
                // becomes 27.5, and %g then prints no trailing zeros, so 20.00001 reads "20".
                std::snprintf(text, sizeof(text), "(%g %g %g)", std::round(p.x * 10) / 10,
                              std::round(p.y * 10) / 10, std::round(p.z * 10) / 10);
                name = text;
            }
            // Compares pointers, so a temporary waypoint that lies exactly on a graph waypoint
            // keeps its name in brackets. That is how a test can tell "(0 0 0)" from "0": the
            // first is a free-standing end, the second a step through the graph.
            for (int h = 0; h < int(g.nodes.size()); ++h)
                if (n->m_WayPoint == W(h))
                    name = std::to_string(h);
            out += (out.empty() ? "" : " ") + name;
        }
        return out;
    }
    std::string FindPath(const Vector3& a, const Vector3& b, const PathConstraints* c = nullptr)
    {
        IPath* path = pm.FindPath(a, b, 0, c);
        // The names are copied into a string before the release, since the list belongs to the
        // path and may go with it. The release also matters to the tests that expect the temporary
        // waypoint pool to be empty afterwards.
        const std::string names = path != nullptr ? Names(path->GetWayPointList()) : "none";
        IPath::Release(path);
        return names;
    }
    Vector3 At(int handle) { return W(handle)->GetPosition(); }
};

// ---------------------------------------------------------------- static paths

TEST_F(PathManagerTest, StaticPathChunksThatDoNotHoldTogetherAreRefusedWholeAndLeaveTheTablesAsTheyWere)
{
    PathChunk good;
    good.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
    // A record is name, first point, count and closed flag. "walk" uses points 1 and 2 of a table
    // of 3, so its range 1 + 2 = 3 ends exactly at the table's end, the last position that is
    // still accepted.
    good.paths = {{"patrol", 0, 3, 1}, {"walk", 1, 2, 0}};
    const std::vector<uint8_t> goodBody = good.Body();
    Seed(5, goodBody);
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(goodBody.data(), goodBody.size()));
    ASSERT_EQ(pm.GetNumStaticPaths(), 2u);

    struct Case
    {
        const char* what;
        PathChunk::Record record;
        size_t cut; // bytes taken off the end
    };
    // Two of these are about the range check. {2, 2} ends at 4 in a table of 3. {0xFFFFFFFF, 2}
    // would add up to 1 in 32 bits and look valid, so the check must hold without that sum
    // wrapping round. The last record is sound by itself, and it is the missing 3 bytes that make
    // it fail.
    const Case cases[] = {
        {"one point", {"short", 0, 1, 0}, 0},
        {"no point", {"empty", 2, 0, 0}, 0},
        {"past the table", {"far", 2, 2, 0}, 0},
        {"first index past the table", {"far", 0xFFFFFFFFu, 2, 0}, 0},
        {"no end to the name", {"unterminated", 0, 2, 0, false}, 0},
        {"the chunk ends inside the record", {"ok", 0, 2, 0}, 3},
    };
    Vesk::test::LogLines log;
    for (const Case& c : cases)
    {
        // The faulty record is appended behind the two sound ones, so the refusal has to cover
        // records that were already good, and "patrol" must still be found from the earlier load.
        PathChunk bad = good;
        bad.paths.push_back(c.record);
        std::vector<uint8_t> body = bad.Body();
        body.resize(body.size() - c.cut);
        EXPECT_FALSE(pm.LoadStaticPathsFromBytes(body.data(), body.size())) << c.what;
        EXPECT_EQ(pm.GetNumStaticPaths(), 2u) << c.what;
        EXPECT_NE(pm.FindStaticPath("patrol"), nullptr) << c.what;
    }
    EXPECT_TRUE(log.Contains("WARNING: Path chunk refused: a path has fewer than 2 points"));
    EXPECT_TRUE(log.Contains("WARNING: Path chunk refused: a path name has no end"));
    // Counts larger than the bytes there are refused before anything is sized by them.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_FALSE(pm.LoadStaticPathsFromBytes(huge, sizeof(huge)));
    // A chunk with no points and no paths is valid, unlike the refused ones. It replaces the
    // tables with empty ones, which is why "patrol" can no longer be created.
    const std::vector<uint8_t> empty = PathChunk{}.Body();
    EXPECT_TRUE(pm.LoadStaticPathsFromBytes(empty.data(), empty.size()));
    EXPECT_EQ(pm.GetNumStaticPaths(), 0u);
    EXPECT_EQ(pm.CreateStaticPath("patrol"), nullptr);
}

TEST_F(PathManagerTest, StaticPathsAreFoundByExactNameAndWalkTheirPoints)
{
    PathChunk chunk;
    chunk.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    // The names differ in one respect at a time: upper and lower case, a duplicate with another
    // first point (1 and then 0), exactly 16 characters, and 17 characters.
    chunk.paths = {{"Patrol", 0, 4, 7},
                   {"patrol", 1, 2, 0},
                   {"patrol", 0, 2, 0},
                   {"exactly16chars__", 0, 2, 0},
                   {"seventeen_chars__", 0, 2, 0}};
    const std::vector<uint8_t> body = chunk.Body();
    Vesk::test::LogLines log;
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    EXPECT_TRUE(log.Contains("WARNING: Path name 'seventeen_chars__' is longer than 16 characters"));
    ASSERT_NE(pm.FindStaticPath("Patrol"), nullptr);
    EXPECT_EQ(pm.FindStaticPath("Patrol")->closed, 1u) << "any other value than 0 is closed";
    EXPECT_EQ(pm.FindStaticPath("patrol")->first, 1u) << "the first of two equal names";
    EXPECT_NE(pm.FindStaticPath("exactly16chars__"), nullptr);
    // The 17 character name is cut to its first 16 and loaded with a warning rather than refused,
    // so a lookup has to use the cut form.
    EXPECT_NE(pm.FindStaticPath("seventeen_chars_"), nullptr);
    EXPECT_EQ(pm.FindStaticPath("PATROL"), nullptr);

    IPath* patrol = pm.CreateStaticPath("Patrol");
    ASSERT_NE(patrol, nullptr);
    EXPECT_TRUE(patrol->IsLooped());
    std::vector<Vector3> seen;
    patrol->ForEachWayPoint([&](const Vector3& p) { seen.push_back(p); });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].x, 10.0f);
    EXPECT_EQ(seen[2].z, 10.0f);
    EXPECT_EQ(pm.GetPathIndex(patrol), 0);
    // Nobody took a reference: the next sweep destroys it, a later one removes its entry.
    pm.CollectUnusedPaths();
    EXPECT_EQ(pm.GetPath(0), nullptr);
    // The first sweep empties the entry but leaves it in place, so the count stays 1 while
    // GetPath(0) is already null. Code that walks the registry must expect null entries.
    EXPECT_EQ(pm.GetPathCount(), 1u);
    pm.CollectUnusedPaths();
    EXPECT_EQ(pm.GetPathCount(), 0u);
    EXPECT_EQ(pm.GetPath(5), nullptr);
}

// Points far enough apart that a corner's sums overflow a float: the walk still stays on its
// segments (the sampling ended the program here once).
TEST_F(PathManagerTest, StaticPathsWithPointsTooFarApartForAFloatAreStillWalked)
{
    PathChunk chunk;
    // The square of 5.2e20 is about 2.7e41, beyond the largest float of about 3.4e38, so a length
    // computed in float becomes infinite. The coordinates themselves are finite and pass the load.
    chunk.points = {{0, 0, 0}, {-1.2e17f, 10, -5.2e20f}, {-5.2e20f, 0, 10}};
    chunk.paths = {{"patrol", 0, 3, 1}, {"walk", 1, 2, 0}};
    const std::vector<uint8_t> body = chunk.Body();
    Seed(5, body);
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    for (const char* name : {"patrol", "walk"})
    {
        IPath* path = pm.CreateStaticPath(name);
        ASSERT_NE(path, nullptr) << name;
        Vector3 points[8];
        EXPECT_GT(path->Sample(points, 8), 0) << name;
        // The bound of 20 keeps the test finite whether or not the path completes: the position
        // passed stays at the origin, so nothing here promises that the end is reached.
        for (int i = 0; i < 20 && !path->IsComplete(); ++i)
            path->Update(Vector3(0, 0, 0), Vector3(1, 0, 0));
    }
}

// A walk samples its curve about every 2.5 units: each step advances the corner's time by 5 over
// the corner's two legs (here 20 and 20, far from the origin so that a sum taken wrong shows).
TEST_F(PathManagerTest, AWalkSamplesItsCurveAboutEveryTwoAndAHalfUnits)
{
    PathChunk chunk;
    chunk.points = {{100, 0, 0}, {120, 0, 0}, {140, 0, 0}};
    chunk.paths = {{"line", 0, 3, 0}};
    const std::vector<uint8_t> body = chunk.Body();
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    IPath* path = pm.CreateStaticPath("line");
    ASSERT_NE(path, nullptr);
    // At a spacing of 2.5 the 40 units of the line take about 17 points, so 64 places are ample
    // and the array does not cut the walk short.
    Vector3 points[64];
    const int32_t n = path->Sample(points, 64);
    // More than two points are needed for a meaningful average, and the check also keeps the
    // division by n - 1 below away from zero.
    ASSERT_GT(n, 2);
    float walked = 0.0f;
    for (int32_t i = 1; i < n; ++i)
        walked += (points[i] - points[i - 1]).GetLength();
    const float spacing = walked / float(n - 1);
    EXPECT_GT(spacing, 2.0f) << n;
    EXPECT_LT(spacing, 3.0f) << n;
}

TEST_F(PathManagerTest, StaticPathsLayCorridorsThatProveAWayFree)
{
    const Vector3 points[3] = {{0, 0, 0}, {40, 0, 0}, {40, 0, 40}};
    // An open path of three points has two segments, along x from (0 0 0) to (40 0 0) and along z
    // from there to (40 0 40). The first way tested lies on the first segment; the second cuts
    // across the corner, where no corridor runs.
    nav.AddPathCorridors(points, 3, false);
    EXPECT_TRUE(nav.IsSimpleWay({5, 0, 0}, {35, 0, 0}, NavigateService::USE_PATH_CORRIDORS, nullptr));
    EXPECT_FALSE(nav.IsSimpleWay({0, 0, 5}, {40, 0, 35}, NavigateService::USE_PATH_CORRIDORS, nullptr))
        << "closing segment is not there for an open path";
    // Closed, the same points gain the segment from (40 0 40) back to (0 0 0). The way from (2 0
    // 2) to (38 0 38) lies exactly on that diagonal.
    nav.AddPathCorridors(points, 3, true);
    EXPECT_TRUE(nav.IsSimpleWay({2, 0, 2}, {38, 0, 38}, NavigateService::USE_PATH_CORRIDORS, nullptr));
    // Repeated points lay nothing (they have no direction).
    const Vector3 same[2] = {{7, 0, 7}, {7, 0, 7}};
    // No expectation follows. The test is that the call comes back from segments of length zero,
    // closing segment included.
    nav.AddPathCorridors(same, 2, true);
}

// ---------------------------------------------------------------- the queue

TEST_F(PathManagerTest, RequestsAreServedTwoPerStepTheLastQueuedTakingTheFreedPlace)
{
    Receiver a(&manager), b(&manager), c(&manager);
    // No waypoints are loaded in this test, so the searches find nothing and the answers are all
    // false. What is checked is who is answered in which step.
    pm.RequestPath(1, &a, {0, 0, 0}, {50, 0, 0}, 0, false, nullptr);
    pm.RequestPath(2, &b, {0, 0, 0}, {50, 0, 0}, 0, false, nullptr);
    pm.RequestPath(3, &c, {0, 0, 0}, {50, 0, 0}, 0, false, nullptr);
    Vector3 finish;
    EXPECT_TRUE(pm.GetPendingTarget(&b, finish));
    EXPECT_EQ(finish.x, 50.0f);
    pm.UpdateAsync();
    // A is served, C moves to the front and is served; B waits for the next step.
    EXPECT_EQ(a.told, (std::vector<Receiver::Told>{{1, false}}));
    EXPECT_EQ(c.told, (std::vector<Receiver::Told>{{3, false}}));
    EXPECT_TRUE(b.told.empty());
    EXPECT_EQ(pm.GetQueuedCount(), 1u);
    pm.UpdateAsync();
    EXPECT_EQ(b.told, (std::vector<Receiver::Told>{{2, false}}));
    // The pending target is read from the queue, so once the request has been served there is none
    // to report.
    EXPECT_FALSE(pm.GetPendingTarget(&b, finish));
}

TEST_F(PathManagerTest, CancelPreviousAnswersTheReceiversEarlierRequestsWithNothing)
{
    Receiver a(&manager), b(&manager);
    pm.RequestPath(1, &a, {0, 0, 0}, {1, 0, 0}, 0, false, nullptr);
    pm.RequestPath(5, &b, {0, 0, 0}, {1, 0, 0}, 0, false, nullptr);
    pm.RequestPath(2, &a, {0, 0, 0}, {2, 0, 0}, 0, false, nullptr);
    // The flag before the last argument cancels. The queue holds 1 (a), 5 (b) and 2 (a) at this
    // point; a's two requests are answered with no path inside this call, before any UpdateAsync,
    // and the new request 3 is queued. That leaves 5 and 3.
    pm.RequestPath(3, &a, {0, 0, 0}, {3, 0, 0}, 0, true, nullptr);
    // The later of the two cancelled requests is answered first. A receiver must not count on
    // hearing of its cancelled requests in the order it made them.
    EXPECT_EQ(a.told, (std::vector<Receiver::Told>{{2, false}, {1, false}}));
    EXPECT_TRUE(b.told.empty());
    EXPECT_EQ(pm.GetQueuedCount(), 2u);
    Vector3 finish;
    ASSERT_TRUE(pm.GetPendingTarget(&a, finish));
    EXPECT_EQ(finish.x, 3.0f);
    // A receiver that goes away loses its requests unanswered.
    pm.OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &a), {});
    pm.UpdateAsync();
    // The size is still 2 from the cancelling above, so request 3 was dropped without a callback,
    // while b's request stayed in the queue and was served.
    EXPECT_EQ(a.told.size(), 2u);
    EXPECT_EQ(b.told, (std::vector<Receiver::Told>{{5, false}}));
}

TEST_F(PathManagerTest, AFoundPathLivesWhileItsReceiverHoldsIt)
{
    // One waypoint with a free box of 60 holds both ends of both requests, so both are found, and
    // the budget of two per step lets a single UpdateAsync answer them.
    g.Add(0, {0, 0, 0}, 60.0f);
    Load();
    Receiver keeper(&manager), dropper(&manager);
    keeper.keep = true;
    pm.RequestPath(1, &keeper, {0, 0, 0}, {30, 0, 0}, 0, false, nullptr);
    pm.RequestPath(2, &dropper, {0, 0, 0}, {30, 0, 5}, 0, false, nullptr);
    pm.UpdateAsync();
    ASSERT_EQ(keeper.told, (std::vector<Receiver::Told>{{1, true}}));
    ASSERT_EQ(dropper.told, (std::vector<Receiver::Told>{{2, true}}));
    ASSERT_EQ(pm.GetPathCount(), 2u);
    pm.CollectUnusedPaths();
    EXPECT_EQ(pm.GetPath(0), keeper.kept[0]);
    EXPECT_EQ(pm.GetPath(1), nullptr) << "nobody holds the second path";
}

// ---------------------------------------------------------------- save

TEST_F(PathManagerTest, SaveLoadSaveGivesTheSameBytesAndKeepsEmptyEntries)
{
    g.Add(0, {0, 0, 0}, 60.0f);
    Load();
    PathChunk chunk;
    chunk.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
    chunk.paths = {{"patrol", 0, 3, 1}};
    const std::vector<uint8_t> body = chunk.Body();
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    IPath* held = pm.CreateStaticPath("patrol");
    held->AddRef();
    // This path gets no reference, so the sweep below destroys it, and the pointer must not be
    // used after that. The path behind it is held, which puts the empty entry in the middle: a
    // save that skipped it would move the third path from index 2 to index 1.
    IPath* gone = pm.FindPath({0, 0, 0}, {20, 0, 0}, 0, nullptr);
    pm.AddPath(gone);
    IPath* third = pm.FindPath({0, 0, 0}, {20, 0, 9}, 0, nullptr);
    pm.AddPath(third);
    third->AddRef();
    pm.CollectUnusedPaths(); // the second entry is emptied
    ASSERT_EQ(pm.GetPathCount(), 3u);
    ASSERT_EQ(pm.GetPath(1), nullptr);
    pm.RequestPath(7, nullptr, {1, 0, 1}, {2, 0, 2}, 0, false, nullptr);
    // This request carries a waypoint pointer in its constraints. A pointer means nothing in a
    // file, so the save has to write it in a form that the load can turn back into a waypoint of
    // the same level.
    PathConstraints c;
    c.nearest.Target = W(0);
    c.nearest.flags = NearestWayPointConstraints::F_USE_TARGET;
    pm.RequestPath(8, nullptr, {1, 0, 1}, {3, 0, 3}, PathManager::F_USE_NAVIGATE_CONSTRAINTS, false, &c);

    MemorySave first;
    ASSERT_TRUE(pm.Save(&first));
    Seed(6, first.bytes);

    // A second path manager of the same level (one AI manager lives at a time).
    PathManager restored(&manager);
    MemoryLoad in(first.bytes);
    ASSERT_TRUE(restored.Load(&in));
    EXPECT_EQ(restored.GetPathCount(), 3u);
    EXPECT_EQ(restored.GetPath(1), nullptr) << "an empty entry keeps its index";
    ASSERT_NE(restored.GetPath(0), nullptr);
    EXPECT_TRUE(restored.GetPath(0)->IsLooped());
    EXPECT_EQ(restored.GetQueuedCount(), 2u);
    EXPECT_NE(restored.FindStaticPath("patrol"), nullptr);
    MemorySave second;
    ASSERT_TRUE(restored.Save(&second));
    // Comparing the two saves byte by byte covers what the single checks above do not ask about,
    // such as the requests' ends and flags and the constraint's target.
    EXPECT_EQ(first.bytes, second.bytes);

    // A second load into a manager that holds paths is refused, and so is one into a manager
    // that only has requests waiting.
    MemoryLoad again(first.bytes);
    EXPECT_FALSE(restored.Load(&again));
    PathManager waiting(&manager);
    waiting.RequestPath(9, nullptr, {1, 0, 1}, {2, 0, 2}, 0, false, nullptr);
    MemoryLoad intoQueue(first.bytes);
    EXPECT_FALSE(waiting.Load(&intoQueue));
    EXPECT_EQ(waiting.GetPathCount(), 0u);
    // These match the two AddRef calls above. The path in the second entry had no reference of
    // ours to give back.
    IPath::Release(held);
    IPath::Release(third);
}

// A static path's name goes into the save as its 20 bytes alone, right after the count of paths.
TEST_F(PathManagerTest, AStaticPathsNameIsSavedAsTwentyBytesWithoutALength)
{
    PathChunk chunk;
    chunk.points = {{0, 0, 0}, {10, 0, 0}};
    chunk.paths = {{"gate", 0, 2, 0}};
    const std::vector<uint8_t> body = chunk.Body();
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    MemorySave saved;
    ASSERT_TRUE(pm.Save(&saved));
    // The save ends with: path count, 20 name bytes, first point, point count, closed flag.
    const std::vector<uint8_t>& b = saved.bytes;
    // 36 is 4 + 20 + 4 + 4 + 4. Counted from there, the path count is at 0, the name at 4, the
    // first point at 24, the point count at 28 and the closed flag at 32. A length written before
    // the name would shift the count and name checked below.
    ASSERT_GE(b.size(), 36u);
    const size_t at = b.size() - 36;
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + at, b.begin() + at + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 4])), "gate");
    EXPECT_EQ(b[at + 4 + 18], 4u) << "the name's length in its last two bytes";

    PathManager restored(&manager);
    MemoryLoad in(saved.bytes);
    ASSERT_TRUE(restored.Load(&in));
    ASSERT_NE(restored.FindStaticPath("gate"), nullptr);
    EXPECT_EQ(restored.FindStaticPath("gate")->count, 2);
}

TEST_F(PathManagerTest, BrokenSavesFailTheLoadAndLeaveNothingBehind)
{
    g.Add(0, {0, 0, 0}, 60.0f);
    Load();
    PathChunk chunk;
    chunk.points = {{0, 0, 0}, {10, 0, 0}};
    chunk.paths = {{"walk", 0, 2, 0}};
    const std::vector<uint8_t> body = chunk.Body();
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    IPath* held = pm.CreateStaticPath("walk");
    held->AddRef();
    MemorySave saved;
    ASSERT_TRUE(pm.Save(&saved));
    // The bytes already hold the path entry, so the original can go. The loads below work from
    // copies of those bytes.
    IPath::Release(held);

    // Every cut of the record fails the load, and the manager stays empty.
    for (size_t cut = 1; cut < saved.bytes.size(); cut += 7)
    {
        // A new manager for each cut, because Load refuses a manager that already holds something.
        // Reusing one could hide a cut that was wrongly accepted behind that refusal.
        PathManager restored(&manager);
        std::vector<uint8_t> bytes(saved.bytes.begin(), saved.bytes.end() - std::ptrdiff_t(cut));
        MemoryLoad in(bytes);
        EXPECT_FALSE(restored.Load(&in)) << "cut " << cut;
        EXPECT_EQ(restored.GetPathCount(), 0u) << "cut " << cut;
        EXPECT_EQ(restored.GetNumStaticPaths(), 0u) << "cut " << cut;
    }
}

// ---------------------------------------------------------------- search

// Two rooms (networks 0 and 1) joined by a portal: a0 (0 0 0) - a1 (40 0 0) - a2 (40 0 40) -
// portal (40 0 60) - b0 (40 0 80) - b1 (0 0 80).
class TwoRooms : public PathManagerTest
{
protected:
    int a0, a1, a2, p, b0, b1;
    void SetUp() override
    {
        // The order of these calls fixes the handles 0 to 5, and the expected strings such as "0 1
        // 2 3 4 5" depend on it. Loading is left to the tests, so a test derived from this one has
        // to call Load itself.
        a0 = g.Add(0, {0, 0, 0});
        a1 = g.Add(0, {40, 0, 0});
        a2 = g.Add(0, {40, 0, 40});
        p = g.AddPortal({40, 0, 60}, {0, 1});
        b0 = g.Add(1, {40, 0, 80});
        b1 = g.Add(1, {0, 0, 80});
        g.Both(a0, a1);
        g.Both(a1, a2);
        g.Both(a2, p);
        g.Both(p, b0);
        g.Both(b0, b1);
    }
};

TEST_F(TwoRooms, PathsRunWithinAndAcrossNetworksAndEndsJoinTheGraph)
{
    Load();
    struct Case
    {
        Vector3 from, to;
        const char* path;
    };
    const Case cases[] = {
        {At(a0), At(b1), "0 1 2 3 4 5"},           {At(b1), At(a0), "5 4 3 2 1 0"}, {At(a0), At(a2), "0 1 2"},
        {{2, 0, 1}, {3, 0, 2}, "(2 0 1) (3 0 2)"}, // a straight walk inside one free box
        {{2, 0, 1}, {2.05f, 0, 1}, "none"},        // closer than 0.1
        {{0.25f, 0, 0}, At(a2), "0 1 2"},          // exactly 0.25 from its waypoint: no temporary
        {{0.5f, 0, 0}, At(a2), "(0.5 0 0) 0 1 2"}, {{600, 0, 0}, At(a0), "none"}, // no waypoint near the
                                                                                  // start
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPath(c.from, c.to), c.path) << c.path;
    IPath* found = pm.FindPath(At(a0), At(b1), 0, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->IsLooped()) << "a found path does not loop";
    IPath::Release(found);

    // With the constraints' bit the start waypoint obeys them: a0 lies behind the direction, so
    // the constraint's target a2 starts the way.
    PathConstraints ahead;
    // Seen from (3 0 0), a0 lies 3 units against this direction and so counts as behind, although
    // it is the nearest waypoint.
    ahead.nearest.direction = Vector3(1, 0, 0);
    ahead.nearest.Target = W(a2);
    ahead.nearest.flags = NearestWayPointConstraints::F_USE_TARGET | NearestWayPointConstraints::F_NOT_BEHIND;
    IPath* bound = pm.FindPath({3, 0, 0}, At(b1), PathManager::F_USE_NAVIGATE_CONSTRAINTS, &ahead);
    EXPECT_EQ(bound != nullptr ? Names(bound->GetWayPointList()) : "none", "(3 0 0) 2 3 4 5");
    IPath::Release(bound);
    EXPECT_EQ(FindPath({3, 0, 0}, At(b1), &ahead), "(3 0 0) 0 1 2 3 4 5") << "without the bit they are not read";
    // The waypoints are shared by later searches, so their m_SearchData has to be null again after
    // a search, including one that found nothing. A pointer left behind would be taken up by the
    // next search.
    for (uint32_t i = 0; i < nm.GetNumWayPoints(); ++i)
        EXPECT_EQ(nm.GetWayPoints()[i].m_SearchData, nullptr);
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), 0u) << "every temporary waypoint went back";
}

TEST_F(TwoRooms, DistancesUseTheStraightLineInsideANetworkAndThePortalTableAcross)
{
    Load();
    ASSERT_EQ(pm.GetPortalNetworkTableSize(), 1u);
    // Within one network the answer is the direct line, sqrt(40² + 40²), about 56.6, although the
    // links from a0 to a2 are 80 long. It is a lower bound, not the length of the walk.
    EXPECT_FLOAT_EQ(pm.GetPathDistance(W(a0), W(a2)), std::sqrt(40.f * 40.f + 40.f * 40.f));
    // Across networks the way is split at the shared portal (40 0 60): about 72.1 from a0 to the
    // portal and about 44.7 from there to b1, 116.8 together.
    EXPECT_FLOAT_EQ(pm.GetPathDistance(W(a0), W(b1)),
                    std::sqrt(40.f * 40.f + 60.f * 60.f) + std::sqrt(40.f * 40.f + 20.f * 20.f));
    EXPECT_FLOAT_EQ(pm.GetPortalDistance(W(p), W(p)), 0.0f);
    // W returns a const pointer, hence the cast. The flag is set on this fixture's own level, so
    // it does not reach other tests.
    const_cast<WayPoint*>(W(p))->m_RuntimeFlags |= WayPoint::RF_BLOCKED;
    EXPECT_EQ(FindPath(At(a0), At(b1)), "none") << "a blocked shared portal is ignored";
    EXPECT_TRUE(std::isinf(pm.GetPathDistance(W(a0), W(b1))));
}

TEST_F(PathManagerTest, PortalDistancesAreCachedOneDirectionAtATime)
{
    const int x = g.AddPortal({0, 0, 0}, {0});
    const int y = g.AddPortal({30, 0, 0}, {0, 1});
    const int z = g.AddPortal({30, 0, 40}, {1});
    const int lone = g.AddPortal({500, 0, 0}, {2});
    // Both links x and y in the two directions, while Link lays the single direction from y to z.
    // From x to z that is 30 + 40 = 70, and z has no link to leave by.
    g.Both(x, y);
    g.Link(y, z);
    Load();
    ASSERT_EQ(pm.GetPortalNetworkTableSize(), 4u);
    // Indices inside the portal network: x 0, y 1, z 2, lone 3.
    const uint32_t iz = 2;
    EXPECT_FLOAT_EQ(pm.GetPortalDistance(W(x), W(z)), 70.0f);
    EXPECT_FLOAT_EQ(pm.GetPortalTableEntry(0, iz), 70.0f);
    EXPECT_EQ(pm.GetPortalTableEntry(iz, 0), -1.0f) << "only the direction asked is filled";
    EXPECT_TRUE(std::isinf(pm.GetPortalDistance(W(z), W(x)))) << "z has no way back";
    EXPECT_TRUE(std::isinf(pm.GetPortalDistance(W(x), W(lone))));
    // Unknown (-1) and unreachable are different: the caller is told infinity, but the table keeps
    // -1, so the entry alone does not say that a pair was asked about before.
    EXPECT_EQ(pm.GetPortalTableEntry(0, 3), -1.0f) << "no route leaves the entry unknown";
}

TEST(PathSearch, APortalChainLongerThanTheStretchTableFailsTheSearch)
{
    // Start in network 0, finish in network 1, and a chain of portals through network 2 between
    // them: 253 portals give 254 stretches (the most there is room for), 254 portals one more.
    for (int portals : {253, 254})
    {
        // Declared inside the loop so that the first level is destroyed before the second is made,
        // as one AI manager lives at a time.
        Manager level;
        wc::Graph chain;
        const int start = chain.Add(0, {-20, 0, 0});
        std::vector<int> handles;
        for (int i = 0; i < portals; ++i)
        {
            // Every portal of the chain is in network 2. The first is also in network 0 and the
            // last in network 1, so the way from start to finish has to run through the whole
            // chain.
            std::vector<uint8_t> nets{2};
            if (i == 0)
                nets.push_back(0);
            if (i == portals - 1)
                nets.push_back(1);
            handles.push_back(chain.AddPortal({float(i) * 30.0f, 0, 0}, nets));
            if (i > 0)
            {
                // Along the portal network, and through a waypoint of network 2 between them.
                chain.Both(handles[size_t(i) - 1], handles[size_t(i)]);
                // Placed halfway between two portals, 15 from either, so the way through it is as
                // long as the direct portal link of 30. These waypoints show up in the count
                // below.
                const int between = chain.Add(2, {float(i) * 30.0f - 15.0f, 0, 0});
                chain.Both(handles[size_t(i) - 1], between);
                chain.Both(between, handles[size_t(i)]);
            }
        }
        const int finish = chain.Add(1, {float(portals) * 30.0f, 0, 0});
        chain.Both(start, handles.front());
        chain.Both(handles.back(), finish);
        MemoryLoad body(wc::Body(chain.Build()));
        ASSERT_TRUE(level.LoadWayPoints(&body, nullptr));
        NetworkManager& networks = *level.GetComponent<NetworkManager>();
        PathManager& paths = *level.GetComponent<PathManager>();
        WayPointList* list =
            paths.FindWayPointList(&networks.GetWayPoints()[chain.Index(start)],
                                   &networks.GetWayPoints()[chain.Index(finish)], 0, nullptr);
        // 253 portals have 252 gaps between them; with the stretch from the start and the one to
        // the finish that makes 254. The list then holds the 2 ends, 253 portals and 252 waypoints
        // between them, 507 in all. One more portal gives 255 stretches, and the search returns
        // null instead of a shortened list.
        if (portals == 253)
        {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->Count(), 2u + 253u + 252u);
        }
        else
            EXPECT_EQ(list, nullptr);
        WayPointList::Release(list);
    }
}

// ---------------------------------------------------------------- navigation tests

TEST_F(TwoRooms, PointAndWayTestsProveByNavigationDataAndRefuseByObstaclesAndCharacters)
{
    Load();
    Matrix4 m;
    m.SetIdentity();
    m.SetTranslationPart({20, 5, 0});
    // The box is centred at the given point and its size is the full extent, so it fills x 18 to
    // 22 and z -2 to 2, right across the link from a0 to a1.
    obstacles.AddObb(9, {4, 20, 4}, &m);
    Receiver npc(&manager, Object::OBJECT_TYPE_NPC);
    // Stands still on the link from a1 to a2 and reaches about 3 units to either side, so it
    // blocks ways along x = 40.
    npc.Place({40, 0, 20});
    const int32_t node = space.InsertNpc(&npc);
    using N = NavigateService;
    struct Case
    {
        const char* what;
        Vector3 a, b;
        uint32_t method;
        bool point, way;
        uint32_t reason; // of the way test
    };
    // A way can be false for two reasons. An obstacle or character refuses it and names its method
    // in the reason; or no navigation data proves it, and the reason stays 0. Only the methods
    // passed in are consulted, which is why "along a link" is true although the obstacle stands on
    // that link.
    const Case cases[] = {
        {"flags 0", {500, 0, 500}, {600, 0, 600}, 0, true, true, 0},
        {"inside a free box", {2, 0, 2}, {5, 0, 5}, N::USE_WAYPOINT_BOXES, true, true, 0},
        {"outside every box", {200, 0, 200}, {205, 0, 200}, N::USE_WAYPOINT_BOXES, false, false, 0},
        {"near waypoints, outside their boxes", {20, 0, 20}, {21, 0, 20}, N::USE_WAYPOINT_BOXES, false, false, 0},
        {"along a link", {12, 0, 1}, {28, 0, -1}, N::USE_WAYPOINT_LINKS, true, true, 0},
        {"across the obstacle",
         {12, 0, 0},
         {28, 0, 0},
         N::DEFAULT_METHOD,
         true,
         false,
         N::USE_DYNAMIC_OBJECTS},
        {"inside the obstacle",
         {20, 0, 0},
         {20, 0, 1},
         N::USE_DYNAMIC_OBJECTS,
         false,
         false,
         N::USE_DYNAMIC_OBJECTS},
        {"past a still NPC",
         {40, 0, 8},
         {40, 0, 28},
         N::USE_STATIC_ACTORS | N::USE_WAYPOINT_BOXES,
         true,
         false,
         N::USE_STATIC_ACTORS},
        {"moving NPCs only", {40, 0, 12}, {40, 0, 28}, N::USE_MOVING_ACTORS, true, true, 0},
        {"a clear trace proves nothing", {200, 0, 200}, {205, 0, 200}, N::USE_WORLD_TRACE, true, false, 0},
    };
    for (const Case& c : cases)
    {
        NavigateInfo info;
        // The point test looks at a alone and runs first. Both calls share info, so the reason
        // compared below is the one left by the way test, and the order of the two calls matters.
        EXPECT_EQ(nav.CheckPoint(c.a, c.method, &info), c.point) << c.what;
        EXPECT_EQ(nav.IsSimpleWay(c.a, c.b, c.method, &info), c.way) << c.what;
        EXPECT_EQ(info.dwReason, c.reason) << c.what;
    }
    NavigateInfo asking;
    asking.pAsker = &npc;
    EXPECT_TRUE(nav.IsSimpleWay({40, 0, 12}, {40, 0, 28}, N::USE_STATIC_ACTORS, &asking))
        << "never blocks itself";
    EXPECT_FALSE(nav.CheckPoint({40, 0, 20}, N::USE_STATIC_ACTORS, nullptr));
    EXPECT_TRUE(nav.CheckPoint({40, 0, 20}, N::USE_STATIC_ACTORS, &asking));
    // The space was given the address of a local object, so it has to be taken out, under the node
    // that InsertNpc returned, before npc goes out of scope.
    space.RemoveNpc(&npc, node);
}

// On a yard of unevenly placed waypoints the root search writes every waypoint once, cheapest
// first, each at the shortest distance along the links and under the entry it was reached from.
TEST_F(PathManagerTest, RootPointsOnAnUnevenYardComeCheapestFirst)
{
    constexpr int n = 9;
    uint32_t seed = 777;
    // A fixed seed gives the same yard on every run. The offsets run from 0 to 8.9 in steps of
    // 0.1, so on a spacing of 20 neighbouring columns stay at least 11.1 apart, and few ways are
    // equally long.
    auto jitter = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 16) % 90u) * 0.1f;
    };
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
            g.Add(0, {float(x) * 20.0f + jitter(), 0.0f, float(z) * 20.0f + jitter()});
    g.LinkGrid(n);
    Load();
    const Vector3 from = At(0) + Vector3(1, 0, 1);
    auto dist = [](const Vector3& a, const Vector3& b) { return double((a - b).GetLength()); };
    // The shortest distances along the links, by relaxing until nothing changes.
    std::vector<double> best(n * n, 1e30);
    best[0] = dist(from, At(0));
    // The loop ends when a whole pass improves nothing. The margin of 1e-6 stops rounding
    // differences from counting as improvements and keeping it going.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (int a = 0; a < n * n; ++a)
            for (uint16_t k = 0; k < W(a)->m_NumLinks; ++k)
            {
                // The distance between two pointers into the loaded array stands in for the
                // handle. That relies on this single network graph being stored in the order its
                // waypoints were added.
                const int b = int(W(a)->m_Links[k].m_Target - W(0));
                const double d = best[size_t(a)] + dist(At(a), At(b));
                if (d < best[size_t(b)] - 1e-6)
                {
                    best[size_t(b)] = d;
                    changed = true;
                }
            }
    }
    std::vector<RootPoint> roots(n * n);
    // The array has room for exactly 81 entries and the distance limits are wide open, so neither
    // may hold anything back. 81 is also below the search's own 256 records.
    ASSERT_EQ(nav.FindRootPoints(from, roots.data(), n * n, 0, 1e6f, 0, 1e6f), n * n);
    std::vector<bool> seen(n * n, false);
    for (int i = 0; i < n * n; ++i)
    {
        const int h = int(roots[size_t(i)].waypoint - W(0));
        ASSERT_TRUE(h >= 0 && h < n * n);
        EXPECT_FALSE(seen[size_t(h)]) << "written once";
        seen[size_t(h)] = true;
        // The tolerance covers the difference between the search's float sums and the sums in
        // double above, which grows with the number of links on the way.
        EXPECT_NEAR(roots[size_t(i)].distance, best[size_t(h)], 1e-2) << "waypoint " << h;
        const RootPoint* parent = roots[size_t(i)].parent;
        if (i == 0)
        {
            EXPECT_EQ(parent, nullptr);
            continue;
        }
        EXPECT_GE(roots[size_t(i)].distance, roots[size_t(i) - 1].distance) << "entry " << i;
        ASSERT_NE(parent, nullptr) << "entry " << i;
        // Parents point into the same output array, so comparing addresses compares positions. For
        // the caller this means that the array must stay where it is for as long as parents are
        // followed.
        EXPECT_LT(parent, &roots[size_t(i)]) << "the parent was written before";
        EXPECT_NEAR(roots[size_t(i)].distance,
                    parent->distance + dist(parent->waypoint->GetPosition(), roots[size_t(i)].waypoint->GetPosition()),
                    1e-2);
    }
    for (uint32_t i = 0; i < nm.GetNumWayPoints(); ++i)
        EXPECT_EQ(nm.GetWayPoints()[i].m_SearchData, nullptr);
}

// The root search holds 256 records: on a yard of 289 waypoints it writes 256 at most.
TEST_F(PathManagerTest, RootPointsStopAtTheirTwoHundredAndFiftySixRecords)
{
    g = wc::Graph::Grid(17, 20.0f, 10.0f);
    Load();
    // 300 places are more than the 289 waypoints of the 17 by 17 yard, so it is the search's own
    // limit that stops at 256, not the array.
    std::vector<RootPoint> roots(300);
    EXPECT_EQ(nav.FindRootPoints(At(0) + Vector3(1, 0, 1), roots.data(), 300, 0, 1e6f, 0, 1e6f), 256);
    for (uint32_t i = 0; i < nm.GetNumWayPoints(); ++i)
        EXPECT_EQ(nm.GetWayPoints()[i].m_SearchData, nullptr);
}

// A point where no one may stand is answered with the nearest waypoint that can be seen from it
// (a wall between hides the nearer one), and with the nearest one when walls hide them all.
TEST(NavigateTraces, AReachablePointIsTheNearestWaypointInSight)
{
    struct Case
    {
        const char* what;
        std::vector<Box3> walls;
        int expected; // handle: 0 the nearer waypoint, 1 the farther
    };
    // The point asked about is at x 12, outside both free boxes, which end at x 3 and begin at x
    // 27. The waypoints are 12 and 18 away. The near wall at x 5 to 6 hides the first and the far
    // wall at x 20 to 21 the second.
    const Box3 nearWall{Vector3(5, -50, -50), Vector3(6, 50, 50)};
    const Box3 farWall{Vector3(20, -50, -50), Vector3(21, 50, 50)};
    const Case cases[] = {
        {"nothing in the way: the nearest", {}, 0},
        {"a wall hides the nearer one", {nearWall}, 1},
        {"walls hide both: the nearest", {nearWall, farWall}, 0},
    };
    for (const Case& c : cases)
    {
        // World and level are handed over by address and declared before the manager, so they are
        // destroyed after it.
        testkit::BoxWorld world;
        world.solids = c.walls;
        testkit::BoxLevel level;
        level.world = &world;
        testkit::LevelManager manager(nullptr);
        manager.SetLevel(&level);
        wc::Graph g;
        g.Add(0, {0, 0, 0}, 3.0f);
        g.Add(0, {30, 0, 0}, 3.0f);
        MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(manager.LoadWayPoints(&body, nullptr));
        NavigateService& nav = *manager.GetComponent<NavigateService>();
        const WayPoint* w = manager.GetComponent<NetworkManager>()->GetWayPoints();
        Vector3 out;
        ASSERT_TRUE(nav.GetReachablePoint({12, 0, 0}, false, out)) << c.what;
        EXPECT_EQ(out, w[g.Index(c.expected)].GetPosition()) << c.what;
    }
}

// An anchor without a waypoint of its own proves ground free: a point under it, a short way in
// its column. An anchor bound to a waypoint proves nothing.
TEST_F(TwoRooms, FreeAnchorsProvePointsAndShortWays)
{
    Load();
    using N = NavigateService;
    CustomAnimationAnchor kind(0x57494E44);
    Anchor over(&kind);
    over.SetPosition({300, 5, 300});
    Anchor column(&kind);
    column.SetPosition({201, 0, 200});
    ASSERT_TRUE(space.InsertAnchor(&over, over.GetPosition()));
    ASSERT_TRUE(space.InsertAnchor(&column, column.GetPosition()));
    // The anchor hangs at y 5, so this point is 5 below it and the next, at y -16, is 21 below. In
    // the column test the way from x 200 to 202 stays within 1 of the anchor, while 205 is 4 away.
    // The anchors are far from the rooms, and the method asks about anchors alone.
    EXPECT_TRUE(nav.CheckPoint({300, 0, 300}, N::USE_ANCHOR_BOXES, nullptr));
    EXPECT_FALSE(nav.CheckPoint({300, -16, 300}, N::USE_ANCHOR_BOXES, nullptr)) << "more than 20 below it";
    EXPECT_TRUE(nav.IsSimpleWay({200, 0, 200}, {202, 0, 200}, N::USE_ANCHOR_BOXES, nullptr));
    EXPECT_FALSE(nav.IsSimpleWay({200, 0, 200}, {205, 0, 200}, N::USE_ANCHOR_BOXES, nullptr))
        << "the far end leaves the column";
    // Nothing else changes: the same anchors stand in the same places and the same questions are
    // asked again, so the binding is what turns the answers to false.
    over.SetBoundWayPoint(const_cast<WayPoint*>(W(a0)));
    column.SetBoundWayPoint(const_cast<WayPoint*>(W(a0)));
    EXPECT_FALSE(nav.CheckPoint({300, 0, 300}, N::USE_ANCHOR_BOXES, nullptr));
    EXPECT_FALSE(nav.IsSimpleWay({200, 0, 200}, {202, 0, 200}, N::USE_ANCHOR_BOXES, nullptr));
    // The anchors are locals of this test, so the space must let go of them before they are
    // destroyed.
    space.RemoveAllAnchors();
}

TEST_F(TwoRooms, FindersJoinAPointToTheGraph)
{
    Load();
    EXPECT_EQ(nav.FindNearestWayPoint({70, 0, 0}, 0), W(a1));
    // The closest waypoint, b0 at z 80, is 76 away, just past the limit.
    EXPECT_EQ(nav.FindNearestWayPoint({40, 0, 156}, 0), nullptr) << "beyond 75 across the ground";
    EXPECT_EQ(nav.FindNearestWayPoint({40, 0, 60}, WayPoint::F_PORTAL), W(p));
    EXPECT_EQ(nav.FindNearestReachableWayPoint({3, 0, 3}, nullptr, nullptr), W(a0));
    // The point is equally far from a0 and a1 (20² + 1² for both), so the answer also fixes which
    // end of a link wins a tie.
    EXPECT_EQ(nav.FindNearestReachableWayPoint({20, 0, 1}, nullptr, nullptr), W(a0))
        << "on the link's corridor";
    NearestWayPointConstraints ahead;
    // Looking towards negative x from x 35, a1 at x 40 lies behind.
    ahead.direction = Vector3(-1, 0, 0);
    ahead.flags = NearestWayPointConstraints::F_NOT_BEHIND;
    EXPECT_EQ(nav.FindNearestReachableWayPoint({35, 0, 0}, nullptr, &ahead), nullptr)
        << "the only waypoint holding the point lies behind";
    ahead.flags |= NearestWayPointConstraints::F_USE_TARGET;
    // The target is a fallback and is not held to the tests the others must pass: b1 is in the
    // other network, far from the point, and is returned all the same.
    ahead.Target = W(b1);
    EXPECT_EQ(nav.FindNearestReachableWayPoint({35, 0, 0}, nullptr, &ahead), W(b1));
    Vector3 reached;
    ASSERT_TRUE(nav.GetReachablePoint({3, 0, 3}, true, reached));
    EXPECT_EQ(reached.x, 3.0f);
    Vector3 offset;
    SeedRand(1);
    // Despite the variable's name the result is a position in the level, not a difference from the
    // waypoint: with a1 at (40 0 0) and radius 0, x comes out as 40.
    nav.GetRandomPointNearWayPoint(offset, {0, 0, 0}, 0.0f, W(a1));
    EXPECT_FLOAT_EQ(offset.x, 40.0f) << "radius 0: the waypoint itself";
    EXPECT_EQ(offset.y, 0.0f);
}

// The root search from (3 0 3): a0 is joined at the straight distance, then each waypoint along
// the links at the distances between positions; an entry names the entry of the waypoint it was
// reached from when that one was written.
TEST_F(TwoRooms, RootPointsGrowCheapestFirstWithinTheirLimits)
{
    Load();
    const float joined = std::sqrt(18.0f);
    struct Case
    {
        const char* what;
        int32_t max;
        float minDistance, maxDistance, minPath, maxPath;
        std::vector<int> found;       // handles in order
        std::vector<int> parents;     // index of the parent entry, -1 for none
    };
    // Distances along the links are about 4.2, 44.2, 84.2, 104.2, 124.2 and 164.2; straight ones
    // are 4.2, 37.1, 52.3, 68.0, 85.4 and 77.1. A limit of 90 on the links thus ends after a2, and
    // a straight limit of 60 does too. A lower limit leaves entries out but does not stop the
    // search: with 30, a0 is walked through yet not written, so a1 has no parent.
    const Case cases[] = {
        {"all", 16, 0, 1000, 0, 1000, {a0, a1, a2, p, b0, b1}, {-1, 0, 1, 2, 3, 4}},
        {"the first two", 2, 0, 1000, 0, 1000, {a0, a1}, {-1, 0}},
        {"not past 90 along the links", 16, 0, 1000, 0, 90, {a0, a1, a2}, {-1, 0, 1}},
        {"none closer than 30", 16, 30, 1000, 0, 1000, {a1, a2, p, b0, b1}, {-1, 0, 1, 2, 3}},
        {"from 50 along the links", 16, 0, 1000, 50, 1000, {a2, p, b0, b1}, {-1, 0, 1, 2}},
        {"not farther than 60", 16, 0, 60, 0, 1000, {a0, a1, a2}, {-1, 0, 1}},
    };
    for (const Case& c : cases)
    {
        RootPoint roots[16];
        const int32_t n = nav.FindRootPoints({3, 0, 3}, roots, c.max, c.minDistance, c.maxDistance, c.minPath,
                                             c.maxPath);
        ASSERT_EQ(n, int32_t(c.found.size())) << c.what;
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(roots[i].waypoint, W(c.found[size_t(i)])) << c.what << " " << i;
            // The expected parent is an address in the local array roots, which works because the
            // search fills that array in place.
            EXPECT_EQ(roots[i].parent, c.parents[size_t(i)] < 0 ? nullptr : &roots[c.parents[size_t(i)]])
                << c.what << " " << i;
        }
        for (uint32_t i = 0; i < nm.GetNumWayPoints(); ++i)
            EXPECT_EQ(nm.GetWayPoints()[i].m_SearchData, nullptr) << c.what;
    }
    RootPoint roots[16];
    ASSERT_EQ(nav.FindRootPoints({3, 0, 3}, roots, 16, 0, 1000, 0, 1000), 6);
    EXPECT_FLOAT_EQ(roots[0].distance, joined);
    EXPECT_FLOAT_EQ(roots[1].distance, joined + 40.0f);
    EXPECT_FLOAT_EQ(roots[5].distance, joined + 40.0f + 40.0f + 20.0f + 20.0f + 40.0f);
    EXPECT_EQ(nav.FindRootPoints({600, 0, 600}, roots, 16, 0, 1000, 0, 1000), 0) << "no waypoint near";
}

// ---------------------------------------------------------------- detours

// One room: a0 (0 0 0) and a1 (60 0 0), each with a free box 40 across the ground either way.
class Detours : public PathManagerTest
{
protected:
    int a0, a1;
    void SetUp() override
    {
        // The boxes cover x -40 to 40 and x 20 to 100, so together they hold the whole straight
        // way between the two waypoints.
        a0 = g.Add(0, {0, 0, 0}, 40.0f);
        a1 = g.Add(0, {60, 0, 0}, 40.0f);
        g.Both(a0, a1);
        Load();
    }
    void Obstacle(uint32_t id, const Vector3& centre, const Vector3& size)
    {
        Matrix4 m;
        m.SetIdentity();
        m.SetTranslationPart(centre);
        obstacles.AddObb(id, size, &m);
    }
};

TEST_F(Detours, AnObstacleOnTheWayIsWalkedRoundAndAnEndInsideItGivesNoPath)
{
    // The brackets show two free ends and no graph waypoint: the straight walk is proven, so the
    // graph is not needed. Once the obstacle blocks it, the way runs through waypoints 0 and 1
    // with the detour's temporaries between them.
    EXPECT_EQ(FindPath(At(a0), At(a1)), "(0 0 0) (60 0 0)");
    Obstacle(1, {30, 5, 0}, {10, 20, 10});
    // Entry at x 20 and exit at x 40 of the box grown by 10; the side with the positive cross
    // value first on equal lengths.
    EXPECT_EQ(FindPath(At(a0), At(a1)), "0 (20 0 10) (40 0 10) 1");
    EXPECT_EQ(FindPath(At(a0), {30, 0, 0}), "none");
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), 0u);
}

TEST_F(Detours, AStartBesideTheObstacleEntersItsGrownBoxWhereItStands)
{
    // The start lies 3 before the obstacle, inside the box grown by 10: its entry is the start
    // itself, not the grown box's far side (from where the way back would cross the obstacle).
    Obstacle(1, {30, 5, 0}, {10, 20, 10});
    Vector3 entry, exit;
    // A copy, so enlarging it leaves the stored obstacle as it is. The obstacle spans x 25 to 35;
    // at size 20 the box spans x 20 to 40 and z -10 to 10, which means grown by 10 in total, 5 on
    // either side.
    OBB grown = obstacles.Find(1)->m_Box;
    grown.SetSize(20, 30, 20);
    ASSERT_TRUE(PathManager::GetBoxEntryExit(entry, exit, {22, 0, 0}, {60, 0, 0}, grown));
    EXPECT_EQ(entry, Vector3(22, 0, 0));
    EXPECT_NEAR(exit.x, 40.0f, 1e-4f);
    ASSERT_TRUE(PathManager::GetBoxEntryExit(entry, exit, {0, 0, 0}, {60, 0, 0}, grown));
    EXPECT_NEAR(entry.x, 20.0f, 1e-4f) << "from outside: where the ray meets the box";
    EXPECT_FALSE(PathManager::GetBoxEntryExit(entry, exit, {0, 0, 30}, {60, 0, 30}, grown)) << "beside it";
    WayPointList* list = WayPointList::Allocate();
    list->PushBack(WayPoint::CreateTemporary({22, 0, 0}));
    list->PushBack(W(a1));
    ASSERT_TRUE(pm.IsBlockedByObstacles(list));
    ASSERT_TRUE(pm.AvoidObstacles(list, 0, nullptr));
    // The detour runs along the corners of the grown box, so the first step goes from x 22 back to
    // x 20 before it passes the obstacle.
    EXPECT_EQ(Names(list), "(22 0 0) (20 0 10) (40 0 10) 1");
    WayPointList::Release(list);
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), 0u);
}

TEST_F(Detours, ASplitWithAllFourCornersOnOneSideKeepsThatSideAlone)
{
    // A box turned 45 degrees whose low corners all lie on one side of the segment it blocks.
    WayPointList* list = WayPointList::Allocate();
    list->PushBack(W(a0));
    list->PushBack(W(a1));
    Matrix4 m;
    m.SetIdentity();
    const float c = std::sqrt(0.5f);
    m.m[0][0] = c;
    m.m[0][2] = c;
    m.m[2][0] = -c;
    m.m[2][2] = c;
    // Turned by 45 degrees, the half sizes 6 and 2 reach (6 + 2) * 0.7071, about 5.66, along z.
    // Around z 9 the box spans about 3.3 to 14.7, so all its corners lie on the same side of the
    // walk at z 0.
    m.SetTranslationPart({30, 5, 9});
    obstacles.AddObb(2, {12, 20, 4}, &m);
    if (pm.IsBlockedByObstacles(list))
        pm.AvoidObstacles(list, 0, nullptr); // never reads an empty side
    WayPointList::Release(list);
}

// An NPC standing on a straight walk inside one big free box.
class SideSteps : public PathManagerTest
{
protected:
    void SetUp() override
    {
        // The first waypoint's box of 800 holds every start and end used below, so without a
        // character the walk is a straight line between two free ends.
        g.Add(0, {0, 0, 0}, 800.0f);
        g.Add(0, {700, 0, 0}, 10.0f);
        g.Add(0, {100, 0, 0}, 10.0f);
        Load();
    }
};

TEST_F(SideSteps, AnNpcOnTheWayIsPassedNineUnitsAsideAndOneFarDownTheWayIsIgnored)
{
    Receiver npc(&manager, Object::OBJECT_TYPE_NPC);
    struct Case
    {
        Vector3 npcAt, to;
        const char* path;
        const char* straight;
    };
    const Case cases[] = {
        {{50, 0, 0}, {100, 0, 0}, "(0 0 0) (27.5 0 0) (50 0 -9) (72.5 0 0) (100 0 0)", "(0 0 0) (100 0 0)"},
        {{50, 0, 3}, {100, 0, 0}, "(0 0 0) (27.5 0 0) (50 0 -6) (72.5 0 0) (100 0 0)", "(0 0 0) (100 0 0)"},
        {{600, 0, 0}, {700, 0, 0}, "(0 0 0) (700 0 0)", "(0 0 0) (700 0 0)"},
    };
    for (const Case& c : cases)
    {
        // Placed before it is inserted and removed before the next case moves it, so that the node
        // always belongs to the place where the NPC stands.
        npc.Place(c.npcAt);
        const int32_t node = space.InsertNpc(&npc);
        EXPECT_EQ(FindPath({0, 0, 0}, c.to), c.path);
        PathConstraints asking;
        asking.asker = &npc;
        EXPECT_EQ(FindPath({0, 0, 0}, c.to, &asking), c.straight) << "an asker never steps round itself";
        space.RemoveNpc(&npc, node);
    }
}

// ---------------------------------------------------------------- the overlay's view

TEST_F(TwoRooms, TheOverlaysViewShowsTheGraphTheObstacleAndThePatrol)
{
    Load();
    PathChunk chunk;
    chunk.points = {{0, 0, 0}, {40, 0, 0}, {40, 0, 40}};
    chunk.paths = {{"walk", 0, 2, 0}, {"patrol", 0, 3, 1}};
    const std::vector<uint8_t> body = chunk.Body();
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    Matrix4 m;
    m.SetIdentity();
    m.SetTranslationPart({20, 5, 40});
    obstacles.AddObb(4, {4, 10, 4}, &m);
    ConVar* on = ConVar::Find("ai_draw_navigation");
    ASSERT_NE(on, nullptr);
    // The variable is looked up by name and outlives the test, so it has to be switched off again.
    // No ASSERT stands between the two calls, so an early return cannot leave it on.
    on->SetBool(true);
    pm.UpdateAsync(); // the patrol is made on the AI step
    DebugOutputDevice device;
    pm.PrintDebug(nullptr, &device);
    on->SetBool(false);
    auto shown = [&](const std::string& text)
    {
        for (uint32_t i = 0; i < device.GetMessages().Size(); ++i)
            if (device.GetMessages()[i].text.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(shown("waypoint 0x00000000: 1 links"));
    EXPECT_TRUE(shown("portal 0xFF000000: 2 links"));
    EXPECT_TRUE(shown("obstacle 4: 4 x 10 x 4"));
    // The number is the index of the last point: 2 for the three points of the patrol, and 5
    // further down for the six points of the found path.
    EXPECT_TRUE(shown("patrol 2"));
    EXPECT_FALSE(shown("path 0"));
    IPath* way = pm.FindPath(At(a0), At(b1), 0, nullptr);
    pm.ShowPath(way);
    // The test drops its reference before anything is printed, so the overlay must live from what
    // ShowPath kept.
    IPath::Release(way);
    DebugOutputDevice again;
    pm.PrintDebug(nullptr, &again);
    bool path5 = false;
    // Compares the whole text, because a search for a part of it would also accept a longer number
    // that begins with 5.
    for (uint32_t i = 0; i < again.GetMessages().Size(); ++i)
        path5 = path5 || again.GetMessages()[i].text == "path 5";
    EXPECT_TRUE(path5) << "the shown path's six points";

    // The lines: each two-way link once, the obstacle's twelve edges, the patrol's and the path's
    // segments, by colour.
    struct Line
    {
        Vector3 from, to;
        uint32_t colour;
    };
    std::vector<Line> lines;
    // The callback is a plain function with a context pointer, so the lambda captures nothing and
    // gets the vector through out.
    pm.ForEachViewLine(
        [](void* out, const Vector3& from, const Vector3& to, uint32_t colour) {
            static_cast<std::vector<Line>*>(out)->push_back({from, to, colour});
        },
        &lines);
    std::map<uint32_t, std::vector<Line>> byColour;
    for (const Line& l : lines)
        byColour[l.colour].push_back(l);
    // Has to come before the lookups below: operator[] adds an empty entry for a missing colour.
    // The references taken from the map stay valid, since std::map does not move its elements.
    ASSERT_EQ(byColour.size(), 3u) << "links, the obstacle's edges, the paths";
    EXPECT_EQ(byColour[0xFF40C040u].size(), 5u);
    const std::vector<Line>& edges = byColour[0xFFFF8000u];
    ASSERT_EQ(edges.size(), 12u);
    float around = 0.0f;
    for (const Line& e : edges)
    {
        around += (e.to - e.from).GetLength();
        for (const Vector3& c : {e.from, e.to})
            EXPECT_TRUE((c.x == 18 || c.x == 22) && (c.y == 0 || c.y == 10) && (c.z == 38 || c.z == 42))
                << c.x << " " << c.y << " " << c.z;
    }
    // 4 edges each of 4, 10 and 4 make 16 + 40 + 16 = 72. With the corner check above, this rules
    // out diagonals and edges drawn twice in place of others.
    EXPECT_FLOAT_EQ(around, 72.0f) << "4 edges of each size";
    const std::vector<Line>& paths = byColour[0xFF4080FFu];
    // A lower bound, as the closed patrol may add segments to the two between its points. The last
    // line ends at b1, so the shown path is drawn after the patrol.
    EXPECT_GE(paths.size(), 2u + 5u) << "the patrol's three points and the path's six";
    EXPECT_EQ(paths.back().to, At(b1));
}

} // namespace
} // namespace Vesk::kavrel::ai
