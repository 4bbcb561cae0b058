// Anchor classes from configuration blocks, their registers, script anchors on the real script
// host, the place test and the synchronised anchors' events and sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/manager/AI.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/VScript.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/VScriptSave.h"
#include "Script/ScriptManager.h"
#include "databuilder/AIAnchorDemo.h"
#include "databuilder/AIDemoData.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using utility::Variant;

using test::LoadedTree;

// Actors the anchors hand on but never read.
alignas(16) unsigned char g_Actors[3][16];
// Slots 0 to 2 exist. No Actor is ever constructed in them, so a result may be compared or passed
// on but not dereferenced. Slot 2 also serves as the Manager address in the way point test.
Actor* ActorAt(int i)
{
    return static_cast<Actor*>(static_cast<void*>(g_Actors[i]));
}

// The anchors without the NPC's hooks (a level AI made earlier in the process installs them),
// so the stand-in actors and managers above are handed on, never followed.
struct NoNpcHooks
{
    // The member initialiser reads the current hooks before the body replaces them with an empty
    // set. Swapping that order would save the empty set and lose the real hooks for later tests in
    // the process.
    NoNpcHooks() : saved(IAnchor::GetNpcHooks()) { IAnchor::SetNpcHooks({}); }
    // Runs on early returns too, so an ASSERT that leaves a test half-way still puts the hooks
    // back. Guards that overlap must end in the reverse order of their creation.
    ~NoNpcHooks() { IAnchor::SetNpcHooks(saved); }
    IAnchor::NpcHooks saved;
};

// The params block of a script anchor, plus the extra keys.
std::unique_ptr<IAnchor> ScriptClass(const char* className, const char* script,
                                     void (*extra)(VScriptSave::Block&) = nullptr)
{
    // Builds the data as a save block, turns it into a loaded tree and feeds that to a new class.
    // Failures are recorded with EXPECT, which does not stop the test, so a class that could not
    // be made comes back as null.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* params = root.NewBlock("params");
    params->NewKey("Execute time")->AddFloat(1.0f);
    params->NewKey("Notify time")->AddFloat(0.5f);
    params->NewKey("Use time")->AddFloat(4.0f);
    params->NewKey("Script")->AddString(script);
    params->NewKey("Use Group")->AddInt(0);
    // The extra keys have to go in before the tree is built from root, because the class is loaded
    // from the tree.
    if (extra != nullptr)
        extra(*params);
    // The tree ends with this function while the class is used long afterwards, so callers depend
    // on the class holding nothing that points into the tree.
    LoadedTree tree(root);
    std::unique_ptr<IAnchor> anchorClass(IAnchor::CreateByName(className, StringToFourCC("SCR1")));
    EXPECT_NE(anchorClass, nullptr);
    if (anchorClass != nullptr)
    {
        // LoadParams takes the whole anchor block, while LoadRegisters takes only its "params"
        // child.
        EXPECT_TRUE(anchorClass->LoadParams(tree.block));
        EXPECT_TRUE(anchorClass->LoadRegisters(tree.block->GetChildBlock("params")));
    }
    return anchorClass;
}

