// Animation files and their cache: users sharing one file's tracks, the entry leaving with its
// last track, damaged files, tracks bounded by their sub-chunks.
#include "Animation/AnimFile.h"

#include "Animation/tests/MeshTestSupport.h"
#include "mesh/MeshDemo.h"

#include <gtest/gtest.h>

namespace Vesk
{
namespace
{

using test::Bytes;
using writers::AnimTrackChunk;
using writers::TrackKey;
using writers::TrackRecord;

// A linear record of n keys of the type (2 point3, 3 rotation) at times 0, 1, 2, ...
Bytes Record(uint8_t type, int n, uint8_t mode = 1)
{
    // The value's y grows with the key number. Rotation keys built this way are not unit
    // quaternions, which is no matter for tests that look at key counts, modes and track presence.
    TrackRecord r;
    r.mode = mode;
    r.type = type;
    for (int k = 0; k < n; ++k)
    {
        TrackKey key;
        key.time = float(k);
        key.value = {0.0f, float(k), 0.0f, 1.0f};
        key.tangentIn = {0.0f, 1.0f, 0.0f, 1.0f};
        r.keys.push_back(key);
    }
    return writers::TrackRecordBytes(r, false);
}

Bytes WalkFile()
{
    // The rotation comes first with 3 keys and the position second with 4, so the differing counts
    // tell the tracks apart.
    return writers::AnimFileBytes({{"AROT", Record(3, 3)}, {"APOS", Record(2, 4)}});
}

TEST(AnimFile, UsersShareTracksAndTheEntryLeavesWithItsLastTrack)
{
    test::MemoryFile file("anims\\walk.vanm", WalkFile());
    // Counts are compared with the number at the start, so entries held elsewhere do not upset the
    // test.
    const uint32_t before = GetNumCachedAnimFiles();
    AnimFile* first = GetAnimFile("anims\\walk.vanm");
    ASSERT_NE(first, nullptr);
    AnimationTrack* position = first->m_PositionTrack;
    AnimationTrack* rotation = first->m_RotationTrack;
    ASSERT_NE(position, nullptr);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(first->m_ScaleTrack, nullptr);
    EXPECT_EQ(position->GetNumKeys(), 4);
    EXPECT_EQ(rotation->GetTrackType(), ANIMTRACK_TYPE_QUAT);
    // A track's count is the number of users beyond the first: 0 for one user, 1 for two. Release
    // returns the new count, and -1 means that the last user has gone.
    EXPECT_EQ(position->GetRefCount(), 0);
    EXPECT_EQ(GetNumCachedAnimFiles(), before + 1);

    // The second user finds the entry by its path, letters folded, and adds a reference.
    AnimFile* second = GetAnimFile("ANIMS\\Walk.VANM");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_PositionTrack, position);
    EXPECT_EQ(second->m_RotationTrack, rotation);
    EXPECT_EQ(position->GetRefCount(), 1);
    EXPECT_EQ(GetNumCachedAnimFiles(), before + 1);

    EXPECT_EQ(position->Release(), 0);
    EXPECT_EQ(rotation->Release(), 0);
    EXPECT_EQ(position->Release(), -1);
    EXPECT_EQ(GetNumCachedAnimFiles(), before + 1); // the rotation track still holds the entry
    EXPECT_EQ(rotation->Release(), -1);
    EXPECT_EQ(GetNumCachedAnimFiles(), before);

    // Read again after it left.
    AnimFile* again = GetAnimFile("anims\\walk.vanm");
    ASSERT_NE(again, nullptr);
    // The entry stays readable through again after this release because the position track still
    // holds it. After the next one it is gone and must not be touched.
    again->m_RotationTrack->Release();
    again->m_PositionTrack->Release();
    EXPECT_EQ(GetNumCachedAnimFiles(), before);
    test::WriteSeed("mesh_fnav", "walk", WalkFile());
}

TEST(AnimFile, TakesOnlyTheTracksTheFileHolds)
{
    test::MemoryFile file("turn.vanm", writers::AnimFileBytes({{"AROT", Record(3, 2)}}));
    AnimFile* entry = GetAnimFile("turn.vanm");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_PositionTrack, nullptr);
    EXPECT_EQ(entry->m_ScaleTrack, nullptr);
    ASSERT_NE(entry->m_RotationTrack, nullptr);
    entry->m_RotationTrack->Release();

