// Tag points: the pool's blocks and reuse, the entry's name limit and store version.
#include "Client/objects/TagPoint.h"
#include "Client/tests/LevelTestSupport.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Vesk::kavrel
{
namespace
{

// A block holds 64 points, and the factory takes the first one when it is built, before any
// allocation. The 65th point therefore needs a second block, and 2 x 64 - 65 leaves 63 unused.
TEST(TagPointFactory, GrowsByBlocksAndReusesTheLastFreed)
{
    TagPointFactory factory;
    EXPECT_EQ(factory.GetNumBlocks(), 1u);
    // A set of addresses: its size stays 65 only if no slot was handed out twice while still in
    // use.
    std::set<ObjectClass*> points;
    for (int i = 0; i < 65; ++i)
        points.insert(factory.Allocate(uint16_t(i)));
    EXPECT_EQ(points.size(), 65u);
    EXPECT_EQ(factory.GetNumBlocks(), 2u);
    EXPECT_EQ(factory.GetNumUnused(), 63u);

    auto* point = static_cast<TagPoint*>(factory.Allocate(TAGPOINT_PLAYER_SPAWN));
    EXPECT_EQ(point->GetClassID(), ObjectClassID(TAGPOINT_SUPER_CLASSID, TAGPOINT_PLAYER_SPAWN));
    point->DeleteThis();
    // The freed slot comes back before the 63 untouched ones. Its kind must now read 7, not the
    // player spawn it held earlier.
    EXPECT_EQ(factory.Allocate(7), point);
    EXPECT_EQ(point->GetKind(), 7);
}

TEST(TagPoint, LoadsNamePositionAndRotation)
{
    using gamechunks::Writer;
    struct Case
    {
        std::string stored;
        const char* kept;
    };
    const Case cases[] = {
        {"Active:Player", "Active:Player"},
        {std::string(30, 'n'), "nnnnnnnnnnnnnnnnnnnnnnn"}, // 23 kept, the rest skipped
        {"", ""},
    };
    TagPointFactory factory;
    for (const Case& c : cases)
    {
        Writer w;
        // All values differ, so swapped components would show, and each is an exact binary
        // fraction, so plain equality holds. The rotation is not of unit length, so the test also
        // expects it to be stored as read, without normalising.
        w.Text(c.stored).V3({1.0f, 2.0f, 3.0f}).Q({0.125f, 0.5f, 0.25f, 0.75f});
        // The seed's name comes from the text length (13, 30 and 0 here), so a new case needs a
        // length of its own.
        test::WriteChunkSeed("tag_points", "entry_" + std::to_string(c.stored.size()), w.bytes);
        test::ByteStream stream(w.bytes);
        auto* point = static_cast<TagPoint*>(factory.Allocate(1));
        ASSERT_TRUE(point->LoadFromStream(&stream, TAGPOINT_STORE_VERSION));
        EXPECT_STREQ(point->GetName(), c.kept);
        EXPECT_EQ(point->GetPosition().z, 3.0f);
        EXPECT_EQ(point->GetPosition().x, 1.0f);
        EXPECT_EQ(point->GetRotation().x, 0.125f);
        EXPECT_EQ(point->GetRotation().y, 0.5f);
        EXPECT_EQ(point->GetRotation().z, 0.25f);
        EXPECT_EQ(point->GetRotation().w, 0.75f);
        // The whole entry must be consumed even when the name is cut, as the next entry would
        // start here.
        EXPECT_EQ(stream.Tell(), w.bytes.size());
        point->DeleteThis();
    }
}

TEST(TagPoint, RefusesOtherVersionsAndShortEntries)
{
    TagPointFactory factory;
    auto* point = static_cast<TagPoint*>(factory.Allocate(1));
    gamechunks::Writer w;
    // A complete entry, so the version alone causes the first refusal.
    w.Text("Spawn").V3({}).Q({});
    {
        test::LogLines log;
        test::ByteStream stream(w.bytes);
        // 257 is the 0x101 of the expected warning.
        EXPECT_FALSE(point->LoadFromStream(&stream, 257));
        EXPECT_TRUE(log.Contains("WARNING: Invalid store version of tagpoint 0x101"));
        EXPECT_EQ(stream.Tell(), 0u); // nothing of the entry read
    }
    // One byte less cuts into the rotation, the last field, while the name and position are still
    // whole.
    gamechunks::Bytes cut(w.bytes.begin(), w.bytes.end() - 1);
    test::ByteStream shortStream(cut);
    EXPECT_FALSE(point->LoadFromStream(&shortStream, TAGPOINT_STORE_VERSION));
    point->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel
