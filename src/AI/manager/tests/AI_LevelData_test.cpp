// The global AI chunk in each of its versions, the fader texts, the restoring rule and damaged
// chunks; the jobs file's blocks and job parameters; the bounded file names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_LevelData.h"
#include "AI/manager/AI_LevelDataReaders.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/VScript.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIDemoData.h"
#include "support/AIChunkWriter.h"
#include "support/FatalTrap.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using utility::Variant;

// The tests of the global chunk start from this data, which holds a sample of each kind of part
// whatever version is asked for. The version is only stored, so with 0x1000 the obstacle, the
// boxes and the faders are still filled in, and what comes back after reading shows which of them
// that version carries.
aichunk::GlobalData FullData(uint32_t version)
{
    aichunk::GlobalData d;
    d.version = version;
    d.boundsMin = {-100.0f, -10.0f, -200.0f};
    d.boundsMax = {300.0f, 40.0f, 250.0f};
    aichunk::Obstacle o;
    o.id = StringToFourCC("CRT1");
    o.position = {5.0f, 0.0f, 6.0f};
    d.obstacles.push_back(o);
    d.visionBoxes.push_back({StringToFourCC("BUSH"), {0, 0, 0}, {10, 5, 10}, 0.5f, 0.25f, 1});
    // The blanks around "2D" belong to the case: the token has to be recognised with a space
    // before and after it. The next record's "2DX" holds the same letters and must not count, so a
    // plain search for the substring would not do.
    d.faders.push_back({StringToFourCC("FAD1"), {1, 2, 3}, 0.5f, 20.0f, "loud, 2D ,near"});
    d.faders.push_back({StringToFourCC("FAD2"), {4, 5, 6}, 0.0f, 8.0f, "2DX,3D"});
    d.hideBodyBoxes.push_back({StringToFourCC("HIDE"), {-1, -1, -1}, {1, 1, 1}});
    return d;
}

// Passes the body's full size as the chunk size, so the stream and the chunk end together. A case
// where the two must differ calls ReadGlobalData directly.
GlobalDataResult Read(const std::vector<uint8_t>& body, GlobalAIData& out, bool restoring = false)
{
    test::MemoryLoad load(body);
    return ReadGlobalData(&load, uint32_t(body.size()), restoring, out);
}

TEST(AILevelData, EachVersionReadsThePartsItHas)
{
    struct Case
    {
        uint32_t version;
        size_t obstacles, boxes, faders, hide;
        bool flag;
    };
    // Each version keeps the parts of the one before and adds one thing: 0x1001 the obstacles,
    // 0x1002 the vision boxes, 0x1003 the faders, 0x1004 the flag of a vision box and 0x1005 the
    // hide-body boxes.
    for (Case c : {Case{0x1000, 0, 0, 0, 0, false}, Case{0x1001, 1, 0, 0, 0, false}, Case{0x1002, 1, 1, 0, 0, false},
                   Case{0x1003, 1, 1, 2, 0, false}, Case{0x1004, 1, 1, 2, 0, true}, Case{0x1005, 1, 1, 2, 1, true}})
    {
        const std::vector<uint8_t> body = aichunk::GlobalBody(FullData(c.version));
        GlobalAIData data;
        ASSERT_EQ(Read(body, data), GLOBAL_DATA_OK) << std::hex << c.version;
        EXPECT_EQ(data.version, c.version);
        EXPECT_EQ(data.boundsMin.z, -200.0f);
        EXPECT_EQ(data.boundsMax.x, 300.0f);
        EXPECT_EQ(data.obstacles.size(), c.obstacles);
        EXPECT_EQ(data.visionBoxes.size(), c.boxes);
        EXPECT_EQ(data.faders.size(), c.faders);
        EXPECT_EQ(data.hideBodyBoxes.size(), c.hide);
        if (!data.visionBoxes.empty())
        {
            // FullData sets the flag to 1 in every version. With 0x1002 and 0x1003 the box arrives
            // but its flag reads false, so a version without the flag must leave it at false.
            EXPECT_EQ(data.visionBoxes[0].flag, c.flag) << std::hex << c.version;
            EXPECT_EQ(data.visionBoxes[0].density2, 0.25f);
        }
        if (data.faders.size() == 2)
        {
            EXPECT_TRUE(data.faders[0].is2D);  // "2D" among the tokens
            EXPECT_FALSE(data.faders[1].is2D); // "2DX" is another token
            EXPECT_EQ(data.faders[1].value2, 8.0f);
        }
    }
    // The values just below and just above the known range, and zero. They must give a result of
    // their own, distinct from GLOBAL_DATA_FAILED, which stands for a damaged chunk of a known
    // version.
    for (uint32_t version : {0x0FFFu, 0x1006u, 0u})
    {
        aichunk::GlobalData d = FullData(0x1005);
        d.version = version;
        GlobalAIData data;
        EXPECT_EQ(Read(aichunk::GlobalBody(d), data), GLOBAL_DATA_UNKNOWN_VERSION) << version;
    }
}

TEST(AILevelData, ALongFaderTextIsCutAndTheNextRecordStaysAligned)
{
    aichunk::GlobalData d = FullData(0x1005);
    // 128 letters and ",2D" make 131 characters. The reader keeps 127 of them, so the last letter
    // and the token are lost, but all 131 must still be consumed from the stream.
    d.faders[0].text = std::string(128, 'a') + ",2D";
    ASSERT_EQ(d.faders[0].text.size(), 131u);
    GlobalAIData data;
    ASSERT_EQ(Read(aichunk::GlobalBody(d), data), GLOBAL_DATA_OK);
    ASSERT_EQ(data.faders.size(), 2u);
    EXPECT_EQ(std::string(data.faders[0].text.Get()), std::string(127, 'a'));
    EXPECT_FALSE(data.faders[0].is2D); // the token was cut off
    // If the cut-off characters were left unread, this identifier would be taken from the tail of
    // the first text. The hide-body box checked next lies behind both faders and shows that the
    // alignment holds to the end.
    EXPECT_EQ(data.faders[1].id, StringToFourCC("FAD2"));
    EXPECT_EQ(data.hideBodyBoxes.size(), 1u);
}

// The chunk is of the newest version and holds every part, so the empty lists come from the
// restoring argument alone. Leaving those parts out still counts as success.
TEST(AILevelData, RestoringKeepsBoundsAndObstaclesOnly)
{
    GlobalAIData data;
    ASSERT_EQ(Read(aichunk::GlobalBody(FullData(0x1005)), data, true), GLOBAL_DATA_OK);
    EXPECT_EQ(data.boundsMax.y, 40.0f);
    EXPECT_EQ(data.obstacles.size(), 1u);
    EXPECT_TRUE(data.visionBoxes.empty());
    EXPECT_TRUE(data.faders.empty());
    EXPECT_TRUE(data.hideBodyBoxes.empty());
}

TEST(AILevelData, CountsAreCheckedAgainstTheChunksBytes)
{
    const std::vector<uint8_t> body = aichunk::GlobalBody(FullData(0x1005));
    // The obstacle count follows the version, the reserved word and the bounds.
    std::vector<uint8_t> huge = body;
    // At 16 bytes a record, 0x10000000 records come to 2^32 bytes, which wraps to 0 in 32-bit
    // arithmetic. A count like this has to be refused before it is used to reserve or read
    // anything.
    const uint32_t many = 0x10000000;
    // Offset 32 is 4 bytes of version, 4 of the reserved word and 24 for two bounds of three
    // floats.
    std::memcpy(&huge[32], &many, 4);
    GlobalAIData data;
    ::Vesk::test::LogLines log;
    EXPECT_EQ(Read(huge, data), GLOBAL_DATA_FAILED);
    EXPECT_TRUE(log.Contains("dynamic obstacles do not fit"));
    // A chunk cut anywhere fails, within its bytes, even when the stream goes on.
    for (size_t cut = 4; cut < body.size(); ++cut)
    {
        // The stream holds the complete body on each turn, and only the size passed below is
        // shortened. A reader that trusted the stream's end would succeed here, and the position
        // check would show it had read past its chunk.
        test::MemoryLoad load(body);
        GlobalAIData part;
        EXPECT_EQ(ReadGlobalData(&load, uint32_t(cut), false, part), GLOBAL_DATA_FAILED) << cut;
        EXPECT_LE(load.Position(), cut);
    }
}

class TestLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
};

