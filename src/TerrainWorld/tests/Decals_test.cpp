// The decal pools, persistent records, normal filter and piece building of the terrain world.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/MSpace.h"
#include "TerrainWorld/TWorldDecals.h"

namespace Vesk::test
{
namespace
{

const Vector3 kUp(0.0f, 1.0f, 0.0f);
const Vector3 kSide(1.0f, 0.0f, 0.0f);
const Vector3 kDown(0.0f, -1.0f, 0.0f);

DecalDesc Desc(uint32_t flags, Vector3 direction = kUp, float plane = 0.0f)
{
    DecalDesc d;
    d.Direction = direction;
    d.Flags = flags;
    d.PlaneValue = plane;
    d.Width = d.Height = 1.0f;
    d.Lifetime = 10.0f;
    return d;
}

Vector3 Tilt(float degrees)
{
    const float r = degrees * 3.14159265f / 180.0f;
    return Vector3(std::sin(r), std::cos(r), 0.0f);
}

TEST(DecalFilterTest, KeepsTrianglesByTheirNormals)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        float plane;
        Vector3 normal;
        bool kept;
    };
    const Case cases[] = {
        {"given direction keeps all", DECAL_FLAG_DIRECTION, 0.0f, kDown, true},
        {"plane: above the value", DECAL_FLAG_DIRECTION | DECAL_FLAG_PLANE, 0.5f, Tilt(45), true},
        {"plane: below the value", DECAL_FLAG_DIRECTION | DECAL_FLAG_PLANE, 0.8f, Tilt(45), false},
        {"adapt: facing", DECAL_FLAG_DIRECTION | DECAL_FLAG_ADAPT, 0.0f, Tilt(30), true},
        {"adapt: facing away", DECAL_FLAG_DIRECTION | DECAL_FLAG_ADAPT, 0.0f, Tilt(95), false},
        // At right angles the halfway normal has 0.5 along the first: it is followed.
        {"adapt: at right angles", DECAL_FLAG_DIRECTION | DECAL_FLAG_ADAPT, 0.0f, kSide, true},
        {"no direction, plane drops first", DECAL_FLAG_PLANE, 0.5f, Tilt(80), false},
    };
    for (const Case& c : cases)
    {
        const DecalDesc d = Desc(c.flags, kUp, c.plane);
        DecalReference ref;
        ref.Begin(d);
        EXPECT_EQ(ref.Keep(c.normal, d), c.kept) << c.name;
    }
}

TEST(DecalFilterTest, AdaptingFollowsTheHalfwayNormalOnlyNearTheFirst)
{
    const DecalDesc d = Desc(DECAL_FLAG_DIRECTION | DECAL_FLAG_ADAPT);
    DecalReference ref;
    ref.Begin(d);
    ASSERT_TRUE(ref.Keep(kSide, d));
    EXPECT_NEAR(ref.Current.x, 0.5f, 1e-6f);
    EXPECT_NEAR(ref.Current.y, 0.5f, 1e-6f);
    // From there a normal pointing down-and-sideways gives a halfway normal too far from up.
    EXPECT_FALSE(ref.Keep(Vector3(0.7071f, -0.7071f, 0.0f), d));
    EXPECT_NEAR(ref.First.y, 1.0f, 1e-6f);
}

TEST(DecalFilterTest, WithoutDirectionTheFirstKeptTriangleDecides)
{
    const DecalDesc d = Desc(0, Vector3(0, 0, 0));
    DecalReference ref;
    ref.Begin(d);
    EXPECT_FALSE(ref.Has);
    ASSERT_TRUE(ref.Keep(kSide, d));
    EXPECT_TRUE(ref.Has);
    EXPECT_EQ(ref.First.x, 1.0f);
    EXPECT_FALSE(ref.Keep(Vector3(-1, 0, 0), d)) << "facing away from the reference";
    EXPECT_TRUE(ref.Keep(Tilt(80), d)) << "close to the reference";
    // Just under 0.05 along the reference: halfway is 0.52 along the first, followed.
    EXPECT_TRUE(ref.Keep(Vector3(0.04f, 0.0f, 0.9992f), d));
    EXPECT_LT(ref.Current.x, 1.0f);
}

TEST(DecalLimitTest, LeavesAreCutFirstAndObjectsGetTheRest)
{
    struct Case
    {
        int32_t land, objects, landOut, objectsOut;
    };
    const Case cases[] = {{12, 10, 12, 4}, {20, 5, 16, 0}, {3, 5, 3, 5}, {0, 96, 0, 16}, {16, 1, 16, 0}};
    for (const Case& c : cases)
    {
        int32_t land = c.land, objects = c.objects;
        TWorldDecals::LimitSurfaces(land, objects);
        EXPECT_EQ(land, c.landOut) << c.land << "+" << c.objects;
        EXPECT_EQ(objects, c.objectsOut) << c.land << "+" << c.objects;
    }
}