TEST(Anchor, TheDemoConfigurationHasOneClassOfEachKindAndASearchCorner)
{
    const std::vector<demo::AIDemoFile> files = demo::MakeAIDemoFiles();
    const auto file = std::find_if(files.begin(), files.end(),
                                   [](const demo::AIDemoFile& f) { return f.name == demo::kDemoAnchorsFile; });
    ASSERT_NE(file, files.end());
    VScript base;
    // Parsing starts 4 bytes into the file, and the length is reduced by the same 4 so that it
    // still ends at the last byte.
    const VScriptBlock* root = base.Load(file->bytes.data() + 4, uint32_t(file->bytes.size() - 4), "anchors");
    ASSERT_NE(root, nullptr);
    AnchorClassList classes;
    ::Vesk::test::LogLines log;
    // Load returns the number of classes it accepted: one for each kind and the search corner as
    // the extra one. If the count is wrong, the first logged line is printed with the failure.
    EXPECT_EQ(classes.Load(root), 6u) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_TRUE(log.lines.empty());
    // The first NUM_KINDS entries stand in kind order, so the index doubles as the expected kind.
    // The extra class of a repeated kind therefore has to stand behind them in the demo data.
    for (uint32_t kind = 0; kind < IAnchor::NUM_KINDS; ++kind)
        EXPECT_EQ(classes[kind]->GetKind(), kind);
    const IAnchor* window = classes.Find(StringToFourCC("WNDW"));
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->GetRegCache()->GetStringCache().Find("Look"), VESK_INVALID);
    // The comparison is for the exact set, so a stray execute, notify or search bit fails as well
    // as a missing one.
    EXPECT_EQ(window->GetFlags(), IAnchor::F_NEED_TURN | IAnchor::F_CONCRETE_USE_TIME | IAnchor::F_USE_IN_PATROL);
    // The search corner is an animation anchor for the searching guards.
    const IAnchor* corner = classes.Find(StringToFourCC("SRCH"));
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->GetKind(), window->GetKind());
    // Differs from the window in one bit: usable when searching instead of on patrol.
    EXPECT_EQ(corner->GetFlags(), IAnchor::F_NEED_TURN | IAnchor::F_CONCRETE_USE_TIME | IAnchor::F_USE_IN_FIND);
}

TEST(Anchor, AnchorBlocksThatBreakARuleAreSkipped)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // Adds one "Anchor" block under the given id. A null className leaves a config block without
    // "Class", and config set to false leaves the config block out altogether. The block is
    // returned so that a caller can hang a "params" block on it.
    auto add = [&root](const char* id, const char* className, bool config = true)
    {
        VScriptSave::Block* block = root.NewBlock("Anchor", id);
        if (config)
        {
            VScriptSave::Block* c = block->NewBlock("config");
            if (className != nullptr)
                c->NewKey("Class")->AddString(className);
        }
        return block;
    };
    // The one block that loads. It has no "params" block, so a FirePointAnchor gets by without any
    // register data.
    add("Anchor:GOOD", "FirePointAnchor");
    add("NOCOLON", "FirePointAnchor");
    add("Anchor:TOOLONG", "FirePointAnchor");
    // The part after the colon must have exactly four characters: FIVE5 has five, TOOLONG seven
    // and AB two. An id without a colon is reported as an error, the wrong lengths as warnings.
    add("Anchor:FIVE5", "FirePointAnchor");
    add("Anchor:AB", "FirePointAnchor");
    // Same id as the first block. The later one is refused and the earlier one stays, so the
    // duplicate does not raise the count.
    add("Anchor:GOOD", "FirePointAnchor");
    add("Anchor:NCFG", "FirePointAnchor", false);
    add("Anchor:NCLS", nullptr);
    add("Anchor:BADC", "Bench");
    // Gets furthest of the refused blocks: id, config and class name are fine and the class is
    // made, but a lone bool "Hide Weapon" is not enough for its registers, so the class is dropped
    // again.
    add("Anchor:REGS", "AlertAnchor")->NewBlock("params")->NewKey("Hide Weapon")->AddBool(true);
    LoadedTree tree(root);
    AnchorClassList classes;
    ::Vesk::test::LogLines log;
    // Ten blocks go in and one class comes out; the other nine each leave their own message below.
    // A refused block does not end the load, since the messages reach down to REGS, the last one.
    EXPECT_EQ(classes.Load(tree.block), 1u);
    for (const char* text : {"Error: Bad anchor id NOCOLON", "WARNING: Bad anchor id TOOLONG", "WARNING: Bad anchor id FIVE5",
                             "WARNING: Bad anchor id AB", "WARNING: Anchor with id Anchor:GOOD already loaded",
                             "WARNING: Bad format: no config block for anchor NCFG",
                             "WARNING: Can't load class name for anchor NCLS",
                             "WARNING: Can't create anchor with class name Bench", "WARNING: Can't load regs anchor REGS"})
        EXPECT_TRUE(log.Contains(text)) << text;
}