    // Read without the cache, an output not asked for is not handed out.
    AnimationTrack* rotation = nullptr;
    // The file's address serves as a marker that no real track can share. It is compared and never
    // dereferenced, and shows that the output for a track the file lacks is not even set to null.
    AnimationTrack* position = reinterpret_cast<AnimationTrack*>(&file); // untouched
    EXPECT_TRUE(LoadAnimFile("turn.vanm", &position, &rotation, nullptr));
    EXPECT_EQ(position, reinterpret_cast<AnimationTrack*>(&file));
    ASSERT_NE(rotation, nullptr);
    // A track read without the cache belongs to the caller, who has to release it as well.
    rotation->Release();
}

TEST(AnimFile, EachTrackIsBoundedByItsSubChunkAndUnknownChunksAreSkipped)
{
    // The rotation record says 3 keys and holds 2; a reader not bounded by the sub-chunk would
    // take the next chunk's bytes as its third key.
    Bytes rotation = Record(3, 3);
    // 36 bytes are one rotation key, so the stored key count no longer agrees with the length of
    // the sub-chunk.
    rotation.resize(rotation.size() - 36);
    test::LogLines log;
    const Bytes bytes = writers::AnimFileBytes(
        {{"AROT", rotation}, {"AXYZ", {1, 2, 3}}, {"APOS", Record(2, 2)}, {"ASCL", Record(2, 2, 3)}});
    test::MemoryFile file("bounded.vanm", bytes);
    AnimFile* entry = GetAnimFile("bounded.vanm");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_RotationTrack, nullptr);
    // The tag is printed as a little-endian number, so the bytes of AROT appear reversed as
    // 0x544F5241. The 3 after the unknown tag below is that chunk's size.
    EXPECT_TRUE(log.Contains("WARNING: Failed to read animation track 0x544F5241, file <bounded.vanm>"));
    EXPECT_TRUE(log.Contains("WARNING: Unknown anim chunk 0x5A595841 3, file <bounded.vanm>"));
    ASSERT_NE(entry->m_PositionTrack, nullptr);
    // A cubic record keeps its mode: its keys are laid out for it.
    ASSERT_NE(entry->m_ScaleTrack, nullptr);
    // Record's third argument sets the mode, here 3, which must come back as cubic instead of
    // being changed to linear.
    EXPECT_EQ(entry->m_ScaleTrack->GetInterpMode(), ANIMATION_INTERP_CUBIC);
    EXPECT_TRUE(log.Contains("WARNING: Animation track with keys keeps its interpolation mode 3"));
    // The track pointer is taken out of the entry before releasing starts, so the last release
    // does not depend on reading the entry.
    AnimationTrack* scale = entry->m_ScaleTrack;
    entry->m_PositionTrack->Release();
    scale->Release();
    test::WriteSeed("mesh_fnav", "bounded", bytes);
}

