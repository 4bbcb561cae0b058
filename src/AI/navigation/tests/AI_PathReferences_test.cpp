// The save stream's path references on a manager with two static paths: a path by its index at the
// path manager, held in a slot with one reference of its own, and the indexes no path stands at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AI/actors/AI_UC_Path.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace utility;
using Bytes = std::vector<uint8_t>;

class PathReferencesTest : public ::testing::Test
{
protected:
    PathReferencesTest()
    {
        pathchunk::Chunk chunk;
        chunk.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
        chunk.paths = {{"north", 0, 2, 0}, {"east", 1, 2, 0}};
        const Bytes body = chunk.Body();
        EXPECT_TRUE(pm.LoadStaticPathsFromBytes(body.data(), body.size()));
        north = pm.CreateStaticPath("north");
        east = pm.CreateStaticPath("east");
        // The manager's registry holds them, and destroys them with itself.
    }
    Bytes Write(IPath* path, bool expectOk = true, bool withManager = true)
    {
        test::SerialSave save;
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        using A = SerializeAdapterObject<PathRef>;
        const bool ok = A::WriteFormat(&save, error) &&
                        A::Write(&save, error, PathRef{&path}, withManager ? &manager : nullptr, 0);
        EXPECT_EQ(ok, expectOk) << error;
        return save.bytes;
    }
    bool Read(const Bytes& bytes, IPath*& slot)
    {
        test::MemoryLoad load(bytes);
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        using A = SerializeAdapterObject<PathRef>;
        PathRef item{&slot};
        return A::ReadFormat(&load, error) && A::Read(&load, error, item, &manager, 0);
    }

    Manager manager;
    PathManager& pm = *manager.GetComponent<PathManager>();
    IPath* north = nullptr;
    IPath* east = nullptr;
};

TEST_F(PathReferencesTest, APathTravelsAsItsIndexAndTheSlotHoldsOneReferenceOfTheLoadedPath)
{
    ASSERT_NE(north, nullptr);
    ASSERT_NE(east, nullptr);
    ASSERT_EQ(pm.GetPathIndex(east), 1);
    const Bytes bytes = Write(east);
    EXPECT_EQ(bytes, (Bytes{'p', 1, 1, 0, 0, 0}));
    EXPECT_EQ(Write(north), (Bytes{'p', 1, 0, 0, 0, 0}));
    // Without a path manager to find it in, a path goes as index -1 and the write fails with its
    // warning.
    {
        Vesk::test::LogLines log;
        EXPECT_EQ(Write(east, false, false), (Bytes{'p', 1, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_TRUE(log.Contains("WARNING: Can't find path <0xFFFFFFFF> at path manager"));
    }

    // The slot's old path gives back the reference it held; the loaded one gains one.
    IPath* slot = north;
    north->AddRef();
    const uint16_t northRefs = north->GetRefCount();
    const uint16_t eastRefs = east->GetRefCount();
    ASSERT_TRUE(Read(bytes, slot));
    EXPECT_EQ(slot, east);
    EXPECT_EQ(north->GetRefCount(), northRefs - 1);
    EXPECT_EQ(east->GetRefCount(), eastRefs + 1);
    IPath::Release(slot);

    // A null path is its flag alone and empties the slot.
    IPath* none = nullptr;
    EXPECT_EQ(Write(none), (Bytes{'p', 0}));
    slot = nullptr;
    EXPECT_TRUE(Read(Bytes{'p', 0}, slot));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(PathReferencesTest, AnIndexNoPathStandsAtFailsWithItsWarningAndEmptiesTheSlot)
{
    ASSERT_EQ(pm.GetPathCount(), 2u);
    struct Case
    {
        Bytes bytes;
        bool found;
        const char* warning; // null: none
        const char* what;
    };
    const Case cases[] = {
        {{'p', 1, 1, 0, 0, 0}, true, nullptr, "the last path"},
        {{'p', 1, 2, 0, 0, 0}, false, "WARNING: Can't find path <0x2> at path manager", "one past it"},
        {{'p', 1, 0xFF, 0xFF, 0xFF, 0xFF},
         false,
         "WARNING: Can't find path <0xFFFFFFFF> at path manager",
         "all ones"},
        {{'p', 2, 0, 0, 0, 0}, false, nullptr, "a flag that is neither 0 nor 1"},
        {{'p', 1, 0, 0}, false, nullptr, "a cut index"},
        {{'p'}, false, nullptr, "no flag"},
    };
    for (const Case& c : cases)
    {
        Vesk::test::LogLines log;
        IPath* slot = nullptr;
        EXPECT_EQ(Read(c.bytes, slot), c.found) << c.what;
        EXPECT_EQ(slot, c.found ? east : nullptr) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.what;
        }
        IPath::Release(slot);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