TEST(Anchor, ConfigFlagsTakeTheirDefaults)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    LoadedTree empty(root);
    CustomAnimationAnchor plain(1);
    // A new class has no flags at all. "Need turn" and "Concrete use time" come on only when
    // LoadParams runs and finds no key for them, so a class that skipped LoadParams differs from
    // one loaded from an empty block.
    EXPECT_EQ(plain.GetFlags(), 0u);
    EXPECT_EQ(plain.GetClassExecuteTime(), -1.0f);
    EXPECT_EQ(plain.GetClassNotifyInterval(), 1.0f);
    plain.LoadParams(empty.block);
    EXPECT_EQ(plain.GetFlags(), IAnchor::F_NEED_TURN | IAnchor::F_CONCRETE_USE_TIME);

    VScriptSave::Block set{VScriptSave::Block::Root{}};
    // The five bool keys from here on are each given the opposite of their default, so a key that
    // was ignored shows up as a wrong bit. The two that default to on can only be cleared by an
    // explicit false.
    set.NewKey("Execute")->AddBool(true);
    set.NewKey("Notify")->AddBool(true);
    set.NewKey("Need turn")->AddBool(false);
    set.NewKey("Concrete use time")->AddBool(false);
    set.NewKey("Can use in patrol")->AddBool(true);
    set.NewKey("Name")->AddString("bench");
    set.NewKey("Notify interval")->AddFloat(2.0f);
    set.NewKey("Use time")->AddFloat(7.0f);
    LoadedTree tree(set);
    CustomAnimationAnchor loaded(1);
    loaded.LoadParams(tree.block);
    EXPECT_EQ(loaded.GetFlags(), IAnchor::F_EXECUTE | IAnchor::F_NOTIFY | IAnchor::F_USE_IN_PATROL);
    EXPECT_STREQ(loaded.GetName(), "bench");
    EXPECT_EQ(loaded.GetClassNotifyInterval(), 2.0f);
    EXPECT_EQ(loaded.GetClassUseTime(), 7.0f);
    EXPECT_EQ(loaded.GetClassExecuteTime(), -1.0f); // absent: unchanged
}

TEST(Anchor, ClassesAreMadeByTheirExactNames)
{
    // The order is that of the kind numbers, because the loop uses the index both to pick the name
    // and as the expected GetKind. A new kind needs its name added at the matching place.
    const char* names[] = {"AlertAnchor", "ScriptAnchor", "AnimationAnchor", "ScriptSynchroAnchor",
                           "FirePointAnchor"};
    for (uint32_t kind = 0; kind < IAnchor::NUM_KINDS; ++kind)
    {
        // The caller owns the result. The second argument is simply kept as the class id; 7 is no
        // four-character code and is accepted here.
        std::unique_ptr<IAnchor> made(IAnchor::CreateByName(names[kind], 7));
        ASSERT_NE(made, nullptr) << names[kind];
        EXPECT_EQ(made->GetKind(), kind);
        EXPECT_EQ(made->GetClassId(), 7u);
    }
    // Case matters, and an unknown name gives null rather than a default class.
    EXPECT_EQ(IAnchor::CreateByName("scriptanchor", 7), nullptr);
}