TEST(AnimFile, RefusesDamagedFiles)
{
    const Bytes good = WalkFile();
    // Each patch changes one 32-bit field of a sound file, so a case fails for that reason alone
    // and its warning can be matched.
    auto patched = [&good](size_t offset, uint32_t value) { return test::Patched(good, offset, value); };
    // 0 magic, 4 version, 8 "ANIM", 12 its size, 16 the first sub-chunk's tag, 20 its size.
    const test::DamagedFile kCases[] = {
        {"magic", patched(0, 0x56414E47), "WARNING: Invalid identifier for animation file <bad.vanm>"},
        {"version 255", patched(4, 255), "WARNING: Invalid store version for animation file <bad.vanm>"},
        {"chunk tag", patched(8, 0x58494E41), "WARNING: Invalid data for animation file <bad.vanm>"},
        {"chunk past the file", patched(12, uint32_t(good.size())), "WARNING: Invalid data for animation file <bad.vanm>"},
        {"sub-chunk past the chunk", patched(20, 1000), "WARNING: Invalid data for animation file <bad.vanm>"},
        {"no tracks", writers::AnimFileBytes({}), "WARNING: Animation file <bad.vanm> holds no tracks"},
    };
    const uint32_t before = GetNumCachedAnimFiles();
    for (const auto& c : kCases)
    {
        // A new log for each case keeps a warning from an earlier case from satisfying this one.
        test::LogLines log;
        test::MemoryFile file("bad.vanm", c.file);
        EXPECT_EQ(GetAnimFile("bad.vanm"), nullptr) << c.what;
        EXPECT_TRUE(log.Contains(c.warning)) << c.what << "\n" << test::All(log);
        test::WriteSeed("mesh_fnav", std::string("bad_") + c.what, c.file);
    }
    // Every shorter, non-empty prefix is tried, so the cut falls inside each header, size and key
    // in turn. A cut after the complete rotation track must fail too: the file is refused as a
    // whole and not loaded with the tracks read so far.
    for (size_t cut = 1; cut < good.size(); ++cut)
    {
        test::LogLines log;
        test::MemoryFile file("cut.vanm", Bytes(good.begin(), good.begin() + long(cut)));
        EXPECT_EQ(GetAnimFile("cut.vanm"), nullptr) << cut;
        EXPECT_TRUE(log.Contains("WARNING: Failed to load animation file <cut.vanm>")) << cut;
    }
    // A refused file must leave no entry behind, whether it was damaged or cut short.
    EXPECT_EQ(GetNumCachedAnimFiles(), before);
    test::LogLines log;
    EXPECT_EQ(GetAnimFile("absent.vanm"), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to load animation file <absent.vanm>"));
}

TEST(AnimFile, WarnsWhenTheCacheGrowsPastTwentyFiles)
{
    std::vector<std::unique_ptr<test::MemoryFile>> files;
    std::vector<AnimationTrack*> tracks;
    test::LogLines log;
    for (int i = 0; i < 22; ++i)
    {
        const std::string name = "many" + std::to_string(i) + ".vanm";
        files.push_back(std::make_unique<test::MemoryFile>(name, writers::AnimFileBytes({{"APOS", Record(2, 2)}})));
        AnimFile* entry = GetAnimFile(name.c_str());
        ASSERT_NE(entry, nullptr);
        // The tracks are kept unreleased so that their entries stay in the cache and the count can
        // grow.
        tracks.push_back(entry->m_PositionTrack);
    }
    // With 20 files there is no warning yet; the 21st and 22nd each give one. This relies on the
    // cache being empty at the start, so an earlier test that kept a track would change the
    // number.
    EXPECT_EQ(test::Count(log, "WARNING: The animation-file cache holds"), 2);
    for (AnimationTrack* track : tracks)
        track->Release();
    // An absolute 0, not a difference, so a track left unreleased by an earlier test in the same
    // run shows up here too.
    EXPECT_EQ(GetNumCachedAnimFiles(), 0u);
}

TEST(AnimFile, TheDemoCubeTurnsAndBobs)
{
    for (const writers::DemoFile& demo : writers::ModelDemoFiles())
    {
        // The demo list holds other files as well; the cube's animation is picked by its path.
        if (demo.path != writers::kDemoCubeAnimPath)
            continue;
        test::MemoryFile file(demo.path, demo.data);
        AnimFile* entry = GetAnimFile(demo.path.c_str());
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->m_RotationTrack, nullptr);
        ASSERT_NE(entry->m_PositionTrack, nullptr);
        EXPECT_EQ(entry->m_RotationTrack->GetEndTime(), writers::kDemoCubeFrames);
        Quaternion half;
        entry->m_RotationTrack->EvaluateQuat(writers::kDemoCubeFrames * 0.5f, half);
        // Halfway through a full turn the angle is 180 degrees, so w is the cosine of 90 degrees,
        // 0. The sine is 1, so y is simply the y part of the turning axis, 0.94.
        EXPECT_NEAR(half.w, 0.0f, 1e-4f); // half of the full turn
        EXPECT_NEAR(half.y, 0.94f, 1e-4f);
        // Read from the entry while both tracks still hold it, so that the second release needs
        // just the track.
        AnimationTrack* position = entry->m_PositionTrack;
        entry->m_RotationTrack->Release();
        position->Release();
        test::WriteSeed("mesh_fnav", "cube", demo.data);
    }
}

} // namespace
} // namespace Vesk
