// The world's state in a saved game: written by SaveState inside an enclosing chunk, as the level
// does, and read back by LoadState into the same level loaded afresh. Every stream read here is
// also kept as a seed of the state's fuzz target.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/RootServer.h"
#include "Core/Timer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldAnimationController.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldState.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "TerrainWorld/tests/SlabModel.h"
#include "ImageWriter.h"
#include "World/ExplosionDefines.h"
#include "world/BreakableWriters.h"
#include "world/WorldStateWriter.h"

namespace Vesk::test
{
namespace
{

using Bytes = worldfile::Bytes;
constexpr uint32_t kEnclosing = worldfile::ChunkTag("WRLD");

// Must be called from inside a running test, since the file is named after the current suite and
// test. The counter runs on through the whole process, so a test that loads several streams keeps
// each of them; the number in a name depends on which tests ran before.
void WriteStateSeed(const Bytes& bytes)
{
    static int written = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "world_state";
    std::filesystem::create_directories(dir);
    std::ofstream out(
        dir / (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(written++)),
        std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string TempPath(const char* name)
{
    // The process id keeps test processes that run at the same time from writing over each other's
    // files.
    return (std::filesystem::temp_directory_path() /
            (std::string("vesk_state_") + std::to_string(::getpid()) + name))
        .string();
}

Bytes ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty result,
    // which the size and content checks of the tests then catch.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Records the object options the loader sets (switching a lamp is the object interface's).
class RecordingWorld : public TerrainWorld
{
public:
    void SetObjectOption(WorldObject object, int32_t option, int32_t value) override
    {
        // Noted as save id, option and value before the call is passed on; -1 stands for a handle
        // that leads to no object.
        Options.push_back(
            {GetObject(object) != nullptr ? int32_t(GetObject(object)->m_SaveID) : -1, option, value});
        // The base class still does the work, so tests can check the switched lamp itself as well
        // as the recorded call.
        TerrainWorld::SetObjectOption(object, option, value);
    }
    std::vector<std::array<int32_t, 3>> Options;
};

// A typical test loads the level, changes it, calls Save, then Reload for a fresh world, and Load
// with the saved bytes. Whatever is different from the plain level after that must have come from
// the stream.
class WorldStateTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        const writers::Bytes slab = SlabModelFile();
        // The file's bytes get a heap block of their own, because slab ends with this function
        // while the memory file stays registered until TearDown.
        void* block = std::malloc(slab.size());
        std::memcpy(block, slab.data(), slab.size());
        ASSERT_TRUE(VFS_AddMemoryFile("slab.vmf", block, int(slab.size())));
        UseRecordingWorld();
    }
    void TearDown() override
    {
        std::remove(TempPath("save").c_str());
        std::remove(TempPath("load").c_str());
        BrushWorldTest::TearDown();
        // Removed last, after the base fixture has torn down, so the model file stays registered
        // for as long as the world may use it.
        VFS_RemoveMemoryFile("slab.vmf", 1);
    }
    // Replaces the world with an empty recording one. Every model pointer or reference taken from
    // the old world is invalid after this call, so tests must fetch their brushes again.
    void UseRecordingWorld()
    {
        m_World->Shutdown();
        delete m_World;
        m_World = m_Recording = new RecordingWorld();
    }
    // The lamp (1, with its switch) and three crates (2, 3, 4) in the hall, a slab floor (5).
    bool LoadLevel()
    {
        BrushDesc lamp = Crate(1, {2.0f, 1.0f, 2.0f});
        // The lamp is an ordinary crate brush given a light switch sub-chunk, which is what
        // provides its m_LightSwitch.
        lamp.subChunks = {worldfile::BrushLightSwitchSub(2.0f, {0, 0, 0}, {0.0f, 1.0f, 0.0f})};
        BrushDesc slab = Crate(5, {5.0f, 0.5f, 5.0f});
        slab.name = "slab.vmf";
        return LoadRooms(BrushesPayload({lamp, Crate(2, {2.0f, 0.5f, 5.0f}), Crate(3, {5.0f, 0.5f, 8.0f}),
                                         Crate(4, {8.0f, 0.5f, 2.0f}), slab},
                                        281, 1));
    }
    Bytes Save()
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, TempPath("save").c_str());
        EXPECT_NE(save, nullptr);
        if (save == nullptr)
            return {};
        // SaveState writes its chunks into one that is already open, so the helper opens it first
        // and ends it afterwards.
        save->BeginChunk(kEnclosing);
        EXPECT_TRUE(m_World->SaveState(save));
        save->EndChunk();
        // Closed before the file is read back, so the bytes returned are the finished file.
        EXPECT_TRUE(save->Close());
        save->Release();
        return ReadFile(TempPath("save"));
    }
    // Reads the stream into the world, the way the level does: inside its enclosing chunk.
    bool Load(const Bytes& bytes)
    {
        // Kept before loading, so streams that fail to load become seeds too.
        WriteStateSeed(bytes);
        {
            // The inner scope closes the stream before the file is opened for reading; without it,
            // bytes still in the buffer could be missing from the file.
            std::ofstream out(TempPath("load"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, TempPath("load").c_str());
        EXPECT_NE(load, nullptr);
        if (load == nullptr)
            return false;
        const bool opened = load->BeginChunk();
        // LoadState expects the enclosing chunk to be open already. If no chunk can be opened it
        // is not called, and the loader is released on either path.
        const bool ok = opened && m_World->LoadState(load);
        load->Release();
        return ok;
    }
    // A fresh world of the same level.
    void Reload()
    {
        UseRecordingWorld();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(LoadLevel());
    }
    TWorldModel& Brush(uint32_t id)
    {
        TWorldModel* m = BySaveId(id);
        EXPECT_NE(m, nullptr) << id;
        return *m;
    }
    bool InAnyRoom(const TWorldModel* m) const
    {
        // Checks the list of every room, so a brush counts as out of the world only when none of
        // them holds it.
        for (int32_t i = 0; i < m_World->m_NumVisAreas; ++i)
            if (Lists(m_World->m_VisAreas[i], m))
                return true;
        return false;
    }
    static WorldDecalParams FloorDecal(uint32_t flags, float life)
    {
        WorldDecalParams d;
        // The point is at the centre of the slab in x and z, and the direction points straight up.
        // The direction and persistent flags are added to whatever the caller passes, so they are
        // also expected in the saved flags.
        d.Position = Vector3(5.0f, 1.0f, 5.0f);
        d.Direction = Vector3(0.0f, 1.0f, 0.0f);
        d.Flags = flags | DECAL_FLAG_DIRECTION | DECAL_FLAG_PERSISTENT;
        d.Lifetime = life;
        d.Width = d.Height = 1.0f;
        return d;
    }

    // The same object as m_World under its own type, kept to reach Options; it is not a second
    // owner.
    RecordingWorld* m_Recording = nullptr;
};

TEST_F(WorldStateTest, AnUnchangedWorldWritesNoChunk)
{
    ASSERT_TRUE(LoadLevel());
    const Bytes bytes = Save();
    // Eight bytes are one chunk header, a four-byte tag and a four-byte size; byte 4 is the low
    // byte of that size. A world without changes thus adds nothing, and an empty enclosing chunk
    // must still load.
    ASSERT_EQ(bytes.size(), 8u) << "the enclosing chunk alone";
    EXPECT_EQ(bytes[4], 0);
    ASSERT_TRUE(Load(bytes));
}

TEST_F(WorldStateTest, LampsAnimationsAndChangedBrushesComeBackInAFreshWorld)
{
    ASSERT_TRUE(LoadLevel());
    // The lamp off with a user value; crate 2 animated by a controller, crate 3 by time alone
    // and crate 4 at a time too small to count as running; crate 3 moved into the cellar; the
    // slab destroyed.
    Brush(1).m_LightSwitch->On = 0;
    Brush(1).m_UserValue = 77;
    // The controller is taken from the world's pool, put in the world's list and then attached to
    // the brush in slot 1, the slot read again after the load.
    auto* anim = m_World->m_AnimControllerPool.New();
    ASSERT_NE(anim, nullptr);
    m_World->m_AnimControllers.AddTail(anim);
    Brush(2).SetController(1, anim, false);
    // The start time 1.5 is given outright, so a restored 1.5 can't be mistaken for a controller
    // that merely started again at 0.
    anim->Set(&Brush(2), 0.0f, 4.0f, 2.0f, TWorldAnimationController::ANIM_LOOP, 1.5f);
    Brush(2).m_TMState |= 0x40000;
    // Crate 3 has no controller: this state bit and the time below are all there is to save of its
    // animation.
    Brush(3).m_TMState |= 0x40000;
    Brush(3).m_AnimationTime = 0.75f;
    Matrix4 cellar = Matrix4::IDENTITY;
    cellar.SetTranslationPart(Vector3(5.0f, 0.5f, 15.0f));
    // Takes effect at once, room lists included, as the next check shows; z = 15 lies in the
    // cellar, room 1.
    m_World->SetModelMatrixNow(&Brush(3), cellar);
    ASSERT_TRUE(Lists(m_World->m_VisAreas[1], &Brush(3)));
    // The fresh world places the slab again, so the load has to take it out a second time from
    // what was saved.
    m_World->UnplaceWorldModel(&Brush(5));
    const Bytes saved = Save();

    Reload();
    Brush(4).m_TMState |= 0x40000;
    ASSERT_TRUE(Load(saved));
    // The recording world is new, so the list started empty. One entry means that the load set an
    // option for the changed lamp and for nothing else.
    ASSERT_EQ(m_Recording->Options.size(), 1u);
    EXPECT_EQ(m_Recording->Options[0], (std::array<int32_t, 3>{1, 2, 0})) << "the lamp is switched off";
    EXPECT_EQ(Brush(1).m_LightSwitch->On, 0);
    EXPECT_EQ(Brush(1).m_UserValue, 77u);

    auto* restored = static_cast<TWorldAnimationController*>(Brush(2).GetController(1));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetClassID(), int32_t(NODECTRL_CLASSID_WORLD_ANIMATION));
    EXPECT_TRUE(restored->m_Active);
    EXPECT_FLOAT_EQ(restored->m_Time, 1.5f);
    EXPECT_FLOAT_EQ(restored->m_End, 4.0f);
    EXPECT_FLOAT_EQ(restored->m_Speed, 2.0f);
    // The brush has the time straight after the load, with no Advance needed to hand it over.
    EXPECT_FLOAT_EQ(Brush(2).m_AnimationTime, 1.5f);
    EXPECT_FLOAT_EQ(Brush(3).m_AnimationTime, 0.75f);
    EXPECT_NE(Brush(3).m_TMState & 0x40000, 0u);

    EXPECT_TRUE(Lists(m_World->m_VisAreas[1], &Brush(3))) << "the moved crate is in the cellar";
    // The fresh level put the crate in room 0, so the load must also take it off its old room's
    // list and not just add it to the new one.
    EXPECT_FALSE(Lists(m_World->m_VisAreas[0], &Brush(3)));
    EXPECT_FLOAT_EQ(Brush(3).GetWorldMatrix().GetTranslation().z, 15.0f);
    EXPECT_FALSE(InAnyRoom(&Brush(5))) << "the destroyed slab stays out of the world";
    EXPECT_TRUE(Lists(m_World->m_VisAreas[0], &Brush(2)));
}

TEST_F(WorldStateTest, AnimationTimesAtTheThresholdAndOfUnknownBrushes)
{
    ASSERT_TRUE(LoadLevel());
    // Written by hand: first a controller record for brush 99, which the level lacks, then plain
    // times for brushes 2, 3 and 99, and a lamp chunk at the end.
    const Bytes stream = worldfile::SavedWorldState(
        {worldfile::SavedAnimationsChunk({{99, 256, 2, 0.5f, 0.0f, 1.0f, 1.0f, {-1, -1}}},
                                         {{2, 0.005f}, {3, 0.02f}, {99, 5.0f}}),
         worldfile::SavedLampsChunk({{1, 5}})});
    ASSERT_TRUE(Load(stream));
    // The time is stored either way; only the running bit depends on the threshold, which lies
    // between 0.005 and 0.02.
    EXPECT_FLOAT_EQ(Brush(2).m_AnimationTime, 0.005f);
    EXPECT_EQ(Brush(2).m_TMState & 0x40000, 0u) << "0.005 does not count as running";
    EXPECT_NE(Brush(3).m_TMState & 0x40000, 0u);
    // The lamp chunk comes last, so its value arrives only if everything before it was read to the
    // right length.
    EXPECT_EQ(Brush(1).m_UserValue, 5u) << "the controller data of an unknown brush was read past";
}

TEST_F(WorldStateTest, SavedDecalLivesFollowTheirEndTimes)
{
    ASSERT_TRUE(LoadLevel());
    const float now = GlobalTimer::GetTime();
    TWorldDecals& decals = m_World->GetDecalState();
    // {life, recorded at, flags} -> saved remaining life.
    struct Case
    {
        // A negative recordedAgo puts the recording time in the future: -30 means 30 seconds from
        // now.
        float life, recordedAgo;
        uint32_t flags;
        float saved;
    };
    // The first decal ended at now - 7 + 5, two seconds ago, and is saved with 5 - 2 = 3 instead
    // of zero. The second ends at now + 30 + 20, and its 50 seconds are cut to its life of 20.
    // Without the expires flag the age does not matter, so the last keeps its 7 even after 100
    // seconds.
    const Case cases[] = {
        {5.0f, 7.0f, DECAL_FLAG_EXPIRES, 3.0f},     // ended 2 s ago
        {20.0f, -30.0f, DECAL_FLAG_EXPIRES, 20.0f}, // 50 s left, held to its life
        {10.0f, 6.0f, DECAL_FLAG_EXPIRES, 4.0f},    // 4 s left
        {7.0f, 100.0f, 0, 7.0f},                    // not timed: its life
    };
    for (const Case& c : cases)
        decals.RecordPersistent(FloorDecal(c.flags, c.life), now - c.recordedAgo);
    const Bytes saved = Save();

    const std::string path = TempPath("load");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved.data()), std::streamsize(saved.size()));
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    ASSERT_NE(load, nullptr);
    // The first call opens the enclosing chunk, the second the decal chunk within it.
    ASSERT_TRUE(load->BeginChunk());
    ASSERT_TRUE(load->BeginChunk());
    EXPECT_EQ(load->GetChunkTag(), worldfile::ChunkTag("DECL"));
    ASSERT_EQ(load->GetDword(nullptr), 4u);
    for (const Case& c : cases)
    {
        float f[7];
        // Seven floats come before the flags and are only read past here. The reads must follow
        // the order in which SaveState writes, as one field more or less shifts all that follow.
        for (float& v : f)
            v = load->GetFloat(nullptr);
        EXPECT_EQ(uint32_t(load->GetInt(nullptr)), c.flags | DECAL_FLAG_DIRECTION | DECAL_FLAG_PERSISTENT);
        // The clock moves on between taking now and saving, hence the tolerance.
        EXPECT_NEAR(load->GetFloat(nullptr), c.saved, 0.05f) << c.life;
        EXPECT_FLOAT_EQ(load->GetFloat(nullptr), 1.0f);
        EXPECT_FLOAT_EQ(load->GetFloat(nullptr), 1.0f);
        EXPECT_EQ(std::string(load->GetString(nullptr).Get()), "");
    }
    load->Release();
}

TEST_F(WorldStateTest, PersistentDecalsAreMadeAgainAsRestoredOnes)
{
    ASSERT_TRUE(LoadLevel());
    const WorldDecalParams d = FloorDecal(0, 60.0f);
    ASSERT_GT(m_World->CreateDecal(&d, nullptr), 0);
    const Bytes saved = Save();

    Reload();
    ASSERT_TRUE(Load(saved));
    TWorldDecals& decals = m_World->GetDecalState();
    ASSERT_EQ(decals.GetNumPersistent(), 1);
    // The decal was created without this flag, so it must have been added by the load.
    EXPECT_NE(decals.GetPersistent(0).Flags & DECAL_FLAG_RESTORED, 0u);
    EXPECT_EQ(decals.NumPiecesInUse(), 1) << "the piece lies on the slab again";
    // Loaded into the same world without a Reload: if the old list were kept, there would be two
    // decals instead of one.
    ASSERT_TRUE(Load(saved)) << "a second load starts from an empty list";
    EXPECT_EQ(decals.GetNumPersistent(), 1);
}

TEST_F(WorldStateTest, DecalTexturesAreSharedAndUnsafeNamesRefused)
{
    ASSERT_TRUE(LoadLevel());
    const std::string tga =
        imagewriter::Tga(4, 4, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0x80402010u; });
    MemoryWorldFile texture("scorch.tga", Bytes(tga.begin(), tga.end()), false);
    worldfile::SavedDecal a;
    a.position = {5.0f, 1.0f, 5.0f};
    a.flags = DECAL_FLAG_DIRECTION;
    a.life = 10.0f;
    a.texture = "scorch.tga";
    worldfile::SavedDecal b = a;
    // Differs from the first name only in case and must find the same texture, which is why one
    // texture is expected below.
    b.texture = "SCORCH.tga";
    worldfile::SavedDecal unsafe = a;
    unsafe.texture = "../../etc/passwd";
    worldfile::SavedDecal flat = a;
    flat.width = 0.0f;
    worldfile::SavedDecal broken = a; // "cube" without a value is an error of the texture loader
    broken.texture = "textures\\<scubeh.tga";
    RenderTest::LogLines log;
    // Six decals go in and three pieces come out: a, b and the closing a. That last one shows that
    // reading goes on correctly after the three skipped records.
    ASSERT_TRUE(
        Load(worldfile::SavedWorldState({worldfile::SavedDecalsChunk({a, b, unsafe, flat, broken, a})})));
    EXPECT_EQ(m_World->GetDecalState().GetNumDecalTextures(), 1);
    EXPECT_EQ(m_World->GetDecalState().NumPiecesInUse(), 3)
        << "the unsafe, the flat and the broken decal are skipped; the decals after them are read";
    EXPECT_TRUE(
        log.Has("WARNING: TerrainWorld::LoadState - decal texture <textures\\<scubeh.tga> has a broken "
                "option, decal skipped"))
        << log.All();
}

TEST_F(WorldStateTest, DecalTexturesUnderTheTexturesRootAreSavedByTheRoot)
{
    ASSERT_TRUE(LoadLevel());
    const char* before = GetRootPath("textures");
    // The old path is copied before the root is changed; before itself is later used only to tell
    // an unset root from a set one.
    const std::string previous = before != nullptr ? before : "";
    GetRootServer()->SetRootPath("textures", "gfx/");
    const std::string tga =
        imagewriter::Tga(4, 4, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0x80402010u; });
    MemoryWorldFile file("gfx/scorch.tga", Bytes(tga.begin(), tga.end()), false);
    // With the root at gfx/, this name leads to the memory file gfx/scorch.tga. Saving must turn
    // it back into the root form, so that a save still works when the root points to another
    // folder.
    Texture* texture = g_pRenderSg->CreateTexture("textures:scorch.tga");
    ASSERT_NE(texture, nullptr);
    WorldDecalParams d = FloorDecal(0, 60.0f);
    d.DecalTexture = texture;
    m_World->GetDecalState().RecordPersistent(d, GlobalTimer::GetTime());
    const Bytes saved = Save();
    const std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("textures:scorch.tga"), std::string::npos) << "written by the root, not the folder";
    EXPECT_EQ(text.find("gfx/"), std::string::npos);

    Reload();
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(m_World->GetDecalState().GetNumDecalTextures(), 1);
    EXPECT_EQ(m_World->GetDecalState().NumPiecesInUse(), 1);
    texture->Release();
    // The root is shared by the whole process, so it is put back for the tests that follow, with
    // null if it was not set before.
    GetRootServer()->SetRootPath("textures", before != nullptr ? previous.c_str() : nullptr);
}

// A breakable crate's explosion model is saved by its root's name and found again by it.
TEST_F(WorldStateTest, AnExplosionModelSavedByItsRootsNameIsFoundAgain)
{
    const char* before = GetRootPath("models");
    const std::string previous = before != nullptr ? before : "";
    GetRootServer()->SetRootPath("models", "props\\");
    MemoryWorldFile defines(
        "blasts.vsc", worldfile::ExplosionDefinesFile({worldfile::DemoBreakableCrate("props\\crate.vmf")}),
        false);
    // Gives the current world its explosion defines and returns crate 2. A reload brings a world
    // without them, so this must be called again after each one.
    auto breakable = [&]() -> TWorldModel&
    {
        m_World->m_ExplosionDefines = new ExplosionDefines();
        EXPECT_TRUE(m_World->m_ExplosionDefines->Load("blasts.vsc"));
        return Brush(2);
    };
    ASSERT_TRUE(LoadLevel());
    TWorldModel& crate = breakable();
    crate.m_ExplosionModel = m_World->m_ExplosionDefines->Find("props\\crate.vmf");
    ASSERT_NE(crate.m_ExplosionModel, nullptr);
    // Both bits are set so that the crate gets an object record and its model name is written into
    // it.
    crate.m_TMState |= TMS_SAVE_OBJECT | TMS_SAVE_NAMES;
    const Bytes saved = Save();
    const std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("models:crate.vmf"), std::string::npos);

    Reload();
    // Has to come before Load, because the saved name is looked up in the world's defines while
    // the state is read.
    TWorldModel& back = breakable();
    RenderTest::LogLines log;
    ASSERT_TRUE(Load(saved));
    ASSERT_NE(back.m_ExplosionModel, nullptr);
    EXPECT_STREQ(back.m_ExplosionModel->m_Name.Get(), "props\\crate.vmf");
    EXPECT_FALSE(log.Has("WARNING: Failed to restore explosion model <models:crate.vmf>"));
    GetRootServer()->SetRootPath("models", before != nullptr ? previous.c_str() : nullptr);
}

TEST_F(WorldStateTest, ObjectRecordsWithoutTheirBrushAndDynamicObjects)
{
    ASSERT_TRUE(LoadLevel());
    worldfile::SavedObject unknown;
    unknown.saveId = 42;
    worldfile::SavedObject moved;
    moved.saveId = 4;
    // At z = 18 the crate would be out of room 0, so finding it still in room 0 below proves that
    // this record was not applied.
    moved.matrix = worldfile::SavedTranslation({8.0f, 0.5f, 18.0f});
    worldfile::SavedObject dynamic;
    dynamic.saveId = 0;
    // The optional parts are filled in so that reading past a dynamic object has to step over its
    // physics data and its controller too.
    dynamic.physicsData = Bytes(5, 0xAB);
    dynamic.hasController = true;
    // An unknown id ends its chunk (crate 4's record after it is not read); dynamic objects are
    // read past without a brush; the chunks after both are still read.
    ASSERT_TRUE(Load(worldfile::SavedWorldState({worldfile::SavedObjectsChunk({unknown, moved}),
                                                 worldfile::SavedObjectsChunk({}, {dynamic, dynamic}),
                                                 worldfile::SavedLampsChunk({{1, 9}})})));
    EXPECT_TRUE(Lists(m_World->m_VisAreas[0], &Brush(4)));
    EXPECT_EQ(Brush(1).m_UserValue, 9u);
}

TEST_F(WorldStateTest, LoosePartsOfABrokenBrushAreSavedAndMadeAgainBesideIt)
{
    ASSERT_TRUE(LoadLevel());
    Matrix4 at;
    at.SetIdentity();
    at.SetTranslationPart(Vector3(3.0f, 0.5f, 6.0f));
    // The part is made from brush 2 and shares its save id, so two models then answer to id 2; the
    // lookup by id must still return the brush.
    TWorldModel* part = m_World->CreateDynamicBrush("slab.vmf", at, &Brush(2));
    ASSERT_NE(part, nullptr);
    part->m_UserValue = 77;
    RenderTest::LogLines log;
    const Bytes saved = Save();
    EXPECT_FALSE(log.Has("WARNING: TerrainWorld::SaveState")) << log.All();

    Reload();
    // This list holds loose parts and not the level's own brushes, so it is empty in a fresh level
    // and the one entry after the load is the restored part.
    ASSERT_EQ(m_World->m_WorldModels.Size(), 0);
    ASSERT_TRUE(Load(saved));
    ASSERT_EQ(m_World->m_WorldModels.Size(), 1);
    TWorldModel& back = *m_World->m_WorldModels[0];
    EXPECT_STREQ(back.GetModelName(), "slab.vmf");
    EXPECT_EQ(back.m_UserValue, 77u);
    EXPECT_EQ(back.m_SaveID, 2u);
    const Vector3 p = back.GetWorldMatrix().GetTranslation();
    EXPECT_NEAR(p.x, 3.0f, 1e-4f);
    EXPECT_NEAR(p.z, 6.0f, 1e-4f);
    EXPECT_TRUE(InAnyRoom(&back));
    EXPECT_FALSE(log.Has("WARNING: ")) << log.All();
    // The brushes keep their own records: the one the part came from is still found by its id.
    EXPECT_EQ(BySaveId(2), &Brush(2));

    // A part whose brush is not in the world is read past, and the chunks after it still read.
    worldfile::SavedObject orphan;
    orphan.saveId = 42;
    ASSERT_TRUE(Load(worldfile::SavedWorldState(
        {worldfile::SavedObjectsChunk({}, {orphan}), worldfile::SavedLampsChunk({{1, 9}})})));
    // Still one: the orphan adds no part, and the one restored before stays as it was.
    EXPECT_EQ(m_World->m_WorldModels.Size(), 1);
    EXPECT_TRUE(log.Has("WARNING: TerrainWorld::LoadState - a loose part of object 42"));
    EXPECT_EQ(Brush(1).m_UserValue, 9u);
}

TEST_F(WorldStateTest, BrokenRecordsFailTheLoad)
{
    ASSERT_TRUE(LoadLevel());
    worldfile::SavedObject badMark;
    badMark.saveId = 2;
    badMark.mark = 'x';
    worldfile::SavedObject huge;
    huge.saveId = 2;
    huge.physicsData = Bytes(4, 1);
    Bytes hugeChunk = worldfile::SavedObjectsChunk({huge});
    // The physics data size field says 0x10000 bytes: above a 16-bit value.
    const size_t sizeAt = 8 + 4 + 12 + 64 + 4 + 4 + 1 + 1;
    // The third byte of a little-endian size counts in steps of 65536, so setting it to 1 pushes
    // the size over the 16-bit limit. The offset sum of 98 starts with the 8-byte chunk header and
    // must follow any change to the record's layout.
    hugeChunk[sizeAt + 2] = 1;
    Bytes truncated = worldfile::SavedObjectsChunk({huge});
    truncated.resize(truncated.size() - 6);
    // The chunk's size is set to the bytes that remain, so the chunk is whole and only the record
    // inside it ends too early. Just the low byte is written, which works while the payload stays
    // below 256 bytes.
    truncated[4] = uint8_t(truncated.size() - 8);
    // Brush 2 exists, so the failure can't come from an unknown id. The second field is 255, where
    // the record that loads in the threshold test has 256.
    const Bytes badAnimation =
        worldfile::SavedAnimationsChunk({{2, 255, 2, 0.5f, 0.0f, 1.0f, 1.0f, {-1, -1}}}, {});
    for (const Bytes& chunk : {worldfile::SavedObjectsChunk({badMark}), hugeChunk, truncated, badAnimation})
    {
        // Each broken chunk gets a fresh world, so nothing a failed load left behind can affect
        // the next case.
        Reload();
        EXPECT_FALSE(Load(worldfile::SavedWorldState({chunk})));
    }
}

TEST_F(WorldStateTest, ObjectRecordFieldsRoundTrip)
{
    ASSERT_TRUE(LoadLevel());
    TWorldModel& crate = Brush(2);
    // Two of these bits show the difference checked at the end: 0x8000 comes back with the record,
    // while 0x4000 is dropped.
    crate.m_TMState |= 0x10 | 0x8000 | 0x4000;
    crate.m_UserValue = 1234;
    const uint8_t init[] = {1, 2, 3};
    // The array is handed to the brush and not freed here; m_PhysicsInitSize must match its
    // length, since the saved bytes are compared over that size.
    crate.m_PhysicsInit = new uint8_t[3];
    std::memcpy(crate.m_PhysicsInit, init, 3);
    crate.m_PhysicsInitSize = 3;
    crate.m_PhysicsUserParam = 17;
    const Bytes saved = Save();

    Reload();
    ASSERT_TRUE(Load(saved));
    TWorldModel& back = Brush(2);
    EXPECT_EQ(back.m_UserValue, 1234u);
    EXPECT_EQ(back.m_PhysicsUserParam, 17u);
    ASSERT_EQ(back.m_PhysicsInitSize, 3);
    EXPECT_EQ(std::memcmp(back.m_PhysicsInit, init, 3), 0);
    EXPECT_NE(back.m_TMState & 0x8000, 0u) << "removed again";
    EXPECT_EQ(back.m_TMState & 0x4000, 0u) << "passing bits are not restored";
}

} // namespace
} // namespace Vesk::test