TEST(Anchor, RegistersComeFromTheParamsBlock)
{
    std::unique_ptr<IAnchor> anchorClass = ScriptClass("ScriptAnchor", "s.vesk", [](VScriptSave::Block& params) {
        // Written as an int, yet it ends up as a string register: the "param" block further down
        // gives it a list of texts to select from. "Count" has no such block and stays an int.
        params.NewKey("Mode")->AddInt(2);
        params.NewKey("Count")->AddInt(3);
        params.NewKey("Pair")->AddFloat(1.0f);
        params.FindKey("Pair")->AddFloat(2.0f); // two values: no register
        params.NewKey("Loud")->AddBool(true);
        // The declaration is named "mode" and still applies to the key "Mode", so this match
        // ignores case, unlike the class names.
        VScriptSave::Block* decl = params.NewBlock("param", "mode")->NewBlock("ui_decl");
        decl->NewKey("TextSelectString")->AddString("walk|run");
    });
    ASSERT_NE(anchorClass, nullptr);
    const ConditionsRegCache& cache = *anchorClass->GetRegCache();
    EXPECT_NE(cache.GetStringCache().Find("Mode"), VESK_INVALID);
    EXPECT_EQ(cache.GetIntCache().Find("Mode"), VESK_INVALID);
    EXPECT_NE(cache.GetIntCache().Find("Count"), VESK_INVALID);
    EXPECT_EQ(cache.GetFloatCache().Find("Pair"), VESK_INVALID);
    EXPECT_NE(cache.GetBoolCache().Find("Loud"), VESK_INVALID);
    const ScriptAnchor* script = static_cast<const ScriptAnchor*>(anchorClass.get());
    // The class keeps the position of "Script" in the string cache. The same number then indexes
    // the string registers of every instance of the class.
    EXPECT_EQ(script->m_ScriptRegister, cache.GetStringCache().Find("Script"));

    // Registers past the arrays are not written; an own notify time of 0 counts.
    Anchor instance(anchorClass.get());
    // Sizes the instance's arrays from the class's cache, so it must come before any register is
    // set. The two string registers are "Mode" and "Script", with indices 0 and 1, which makes
    // index 2 the first one past the end.
    instance.AllocRegisters();
    ASSERT_EQ(instance.NumStringRegisters(), 2u);
    instance.SetStringRegister(2, "past the end");
    instance.SetFloatRegister(instance.NumFloatRegisters(), 1.0f);
    EXPECT_STREQ(instance.GetStringRegister(2), "");
    // 0 is a valid own time and the interval comes out as 0, not as a value taken from the class.
    // Only the negative value further down means that the instance has no own time.
    instance.SetNotifyTime(0.0f);
    EXPECT_TRUE(instance.HasOwnNotifyTime());
    EXPECT_EQ(anchorClass->GetNotifyInterval(&instance, nullptr), 0.0f);
    instance.SetNotifyTime(-1.0f);
    EXPECT_FALSE(instance.HasOwnNotifyTime());

    // "Use Group" and "Notify time" may be left out of a script anchor.
    VScriptSave::Block bare{VScriptSave::Block::Root{}};
    VScriptSave::Block* bareParams = bare.NewBlock("params");
    bareParams->NewKey("Execute time")->AddFloat(1.0f);
    bareParams->NewKey("Use time")->AddFloat(1.0f);
    bareParams->NewKey("Script")->AddString("s.vesk");
    LoadedTree bareTree(bare);
    std::unique_ptr<IAnchor> minimal(IAnchor::CreateByName("ScriptAnchor", 8));
    EXPECT_TRUE(minimal->LoadRegisters(bareTree.block->GetChildBlock("params")));

    // A required register that the data does not declare fails the class with a warning.
    struct Case
    {
        const char* className;
        const char* member;
    };
    // One params block serves all three classes, and each lacks something different in it. The
    // second text is what the log must mention, so the warning has to name the register that was
    // not found.
    for (Case c : {Case{"AlertAnchor", "m_HideWeaponRegister"}, Case{"AnimationAnchor", "m_AnimationRegister"},
                   Case{"ScriptSynchroAnchor", "<Critical section>"}})
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* params = root.NewBlock("params");
        params->NewKey("Execute time")->AddFloat(1.0f);
        params->NewKey("Use time")->AddFloat(1.0f);
        params->NewKey("Script")->AddString("s.vesk");
        // A synchronised anchor needs either the pair "Event" and "Num events" or a "Critical
        // section". With half of the pair it falls back to asking for the section, which is the
        // name the warning gives.
        params->NewKey("Event")->AddInt(1); // an event without "Num events" is not enough
        LoadedTree tree(root);
        std::unique_ptr<IAnchor> broken(IAnchor::CreateByName(c.className, 9));
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(broken->LoadRegisters(tree.block->GetChildBlock("params"))) << c.className;
        EXPECT_TRUE(log.Contains(c.member)) << c.className;
    }
}

TEST(Anchor, ActorsInPlaceByDistanceAndHeading)
{
    CustomAnimationAnchor anchorClass(1);
    // Clears the flags so that the heading plays no part and the cases below test distance alone.
    anchorClass.SetFlags(0);
    Anchor anchor(&anchorClass);
    anchor.SetPosition(Vector3(10.0f, 0.0f, 10.0f));
    anchor.SetDirection(Vector3(0.0f, 0.0f, -1.0f)); // heading 0
    struct Case
    {
        Vector3 at;
        bool inPlace;
    };
    // Sideways, 3.5 from the anchor is in place and 3.6 is not. Height has its own limit: 29
    // passes and 30 fails. The third case shows that the two are measured apart, since 3.4
    // sideways and 29 up make about 29.2 in a straight line, far more than 3.5.
    for (Case c : {Case{Vector3(13.5f, 0.0f, 10.0f), true}, Case{Vector3(13.6f, 0.0f, 10.0f), false},
                   Case{Vector3(10.0f, 29.0f, 13.4f), true}, Case{Vector3(10.0f, 30.0f, 10.0f), false},
                   Case{Vector3(10.0f, 100.0f, 10.0f), false}})
    {
        uint32_t reasons = 0;
        EXPECT_EQ(anchorClass.IsActorInPlace(&anchor, c.at, utility::Angle(0.0f), &reasons), c.inPlace)
            << c.at.x << "," << c.at.y;
        EXPECT_EQ(reasons, c.inPlace ? 0u : uint32_t(IAnchor::REASON_DISTANCE));
    }
    // With "Need turn" the heading must be within 0.05 of the anchor's direction .
    anchorClass.SetFlags(IAnchor::F_NEED_TURN);
    uint32_t reasons = 0;
    // The difference is taken around the circle: 6.25 is about 0.033 short of a full turn (6.283),
    // so it counts as close to heading 0. A plain subtraction would give 6.25 and fail.
    EXPECT_TRUE(anchorClass.IsActorInPlace(&anchor, anchor.GetPosition(), utility::Angle(6.25f), &reasons));
    // 10 units away and turned by 0.1, so both tests fail and both bits are set. The check must
    // not stop at the first failure.
    EXPECT_FALSE(anchorClass.IsActorInPlace(&anchor, Vector3(20.0f, 0.0f, 10.0f), utility::Angle(0.1f), &reasons));
    EXPECT_EQ(reasons, uint32_t(IAnchor::REASON_DISTANCE | IAnchor::REASON_HEADING));
    // The reasons pointer is optional; the answer is the same without it.
    EXPECT_FALSE(anchorClass.IsActorInPlace(&anchor, anchor.GetPosition(), utility::Angle(0.1f), nullptr));
}

TEST(Anchor, WayPointGuidZeroOrNoneIsQuiet)
{
    CustomAnimationAnchor anchorClass(1);
    Anchor anchor(&anchorClass);
    // An address only. With the hooks cleared on the next line GetWayPoint has nothing to look the
    // point up with, so the manager is never followed.
    Manager* manager = reinterpret_cast<Manager*>(g_Actors[2]);
    NoNpcHooks noHooks;
    ::Vesk::test::LogLines log;
    EXPECT_EQ(anchor.GetWayPoint(manager), nullptr);
    anchor.SetWayPointGuid(0);
    EXPECT_EQ(anchor.GetWayPoint(manager), nullptr);
    EXPECT_TRUE(log.lines.empty());
    // From here on a way point is named but cannot be found. The result is still null, now with a
    // warning that prints both ids as four characters. The check for an empty log has to come
    // before this.
    anchor.SetWayPointGuid(StringToFourCC("WP01"));
    anchor.SetId(StringToFourCC("AN01"));
    EXPECT_EQ(anchor.GetWayPoint(manager), nullptr);
    EXPECT_TRUE(log.Contains("Warning: Waypoint with GUID: <WP01> is not founded. Anchor <AN01>"));
}

// Script anchors on the script host, their scripts in memory files.
class ScriptAnchorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file system is shared by the whole process and may already be running. The flag
        // records whether this fixture started it, so that TearDown shuts down only what it
        // opened.
        if (!VFS_IsInit())
        {
            ASSERT_EQ(VFS_Init(), 1);
            m_StartedVfs = true;
        }
        // The script host comes first and the anchor scripts manager on top of it; TearDown takes
        // them down in the reverse order.
        m_Script = std::make_unique<ScriptManager>();
        AnchorScriptsManager::Create();
        // Setup returns the global "answer", so a test picks the result by setting that global,
        // without touching the file. "count" and "noted" record what reached the script. Stop and
        // OnDie are not defined, which the first test below relies on.
        AddFile("anchor_t.vesk", "Anchor = {}\n"
                                 "count = 0\n"
                                 "function Anchor:Setup(anchor, actor) return answer end\n"
                                 "function Anchor:Execute(anchor, actor) count = count + 1; return true end\n"
                                 "function Anchor:Notify(anchor, actor, v) noted = v; return false end\n");
        AddFile("anchor_u.vesk", "Anchor = {}\n"
                                 "function Anchor:Setup(anchor, actor) return name end\n");
    }
    void TearDown() override
    {
        AnchorScriptsManager::Destroy();
        m_Script.reset();
        // The memory files have to go before the file system is shut down. If it was already
        // running they would otherwise stay visible to later tests.
        for (const std::string& name : m_Files)
            VFS_RemoveMemoryFile(name.c_str(), 1);
        if (m_StartedVfs)
            VFS_Shutdown();
    }
    void AddFile(const std::string& name, const std::string& text)
    {
        // The extra byte keeps the size above zero even for an empty text. It is neither set nor
        // counted in the length that is registered.
        void* block = std::malloc(text.size() + 1);
        std::memcpy(block, text.data(), text.size());
        ASSERT_EQ(VFS_AddMemoryFile(name.c_str(), block, int(text.size())), 1);
        // Reached only if the file was added, so TearDown removes just the names that were
        // registered.
        m_Files.push_back(name);
    }
    // Makes an anchor of the class, owned by the fixture, with its "Script" register set to
    // m_ScriptName. The class must be a ScriptAnchor or derived from it, as the cast is unchecked.
    // A test that wants another script changes m_ScriptName first.
    Anchor* Instance(IAnchor* anchorClass)
    {
        m_Instances.push_back(std::make_unique<Anchor>(anchorClass));
        Anchor* anchor = m_Instances.back().get();
        // Needed before the register is set, because a write past the arrays is silently ignored
        // and the anchor would be left without a script name.
        anchor->AllocRegisters();
        const ScriptAnchor* script = static_cast<const ScriptAnchor*>(anchorClass);
        anchor->SetStringRegister(script->m_ScriptRegister, m_ScriptName.c_str());
        return anchor;
    }

    bool m_StartedVfs = false;
    std::unique_ptr<ScriptManager> m_Script;
    std::vector<std::string> m_Files;
    // Held through pointers so that the raw Anchor* handed to a test stays valid when a later
    // Instance call makes the vector grow.
    std::vector<std::unique_ptr<Anchor>> m_Instances;
    std::string m_ScriptName = "anchor_t.vesk";
    // As a member it is in force before SetUp runs and until after TearDown.
    NoNpcHooks m_NoHooks;
};

TEST_F(ScriptAnchorTest, SetupAnswersByTheScriptsResult)
{
    std::unique_ptr<IAnchor> anchorClass = ScriptClass("ScriptAnchor", "anchor_t.vesk");
    Anchor* anchor = Instance(anchorClass.get());
    struct Case
    {
        const char* answer;
        int32_t setup;
    };
    // The texts carry their own Lua quotes, while true, 1 and nil are passed as bare values. Of
    // these only false and 'Failed' give 0; nil, as from a Setup that returns nothing, counts as
    // 1.
    for (Case c : {Case{"'completed'", 2}, Case{"'OK'", 1}, Case{"'await'", 3}, Case{"'Failed'", 0},
                   Case{"true", 1}, Case{"false", 0}, Case{"1", 1}, Case{"nil", 1}})
    {
        m_Script->RunString(("answer = " + std::string(c.answer)).c_str(), false);
        EXPECT_EQ(anchorClass->Setup(anchor, ActorAt(0)), c.setup) << c.answer;
    }
    ::Vesk::test::LogLines log;
    // An unknown text gives the same 1 as 'OK', but with a warning that quotes it.
    m_Script->RunString("answer = 'later'", false);
    EXPECT_EQ(anchorClass->Setup(anchor, ActorAt(0)), 1);
    EXPECT_TRUE(log.Contains("WARNING: Bad script anchor setup return value <later>"));

    // Functions the script lacks answer true; the others give their boolean.
    EXPECT_TRUE(anchorClass->Execute(anchor, ActorAt(0), 0.0f));
    EXPECT_FALSE(anchorClass->Notify(anchor, ActorAt(0), 0.25f));
    EXPECT_TRUE(anchorClass->Stop(anchor, ActorAt(0)));
    EXPECT_TRUE(anchorClass->OnDie(anchor, ActorAt(0)));
    ScriptLock lock;
    // The type set here says which kind of value is expected back. The global is read through a
    // small getter because CallFunction hands back what a function returns. 0.25 is exact in
    // binary, so it can be compared for equality.
    ScriptValue noted = ScriptValue::OfType(SVT_FLOAT);
    m_Script->RunString("function getnoted() return noted end", false);
    m_Script->CallFunction("getnoted", nullptr, 0, &noted, 1);
    EXPECT_EQ(noted.f, 0.25f);
}

TEST_F(ScriptAnchorTest, EachInstanceKeepsItsOwnTextResult)
{
    m_ScriptName = "anchor_u.vesk";
    std::unique_ptr<IAnchor> anchorClass = ScriptClass("ScriptAnchor", "anchor_u.vesk");
    ScriptAnchor* script = static_cast<ScriptAnchor*>(anchorClass.get());
    Anchor* first = Instance(anchorClass.get());
    Anchor* second = Instance(anchorClass.get());
    m_Script->RunString("name = string.rep('x', 70)", false);
    const Variant cut = script->RunScript("Setup", first, ActorAt(0), nullptr);
    // Of the 70 characters 63 remain. The text is checked before Setup runs again on the same
    // anchor, since results are kept per instance and a later run may replace this one.
    EXPECT_EQ(std::string(cut.GetString()), std::string(63, 'x'));
    m_Script->RunString("name = 'a rather long first answer'", false);
    const Variant a = script->RunScript("Setup", first, ActorAt(0), nullptr);
    m_Script->RunString("name = 'second'", false);
    // Runs on the other anchor before the first result is checked. If the two shared one text
    // buffer, a would now read "second".
    const Variant b = script->RunScript("Setup", second, ActorAt(1), nullptr);
    ASSERT_EQ(a.Type, Variant::VARIANT_TYPE_STRING);
    EXPECT_STREQ(a.GetString(), "a rather long first answer");
    EXPECT_STREQ(b.GetString(), "second");

    // A script that cannot be found behaves as if it answered true.
    first->SetStringRegister(script->m_ScriptRegister, "missing.vesk");
    ::Vesk::test::LogLines log;
    const Variant none = script->RunScript("Setup", first, ActorAt(0), nullptr);
    EXPECT_EQ(none.Type, Variant::VARIANT_TYPE_BOOL);
    EXPECT_TRUE(none.GetBool());
    EXPECT_TRUE(log.Contains("WARNING: Failed to load anchor file <missing.vesk> {<missing.vesk>}"));
}

TEST_F(ScriptAnchorTest, ThreeActorsMeetAtAnEvent)
{
    std::unique_ptr<IAnchor> anchorClass = ScriptClass("ScriptSynchroAnchor", "anchor_t.vesk", [](VScriptSave::Block& p) {
        // The keys only declare the registers; their zeros do not matter, because each instance
        // gets its own event number and head count below.
        p.NewKey("Event")->AddInt(0);
        p.NewKey("Num events")->AddInt(0);
    });
    SynchroScriptAnchor* synchro = static_cast<SynchroScriptAnchor*>(anchorClass.get());
    Anchor* places[3];
    for (Anchor*& place : places)
    {
        place = Instance(anchorClass.get());
        place->SetIntRegister(synchro->m_EventRegister, 5);
        place->SetIntRegister(synchro->m_NumEventsRegister, 3);
    }
    // Calls one and two bring the event to 1 and 2 of 3, and the repeat by the first actor leaves
    // it at 2. The third actor makes it 3 and passes in that same call; the two that waited pass
    // on their next call.
    EXPECT_FALSE(anchorClass->Execute(places[0], ActorAt(0), 0.0f));
    EXPECT_FALSE(anchorClass->Execute(places[1], ActorAt(1), 0.0f));
    EXPECT_FALSE(anchorClass->Execute(places[0], ActorAt(0), 1.0f)); // waiting does not count twice
    EXPECT_TRUE(anchorClass->Execute(places[2], ActorAt(2), 0.0f));
    EXPECT_TRUE(anchorClass->Execute(places[0], ActorAt(0), 2.0f));
    EXPECT_TRUE(anchorClass->Execute(places[1], ActorAt(1), 2.0f));
    ScriptLock lock;
    ScriptValue count = ScriptValue::OfType(SVT_INT);
    m_Script->RunString("function getcount() return count end", false);
    m_Script->CallFunction("getcount", nullptr, 0, &count, 1);
    // Six calls were made but the script ran only for the three that passed. While an anchor
    // waits, its script's Execute is not called.
    EXPECT_EQ(count.i, 3);
    // Every participant has to stop to leave the event; -1 then means that the anchor has joined
    // none.
    for (int i = 0; i < 3; ++i)
        anchorClass->Stop(places[i], ActorAt(i));
    EXPECT_EQ(places[0]->GetJoinedEvent(), -1);
}

TEST_F(ScriptAnchorTest, ACriticalSectionAdmitsOneInstanceUntilItStops)
{
    std::unique_ptr<IAnchor> anchorClass = ScriptClass("ScriptSynchroAnchor", "anchor_t.vesk", [](VScriptSave::Block& p) {
        p.NewKey("Critical section")->AddInt(0);
        p.NewKey("Wait time limit")->AddFloat(0.0f);
    });
    SynchroScriptAnchor* synchro = static_cast<SynchroScriptAnchor*>(anchorClass.get());
    // The first, a middle and the last of the sections.
    for (const int32_t section : {0, 2, 254})
    {
        Anchor* a = Instance(anchorClass.get());
        Anchor* b = Instance(anchorClass.get());
        a->SetIntRegister(synchro->m_CriticalSectionRegister, section);
        b->SetIntRegister(synchro->m_CriticalSectionRegister, section);
        EXPECT_TRUE(anchorClass->Execute(a, ActorAt(0), 0.0f)) << section;
        EXPECT_FALSE(anchorClass->Execute(b, ActorAt(1), 0.0f)) << section;
        // The third argument of Execute is the time waited so far. With a limit of 3, a wait of
        // exactly 3.0 is still refused and 3.5 is let in, although the first anchor has not left
        // the section.
        b->SetFloatRegister(synchro->m_WaitTimeLimitRegister, 3.0f);
        EXPECT_FALSE(anchorClass->Execute(b, ActorAt(1), 3.0f)) << section;
        EXPECT_TRUE(anchorClass->Execute(b, ActorAt(1), 3.5f)) << section; // waited past the limit
        b->SetFloatRegister(synchro->m_WaitTimeLimitRegister, 0.0f);
        anchorClass->Stop(a, ActorAt(0));
        anchorClass->Stop(b, ActorAt(1));
        // Asked for a fresh instance, so the section must be free for anyone, not just still
        // assigned to one of the two. This also covers the anchor that got in by waiting too long.
        EXPECT_TRUE(synchro->GetSynchro()->CanEnterCriticalSection(Instance(anchorClass.get()), section))
            << section;
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
