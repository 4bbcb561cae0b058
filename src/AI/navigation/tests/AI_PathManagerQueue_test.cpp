// The path manager's queue with tactical fields, a queued request's field through a save, and a
// saved registry entry that names too few waypoints.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AI/navigation/AI_Field.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/BaseEntity.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

// A field that costs nothing and counts what it is told.
class CountingField : public IField
{
public:
    bool OnEvent(int32_t, utility::Variant, utility::Variant) override
    {
        ++events;
        return true;
    }
    void DeleteThis() override {}
    void Lock() override {}
    void Unlock() override {}
    float GetSegmentCost(const Vector3&, const Vector3&, float) override { return 0.0f; }
    float GetSegmentValue(const Vector3&, const Vector3&) override { return 0.0f; }
    float GetValue(const Vector3&) override { return 0.0f; }
    uint32_t GetSaveType() const override { return saveType; }
    bool Save(ISave*, Manager*) override { return true; }
    bool Load(ILoad*, Manager*) override { return true; }
    int events = 0;
    uint32_t saveType = SAVE_TYPE_TACTICAL_FIELD_ASYNC;
};

class Asker : public Object
{
public:
    explicit Asker(Manager* manager) : Object(OBJECT_TYPE_SCRIPT, &s_Body, manager) {}
    void OnPathResult(IPath*, uint32_t request) override { told.push_back(request); }
    std::vector<uint32_t> told;
    static BaseEntity s_Body;
};
BaseEntity Asker::s_Body;

TEST(PathManagerQueue, ARequestBiasedByAFieldIsTheLastOfItsStepAndHearsTheEvents)
{
    Manager manager;
    PathManager& pm = *manager.GetComponent<PathManager>();
    CountingField field;
    Asker a(&manager), b(&manager);
    PathConstraints biased;
    biased.field = &field;
    pm.RequestPath(1, &a, {0, 0, 0}, {50, 0, 0}, 0, false, &biased);
    pm.RequestPath(2, &b, {0, 0, 0}, {50, 0, 0}, 0, false, nullptr);
    EXPECT_EQ(field.GetRefCount(), 1) << "the queued request holds a reference";
    pm.OnEvent(5, {}, {});
    EXPECT_EQ(field.events, 1);
    pm.UpdateAsync();
    EXPECT_EQ(a.told, std::vector<uint32_t>{1});
    EXPECT_TRUE(b.told.empty()) << "budget was left, but the field ended the step";
    EXPECT_EQ(field.GetRefCount(), 0);
    pm.UpdateAsync();
    EXPECT_EQ(b.told, std::vector<uint32_t>{2});
    pm.OnEvent(5, {}, {});
    EXPECT_EQ(field.events, 1) << "no queued request holds the field any more";
}

// A queued request's field is saved by its type; the load has the level's tactical field make a
// new one of that type (it makes no other type).
TEST(PathManagerQueue, AQueuedRequestsFieldIsMadeAnewByTheTacticalFieldOnLoad)
{
    Manager manager;
    PathManager& pm = *manager.GetComponent<PathManager>();
    TacticalField* tactical = manager.GetComponent<TacticalField>();
    ASSERT_NE(tactical, nullptr);
    EXPECT_EQ(tactical->NewField(IField::SAVE_TYPE_TACTICAL_FIELD_ASYNC + 1), nullptr);
    IField* field = tactical->NewField(IField::SAVE_TYPE_TACTICAL_FIELD_ASYNC);
    ASSERT_NE(field, nullptr);
    PathConstraints biased;
    biased.field = field;
    pm.RequestPath(3, nullptr, {0, 0, 0}, {50, 0, 0}, 0, false, &biased);
    field->Release(); // the queued request holds it now
    test::MemorySave saved;
    ASSERT_TRUE(pm.Save(&saved));

    PathManager restored(&manager);
    test::MemoryLoad in(saved.bytes);
    ASSERT_TRUE(restored.Load(&in));
    EXPECT_EQ(restored.GetQueuedCount(), 1u);
    test::MemorySave again;
    ASSERT_TRUE(restored.Save(&again));
    EXPECT_EQ(again.bytes, saved.bytes) << "the request's field is saved again";
}

// A saved request whose field is of a type no field has (a damaged file) is a refused load with a
// warning, not the end of the game.
TEST(PathManagerQueue, ASavedRequestsFieldOfAnUnknownTypeFailsTheLoadWithAWarning)
{
    CountingField field; // outlives the manager, whose queue holds it
    Manager manager;
    PathManager& pm = *manager.GetComponent<PathManager>();
    field.saveType = IField::SAVE_TYPE_TACTICAL_FIELD_ASYNC + 1;
    PathConstraints biased;
    biased.field = &field;
    pm.RequestPath(4, nullptr, {0, 0, 0}, {50, 0, 0}, 0, false, &biased);
    test::MemorySave saved;
    ASSERT_TRUE(pm.Save(&saved));

#ifdef VESK_FUZZ_SEED_DIR
    test::WriteFuzzSeed("ai_nav", {6}, saved.bytes); // the navigation target's path manager record
#endif

    PathManager restored(&manager);
    Vesk::test::LogLines log;
    test::MemoryLoad in(saved.bytes);
    EXPECT_FALSE(restored.Load(&in));
    EXPECT_EQ(restored.GetQueuedCount(), 0u);
    EXPECT_TRUE(log.Contains("WARNING: A saved path request's field is of unknown type 1"));
    EXPECT_TRUE(log.Contains("WARNING: The path manager is not loaded"));
}

TEST(PathManagerQueue, ASavedEntryWhoseListNamesOneWaypointFailsTheLoad)
{
    Manager manager;
    PathManager& pm = *manager.GetComponent<PathManager>();
    pathchunk::Chunk chunk;
    chunk.points = {{0, 0, 0}, {10, 0, 0}};
    chunk.paths = {{"walk", 0, 2, 0}};
    const std::vector<uint8_t> body = chunk.Body();
    ASSERT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
    IPath* held = pm.CreateStaticPath("walk");
    held->AddRef();
    test::MemorySave saved;
    ASSERT_TRUE(pm.Save(&saved));
    IPath::Release(held);
    // The list's count (check point 'l', then 2) becomes 1.
    std::vector<uint8_t> bytes = saved.bytes;
    const uint8_t mark[] = {'l', 2, 0, 0, 0};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(mark), std::end(mark));
    ASSERT_NE(at, bytes.end());
    at[1] = 1;
    PathManager restored(&manager);
    const uint32_t temps = WayPoint::GetTemporaryPoolUse();
    test::MemoryLoad in(bytes);
    EXPECT_FALSE(restored.Load(&in));
    EXPECT_EQ(restored.GetPathCount(), 0u);
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), temps);
}

} // namespace
} // namespace Vesk::kavrel::ai