TEST(AILevelData, TheManagerAnswersTrueOnSuccessAndKeepsTheData)
{
    Manager manager;
    const std::vector<uint8_t> body = aichunk::GlobalBody(FullData(0x1003));
    {
        test::MemoryLoad load(body);
        ::Vesk::test::LogLines log;
        EXPECT_TRUE(manager.LoadGlobalData(&load, 0, false));
        EXPECT_TRUE(log.Contains("AI data 0x1003"));
    }
    EXPECT_EQ(manager.GetGlobalData().faders.size(), 2u);
    // 60 bytes take in the 32 bytes before the obstacle count and the 4 of the count itself, so
    // reading gets under way and fails later, in the data behind it.
    std::vector<uint8_t> broken(body.begin(), body.begin() + 60);
    test::MemoryLoad load(broken);
    EXPECT_FALSE(manager.LoadGlobalData(&load, 0, false));
    // The first load left two faders in the manager. A failed load must not leave them standing as
    // if they belonged to the new level.
    EXPECT_TRUE(manager.GetGlobalData().faders.empty());
}

// A part's reader gets the manager and the source and answers for the part.
bool ReadAnchorsAsStreamed(IManager* manager, const LevelDataSource& source)
{
    // The answer depends on the source, so the table's test can tell a reader that ran and said no
    // from a table that had no reader to run.
    return manager != nullptr && source.stream != nullptr;
}

// Differs from the other reader in its address and in answering true without a stream. Both
// differences are used: the first to provoke the refusal, the second to reveal a replaced entry.
bool ReadAnchorsOtherwise(IManager*, const LevelDataSource&)
{
    return true;
}

TEST(AILevelData, TheReadersTableRefusesWhatItCannotServe)
{
    Manager manager;
    LevelDataReaders readers;
    LevelDataSource source;
    EXPECT_FATAL(EXPECT_FALSE(readers.Read(LEVEL_DATA_ANCHORS, &manager, source)),
                 "no reader registered for the level's anchors");
    EXPECT_FATAL(EXPECT_FALSE(readers.Register(NUM_LEVEL_DATA_PARTS, &ReadAnchorsAsStreamed)),
                 "part < NUM_LEVEL_DATA_PARTS");
    EXPECT_FATAL(EXPECT_FALSE(readers.Register(LEVEL_DATA_ANCHORS, nullptr)), "reader != NULL");
    // Neither refused registration may leave anything in the slot. Find answers null for an empty
    // slot without the fatal error that Read raises.
    EXPECT_EQ(readers.Find(LEVEL_DATA_ANCHORS), nullptr);

    EXPECT_TRUE(readers.Register(LEVEL_DATA_ANCHORS, &ReadAnchorsAsStreamed));
    // Registering the same function again is accepted, so start-up code may run twice. Only a
    // different function for an occupied part is fatal.
    EXPECT_TRUE(readers.Register(LEVEL_DATA_ANCHORS, &ReadAnchorsAsStreamed));
    EXPECT_FATAL(EXPECT_FALSE(readers.Register(LEVEL_DATA_ANCHORS, &ReadAnchorsOtherwise)),
                 "a second reader for the level's anchors");
    // False here comes from the first reader, because the source has no stream yet. Had the
    // refused reader taken the slot, the answer would be true.
    EXPECT_FALSE(readers.Read(LEVEL_DATA_ANCHORS, &manager, source));
    const std::vector<uint8_t> body(4, 0);
    test::MemoryLoad load(body);
    source.stream = &load;
    EXPECT_TRUE(readers.Read(LEVEL_DATA_ANCHORS, &manager, source));
    EXPECT_EQ(readers.Find(LEVEL_DATA_PATHS), nullptr);
}

// ---- jobs ---------------------------------------------------------------------------------

using test::LoadedTree;

// Shared by the tests that look up jobs. It holds deliberate near-duplicates: a second job whose
// name differs only in case, a second block for GRD1 with its type in lower case, and an actor
// whose "$JobName" is a number. The order of the blocks matters, since the first one for an
// identifier has to win.
void JobsFile(VScriptSave::Block& root)
{
    VScriptSave::Block* guard = root.NewBlock("Actor", "GRD1");
    VScriptSave::Block* job = guard->NewBlock("Job", "Default");
    job->NewKey("$JobName")->AddString("Patrol");
    job->NewKey("Speed")->AddFloat(1.5f);
    job->NewKey("Laps")->AddInt(3);
    job->NewKey("Loud")->AddBool(false);
    VScriptSave::Key* pos = job->NewKey("Pos");
    pos->AddFloat(1.0f);
    pos->AddFloat(2.0f);
    pos->AddFloat(3.0f);
    // Two floats are neither a single value nor a vector of three, so this key has no parameter
    // type to become. BuildJobParams logs it and leaves it out without failing the job.
    VScriptSave::Key* pair = job->NewKey("Pair");
    pair->AddFloat(1.0f);
    pair->AddFloat(2.0f);
    guard->NewBlock("Job", "default")->NewKey("$JobName")->AddString("Other case");
    root.NewBlock("actor", "GRD1")->NewBlock("Job", "Default")->NewKey("$JobName")->AddString("Second block");
    root.NewBlock("Actor", "NONM")->NewBlock("Job", "Default")->NewKey("$JobName")->AddInt(4);
}