// A polygon of n vertices spread over the unit square, clipped already.
std::vector<DecalClip::Vertex> Fan(int32_t n)
{
    std::vector<DecalClip::Vertex> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        const float a = 6.2831853f * float(i) / float(n);
        v[size_t(i)] = {std::cos(a), 0.0f, std::sin(a), 0.5f + 0.4f * std::cos(a), 0.5f + 0.4f * std::sin(a), 0, 0};
    }
    return v;
}

class DecalPoolTest : public ::testing::Test
{
protected:
    // One piece of a triangle on the list, made at `now`.
    int32_t Piece(DecalManagerList& list, const DecalDesc& d, float now, const void* placement = nullptr)
    {
        const std::vector<DecalClip::Vertex> tri = Fan(3);
        m_Decals.BeginPiece();
        EXPECT_TRUE(m_Decals.AddPolygon(tri.data(), 3));
        return m_Decals.MakePiece(list, placement, d, now);
    }

    TWorldDecals m_Decals;
    DecalManagerList m_List;
};

TEST_F(DecalPoolTest, APieceJoinsTheManagerOfItsTextureAndPlacement)
{
    const DecalDesc d = Desc(DECAL_FLAG_DIRECTION);
    const int placementA = 0, placementB = 0;
    ASSERT_EQ(Piece(m_List, d, 1.0f, &placementA), 1);
    ASSERT_EQ(Piece(m_List, d, 1.0f, &placementA), 1);
    ASSERT_EQ(Piece(m_List, d, 1.0f, &placementB), 1);
    EXPECT_EQ(m_Decals.NumManagersInUse(), 2);
    DecalManager* first = m_List.GetFirst();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_OwnerWord, TWorldDecalManager::kUserId);
    EXPECT_EQ(first->m_NumVertices, 6);
    EXPECT_EQ(first->m_NumFaces, 2);
    const auto* v = static_cast<const float*>(first->m_StartDecal->VertexPtr);
    EXPECT_FLOAT_EQ(v[0], 1.0f);  // x of the first vertex
    EXPECT_FLOAT_EQ(v[3], 0.9f);  // its u
    EXPECT_FLOAT_EQ(v[4], 0.5f);  // its v
    // The list's owner deleting its decals gives managers and pieces back.
    m_List.DeleteAll();
    EXPECT_EQ(m_Decals.NumManagersInUse(), 0);
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 0);
}

TEST_F(DecalPoolTest, SmallDecalsDropPiecesAbove24VerticesAndBigOnesUseTheBufferSpace)
{
    const std::vector<DecalClip::Vertex> poly = Fan(25);
    for (const bool small : {false, true})
    {
        DecalDesc d = Desc(DECAL_FLAG_DIRECTION | (small ? DECAL_FLAG_SMALL : 0u));
        m_Decals.BeginPiece();
        ASSERT_TRUE(m_Decals.AddPolygon(poly.data(), 25));
        EXPECT_EQ(m_Decals.MakePiece(m_List, nullptr, d, 0.0f), small ? 0 : 1) << small;
    }
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 1);
    EXPECT_GT(m_Decals.GetBuffers()->GetAllocated(), 0u);
    m_List.DeleteAll();
    EXPECT_EQ(m_Decals.GetBuffers()->GetAllocated(), 0u);
    // 24 vertices fit a small decal.
    const std::vector<DecalClip::Vertex> fits = Fan(24);
    m_Decals.BeginPiece();
    ASSERT_TRUE(m_Decals.AddPolygon(fits.data(), 24));
    EXPECT_EQ(m_Decals.MakePiece(m_List, nullptr, Desc(DECAL_FLAG_SMALL), 0.0f), 1);
}

TEST_F(DecalPoolTest, APieceStopsAt128VerticesOr768Indices)
{
    const std::vector<DecalClip::Vertex> poly = Fan(32);
    m_Decals.BeginPiece();
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(m_Decals.AddPolygon(poly.data(), 32));
    EXPECT_FALSE(m_Decals.AddPolygon(poly.data(), 3)) << "129 vertices";
    EXPECT_EQ(m_Decals.GetPieceVertices(), 128);
    EXPECT_EQ(m_Decals.MakePiece(m_List, nullptr, Desc(0), 0.0f), 1);
    m_Decals.BeginPiece();
    EXPECT_EQ(m_Decals.MakePiece(m_List, nullptr, Desc(0), 0.0f), 0) << "an empty piece is not made";
}

TEST_F(DecalPoolTest, AFullPoolFreesExpiredPiecesThenOneRemovable)
{
    // 128 pieces: the first two expire at 5 s, the third is removable, the rest stay.
    for (int32_t i = 0; i < TWorldDecals::kNumPieces; ++i)
    {
        DecalDesc d = Desc(0);
        if (i < 2)
        {
            d.Flags = DECAL_FLAG_EXPIRES;
            d.Lifetime = 5.0f;
        }
        if (i == 2)
            d.Flags = DECAL_FLAG_REMOVABLE;
        ASSERT_EQ(Piece(m_List, d, 0.0f), 1) << i;
    }
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 128);
    // Before the expiry only the removable one can go.
    ASSERT_EQ(Piece(m_List, Desc(0), 1.0f), 1);
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 128);
    // Now nothing is removable and nothing has expired: the pool is dry.
    EXPECT_EQ(Piece(m_List, Desc(0), 4.9f), -1);
    // At 5 s the two expired pieces go.
    ASSERT_EQ(Piece(m_List, Desc(0), 5.0f), 1);
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 127);
}

TEST_F(DecalPoolTest, FreeOldDecalsStopsAtItsCounts)
{
    for (int32_t i = 0; i < 6; ++i)
    {
        DecalDesc d = Desc(i < 4 ? uint32_t(DECAL_FLAG_EXPIRES) : uint32_t(DECAL_FLAG_REMOVABLE));
        d.Lifetime = 1.0f;
        ASSERT_EQ(Piece(m_List, d, 0.0f), 1);
    }
    m_Decals.FreeOldDecals(3, 0, 2.0f);
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 3);
    m_Decals.FreeOldDecals(-1, 1, 2.0f);
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 1) << "the last expired one and one removable";
    m_Decals.FreeOldDecals(-1, 0, 2.0f);
    EXPECT_EQ(m_Decals.NumPiecesInUse(), 1) << "unforced walks keep removable pieces";
}

TEST_F(DecalPoolTest, ADryManagerPoolEndsTheCall)
{
    std::vector<DecalManagerList> lists(TWorldDecals::kNumManagers + 1);
    for (int32_t i = 0; i < TWorldDecals::kNumManagers; ++i)
    {
        DecalDesc d = Desc(DECAL_FLAG_EXPIRES);
        d.Lifetime = i == 7 ? 1.0f : 100.0f;
        ASSERT_EQ(Piece(lists[size_t(i)], d, 0.0f), i < TWorldDecals::kNumPieces ? 1 : -1) << i;
    }
    // Managers left empty by a dry piece pool went back.
    EXPECT_EQ(m_Decals.NumManagersInUse(), TWorldDecals::kNumPieces);
    for (auto& l : lists)
        l.DeleteAll();
    EXPECT_EQ(m_Decals.NumManagersInUse(), 0);
}

TEST(DecalPersistentTest, The97thIsNotRecordedAndExpiredRecordsGoAtTheCountdown)
{
    TWorldDecals decals;
    for (int32_t i = 0; i < 97; ++i)
    {
        DecalDesc d = Desc(DECAL_FLAG_PERSISTENT | (i < 10 ? DECAL_FLAG_EXPIRES : 0u));
        d.Lifetime = 1.0f;
        d.Position = Vector3(float(i), 0, 0);
        decals.RecordPersistent(d, 0.0f);
    }
    EXPECT_EQ(decals.GetNumPersistent(), 96);
    EXPECT_EQ(decals.GetPersistent(95).Position.x, 95.0f);
    EXPECT_EQ(decals.GetPersistent(0).ExpiryTime, 1.0f);
    // 97 calls so far: the countdown of 64 ran out at the 65th (nothing had expired at 0 s).
    // 64 calls after that one lower it to 0; the next one goes below and the ten expired
    // records go.
    for (int32_t i = 0; i < 32; ++i)
        decals.RecordPersistent(Desc(DECAL_FLAG_PERSISTENT), 2.0f);
    EXPECT_EQ(decals.GetNumPersistent(), 96);
    decals.RecordPersistent(Desc(DECAL_FLAG_PERSISTENT), 2.0f);
    EXPECT_EQ(decals.GetNumPersistent(), 87) << "86 kept and this one";
    for (int32_t i = 0; i < decals.GetNumPersistent(); ++i)
        EXPECT_EQ(decals.GetPersistent(i).Flags & DECAL_FLAG_EXPIRES, 0u);
}

} // namespace
} // namespace Vesk::test