TEST(AILevelData, JobsComeFromTheFirstActorBlockOfTheIdentifier)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    JobsFile(root);
    LoadedTree tree(root);
    const VScriptBlock* job = FindJobBlock(tree.script, StringToFourCC("GRD1"), "Default");
    ASSERT_NE(job, nullptr);
    utility::VariantTableParams params;
    const char* name = nullptr;
    ::Vesk::test::LogLines log;
    ASSERT_TRUE(BuildJobParams(job, params, &name));
    EXPECT_STREQ(name, "Patrol");
    EXPECT_TRUE(log.Contains("key <Pair>"));
    // The job block has six keys, and dropping "Pair" leaves five.
    EXPECT_EQ(params.Size(), 5u); // "$JobName", Speed, Laps, Loud, Pos
    ASSERT_NE(params.Find("Pos"), nullptr);
    EXPECT_EQ(params.Find("Pos")->value.Type, Variant::VARIANT_TYPE_VECTOR3);
    EXPECT_EQ(params.Find("Pos")->value.GetVector3().z, 3.0f);
    EXPECT_EQ(params.Find("Laps")->value.GetInt(), 3);
    EXPECT_EQ(params.Find("Pair"), nullptr);
    EXPECT_STREQ(params.Find("$JobName")->value.GetString(), "Patrol");

    EXPECT_EQ(FindJobBlock(tree.script, StringToFourCC("GRD1"), "DEFAULT"), nullptr); // levels have case
    EXPECT_EQ(FindJobBlock(tree.script, StringToFourCC("grd1"), "Default"), nullptr);
    EXPECT_EQ(FindJobBlock(tree.script, StringToFourCC("NOPE"), "Default"), nullptr);
    // The lookup matches only the actor and the level, so it finds this block. The unusable name
    // comes to light in BuildJobParams, which then answers false.
    const VScriptBlock* noName = FindJobBlock(tree.script, StringToFourCC("NONM"), "Default");
    ASSERT_NE(noName, nullptr);
    utility::VariantTableParams none;
    EXPECT_FALSE(BuildJobParams(noName, none, &name)); // "$JobName" is not a text
}

// Actors for ApplyJobs: their job identifiers and the jobs they were given.
alignas(16) unsigned char g_Actors[2][16];
// Runs parallel to g_Actors: entry 0 belongs to the first actor, entry 1 to the second.
uint32_t g_JobIds[2] = {0, 0};
std::string g_Assigned;
// Compares addresses and never looks into the actor, because g_Actors is raw storage and no Actor
// was constructed in it.
uint32_t JobIdOf(const Actor* actor)
{
    return actor == static_cast<const void*>(g_Actors[0]) ? g_JobIds[0] : g_JobIds[1];
}
// Records the call as job, level and number of parameters, for example "Patrol/Default/5". Missing
// parameters count as 0.
bool AssignJob(Actor*, const char* job, const utility::VariantTableParams* params, const char* level)
{
    g_Assigned = std::string(job) + "/" + level + "/" + std::to_string(params != nullptr ? params->Size() : 0);
    return true;
}

TEST(AILevelData, ApplyJobsFindsTheActorsJob)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    JobsFile(root);
    LoadedTree tree(root);
    // The hooks are shared by the whole program, so the registered set is kept here and put back
    // at the end for the tests that follow.
    const LevelDataHooks registered = GetLevelDataHooks();
    LevelDataHooks hooks;
    hooks.jobIdOf = &JobIdOf;
    hooks.assignJob = &AssignJob;
    SetLevelDataHooks(hooks);
    Manager manager;
    // The jobs file as the level's initialisation leaves it in the manager.
    VScript& jobs = const_cast<VScript&>(manager.GetJobs());
    ASSERT_NE(jobs.Load(tree.image.data(), uint32_t(tree.image.size()), "jobs"), nullptr);
    Actor* guard = static_cast<Actor*>(static_cast<void*>(g_Actors[0]));
    Actor* nobody = static_cast<Actor*>(static_cast<void*>(g_Actors[1]));
    g_JobIds[0] = StringToFourCC("GRD1");
    EXPECT_TRUE(manager.ApplyJobs(guard, "Default"));
    EXPECT_EQ(g_Assigned, "Patrol/Default/5");
    // Cleared so that the empty string checked below proves that none of the three refused calls
    // reached the assign hook.
    g_Assigned.clear();
    EXPECT_FALSE(manager.ApplyJobs(guard, "Night"));
    EXPECT_FALSE(manager.ApplyJobs(nobody, "Default")); // job identifier 0
    EXPECT_FALSE(manager.ApplyJobs(guard, nullptr));
    EXPECT_EQ(g_Assigned, "");
    SetLevelDataHooks(registered);
}

TEST(AILevelData, FileNamesAreBounded)
{
    char name[64];
    EXPECT_TRUE(FormatJobsFileName(name, sizeof(name), "harbour"));
    EXPECT_STREQ(name, "game:Levels\\harbour\\jobs.veskvs");
    EXPECT_TRUE(FormatZonesFileName(name, sizeof(name), "game:Levels\\", "harbour"));
    EXPECT_STREQ(name, "game:Levels\\harbour\\zones.veskvs");
    ::Vesk::test::LogLines log;
    const std::string longName(60, 'm');
    // The folder prefix takes 12 characters, the name 60 and the file part 12: 84 in all, against
    // 63 and a terminator in the buffer. On refusal the buffer is emptied, so no cut-off path can
    // be opened by mistake.
    EXPECT_FALSE(FormatJobsFileName(name, sizeof(name), longName.c_str()));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(FormatZonesFileName(name, sizeof(name), "game:Levels\\", longName.c_str()));
    // With 12, 5 and 12 characters this path would fit easily. It is refused for its content,
    // since ".." would lead out of the levels folder.
    EXPECT_FALSE(FormatJobsFileName(name, sizeof(name), "..\\up"));
    EXPECT_TRUE(log.Contains("WARNING: "));
}

// The level AI's inputs as seeds of its fuzz target: a selector byte, then the bytes.
TEST(AILevelData, TheInputsAreFuzzSeeds)
{
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_level";
    // With an error code the call does not throw. If the directory could not be made, the files
    // cannot be opened and the stream check in the writer below reports it.
    std::error_code ec;
    std::filesystem::create_directories(seeds, ec);
    auto write = [&seeds](const char* name, uint8_t selector, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(seeds / name, std::ios::binary);
        out.put(char(selector));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.good()) << name;
    };
    // The selector names the kind of input: 0 for the global chunk, 1 for the jobs file, 2 for the
    // anchors file and 3 for saved events.
    write("global_1003", 0, aichunk::GlobalBody(FullData(0x1003)));
    write("global_1005", 0, aichunk::GlobalBody(FullData(0x1005)));
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    JobsFile(root);
    LoadedTree jobs(root);
    write("jobs", 1, jobs.image);
    for (const demo::AIDemoFile& file : demo::MakeAIDemoFiles())
        if (file.name == "Scripts\\anchors.veskvs") // "VDVS", then the image
            write("anchors", 2, std::vector<uint8_t>(file.bytes.begin() + 4, file.bytes.end()));
    SetAITime(5.0f);
    EventScriptSystem events(nullptr);
    events.Initialize();
    events.RegisterEventHandler("EssAttentionAlarm", nullptr, "Alarm");
    events.PostEvent(ESS_ATTENTION_ALARM, Variant::MakeString("noise"));
    events.PostEvent(ESS_SWITCH_LIGHT, Variant::MakeDWORD2(7, 1));
    events.Invoke("x = 1", 3.0f);
    events.InvokeFunction("Level", "Later", 1.0f, Variant::MakeInt(4));
    test::MemorySave save;
    ASSERT_TRUE(events.Save(&save));
    write("events", 3, save.bytes);
    // The AI clock is global, so it goes back to 0 for whatever test runs next.
    SetAITime(0.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai
