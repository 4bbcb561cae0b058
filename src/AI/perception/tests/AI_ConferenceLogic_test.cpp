// Conference logic templates read from writer-made files: the nodes and their defaults, the
// parse's refusals and messages, the analyzer's template list (default names, repeats, letter
// case, names that leave the data roots, the default file at start), the opener rules, the
// weighted opener draw on the seeded generator and the logic's next node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The test data header first: the tree helper opens a namespace that would hide its log lines.
#include "AI/tests/AITestData.h"

#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/Rand.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIConferenceDemo.h"
#include "mesh/StateMachineWriters.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Template = ConferentionAnalyzer::Template;
using Node = ConferentionAnalyzer::Node;

// A node of a test file: its name, type text (null: no key), priority (0: no key) and one flag.
struct NodeSpec
{
    std::string name;
    const char* type = nullptr;
    int32_t priority = 0;
    const char* flag = nullptr;
};

// A "conferention" block with the nodes; with fsm, a logic whose states are the nodes and whose
// first state goes to the second when the asker is not the speaker.
void AddConference(VScriptSave::Block& root, const std::vector<NodeSpec>& nodes, bool fsm = true,
                   bool extraState = false)
{
    VScriptSave::Block* conference = root.NewBlock("conferention");
    VScriptSave::Block* list = conference->NewBlock("Nodes");
    for (const NodeSpec& n : nodes)
    {
        VScriptSave::Block* node = list->NewBlock("Node", n.name.c_str());
        if (n.type != nullptr)
            node->NewKey("Type")->AddString(n.type);
        if (n.priority != 0)
            node->NewKey("Priority")->AddInt(n.priority);
        if (n.flag != nullptr)
            node->NewKey(n.flag)->AddBool(true);
    }
    if (!fsm)
        return;
    VScriptSave::Block* logic = conference->NewBlock("FSM");
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        VScriptSave::Block* state = logic->NewBlock("State", nodes[i].name.c_str());
        if (i == 0 && nodes.size() > 1)
            state->NewBlock("Transition", nodes[1].name.c_str())->NewKey("COND_IS_SPEAKER")->AddBool(false);
    }
    if (extraState)
        logic->NewBlock("State", "nobody")->NewBlock("Transition", nodes[0].name.c_str());
}

std::vector<NodeSpec> Openers(const std::vector<int32_t>& priorities)
{
    std::vector<NodeSpec> nodes;
    nodes.push_back({"wait", "WAIT", 0, nullptr});
    for (size_t i = 0; i < priorities.size(); ++i)
        nodes.push_back({"n" + std::to_string(i), "TALK", priorities[i], nullptr});
    return nodes;
}

class ConferenceLogicTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        manager = std::make_unique<Manager>();
        analyzer = dynamic_cast<ConferentionAnalyzer*>(manager->GetComponentSlot(ConferentionAnalyzer::CLASS_ID));
        ASSERT_NE(analyzer, nullptr);
    }
    void TearDown() override
    {
        manager.reset();
        AIDataTest::TearDown();
    }
    // Writes a conference logic file below "scripts:ConfLogic" (and keeps it as a fuzz seed).
    std::string WriteConference(const char* name, const std::vector<NodeSpec>& nodes, bool fsm = true,
                                bool extraState = false)
    {
        VScriptSave::Block root(VScriptSave::Block::Root{});
        AddConference(root, nodes, fsm, extraState);
        const std::filesystem::path path = m_Dir / "Scripts" / "ConfLogic" / name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        EXPECT_TRUE(root.Save(path.string().c_str()));
        const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_conference_logic";
        std::filesystem::create_directories(seeds, ec);
        std::filesystem::copy_file(path, seeds / name, std::filesystem::copy_options::overwrite_existing, ec);
        return std::string("scripts:ConfLogic\\") + name;
    }
    // A template parsed from a tree in memory.
    static bool Parse(Template& t, const std::vector<NodeSpec>& nodes, bool fsm = true, bool extraState = false)
    {
        VScriptSave::Block root(VScriptSave::Block::Root{});
        AddConference(root, nodes, fsm, extraState);
        test::LoadedTree tree(root);
        return t.Parse(tree.block->GetChildBlock("conferention"));
    }

    std::unique_ptr<Manager> manager;
    ConferentionAnalyzer* analyzer = nullptr;
};

TEST_F(ConferenceLogicTest, NodesReadTheirKeysAndDefaults)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    VScriptSave::Block* conference = root.NewBlock("conferention");
    VScriptSave::Block* nodes = conference->NewBlock("Nodes");
    nodes->NewBlock("Node", "bare");
    VScriptSave::Block* full = nodes->NewBlock("Node", "full");
    full->NewKey("SoundName")->AddString("ConfJoke");
    full->NewKey("AnimationName")->AddString("laugh_01");
    full->NewKey("Length")->AddFloat(4.5f);
    full->NewKey("Type")->AddString("JOKE");
    full->NewKey("Priority")->AddInt(7);
    for (const char* flag : {"IntervalMsg", "OnlyBySpeaker", "OnlySmallGroup", "ForceChangeSpeaker",
                             "ForceOldSpeaker", "StopSpeakOnFinish", "OnlyLargeGroup", "OnlyMale"})
        full->NewKey(flag)->AddBool(true);
    full->NewKey("RandomMsgTime")->AddFloat(2.0f);
    full->NewKey("PauseTime")->AddFloat(1.5f);
    full->NewKey("RandomMsgProbability")->AddFloat(0.25f);
    for (const char* type : {"joke", "ANSWERS", "QUESTION", "ANSWER", "TALK", "WAIT"})
        nodes->NewBlock("Node", type)->NewKey("Type")->AddString(type);
    VScriptSave::Block* fsm = conference->NewBlock("FSM");
    for (const char* state : {"bare", "full", "joke", "ANSWERS", "QUESTION", "ANSWER", "TALK", "WAIT"})
        fsm->NewBlock("State", state);
    test::LoadedTree tree(root);
    Template t;
    ASSERT_TRUE(t.Parse(tree.block->GetChildBlock("conferention")));
    ASSERT_EQ(t.GetNumNodes(), 8);
    EXPECT_EQ(t.GetLogic().GetNumStates(), 8);

    const Node& bare = t.GetNode(0);
    EXPECT_STREQ(bare.Name.Get(), "bare");
    EXPECT_STREQ(bare.SoundName.Get(), "");
    EXPECT_FLOAT_EQ(bare.Length, -1.0f);
    EXPECT_EQ(bare.Type, ConferentionAnalyzer::NODE_WAIT);
    EXPECT_EQ(bare.Priority, 0);
    EXPECT_EQ(bare.Flags, 0u);
    EXPECT_FLOAT_EQ(bare.RandomMsgTime, -1.0f);
    EXPECT_FLOAT_EQ(bare.PauseTime, -1.0f);
    EXPECT_FLOAT_EQ(bare.RandomMsgProbability, 1.0f);

    const Node& f = t.GetNode(1);
    EXPECT_STREQ(f.SoundName.Get(), "ConfJoke");
    EXPECT_STREQ(f.AnimationName.Get(), "laugh_01");
    EXPECT_FLOAT_EQ(f.Length, 4.5f);
    EXPECT_EQ(f.Type, ConferentionAnalyzer::NODE_JOKE);
    EXPECT_EQ(f.Priority, 7);
    EXPECT_EQ(f.Flags, 0xFFu);
    EXPECT_FLOAT_EQ(f.RandomMsgTime, 2.0f);
    EXPECT_FLOAT_EQ(f.PauseTime, 1.5f);
    EXPECT_FLOAT_EQ(f.RandomMsgProbability, 0.25f);

    // Type names are case-sensitive; an unknown text leaves WAIT.
    const uint32_t types[] = {ConferentionAnalyzer::NODE_WAIT, ConferentionAnalyzer::NODE_WAIT,
                              ConferentionAnalyzer::NODE_QUESTION, ConferentionAnalyzer::NODE_ANSWER,
                              ConferentionAnalyzer::NODE_TALK, ConferentionAnalyzer::NODE_WAIT};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(t.GetNode(2 + i).Type, types[i]) << t.GetNode(2 + i).Name.Get();
}

TEST_F(ConferenceLogicTest, AParseFailsWithoutNodesOrALogicAndSaysWhy)
{
    struct Case
    {
        const char* what;
        bool nodes;
        bool fsm;
        bool extraState;
        const char* message; // null: none expected
    };
    const Case cases[] = {
        {"no Nodes block", false, true, false, nullptr},
        {"no FSM block", true, false, false, "WARNING: Can't find fsm block at conf logic file"},
        {"a state beyond the nodes", true, true, true, "WARNING: Can't load fsm block at conf logic file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Log->lines.clear();
        VScriptSave::Block root(VScriptSave::Block::Root{});
        if (c.nodes)
            AddConference(root, Openers({1, 2}), c.fsm, c.extraState);
        else
            root.NewBlock("conferention")->NewBlock("FSM");
        test::LoadedTree tree(root);
        Template t;
        EXPECT_FALSE(t.Parse(tree.block->GetChildBlock("conferention")));
        EXPECT_EQ(t.GetNumNodes(), 0); // nothing half-read stays
        if (c.message != nullptr)
        {
            EXPECT_TRUE(Logged(c.message));
        }
    }
    Template t;
    EXPECT_FALSE(t.Parse(nullptr));
    EXPECT_FALSE(t.Load("scripts:ConfLogic\\absent.veskvs"));
    EXPECT_TRUE(Logged("Can't load file: scripts:ConfLogic\\absent.veskvs"));
}

TEST_F(ConferenceLogicTest, NodesStopAt128AndOpenersPast32AreNamed)
{
    const char* more = "Error at conf logic file. There are more than 128 speaknodes";
    const char* openers = "WARNING: Number of idle conf nodes is more then 32";
    struct Case
    {
        int32_t count;
        int32_t priority;
        size_t moreMessages;
        size_t openerMessages;
    };
    const Case cases[] = {
        {128, 0, 0, 0},
        {129, 0, 1, 0},
        {200, 0, 1, 0},  // one message, however many follow
        {32, 1, 0, 0},   // ranks 0..31 fit the mask
        {34, 1, 0, 2},   // ranks 32 and 33 do not
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        m_Log->lines.clear();
        std::vector<NodeSpec> nodes;
        for (int32_t i = 0; i < c.count; ++i)
            nodes.push_back({"n" + std::to_string(i), "TALK", c.priority, nullptr});
        Template t;
        std::vector<NodeSpec> kept(nodes.begin(), nodes.begin() + std::min<size_t>(nodes.size(), 128));
        // The file's nodes with the logic of the kept ones.
        VScriptSave::Block file(VScriptSave::Block::Root{});
        VScriptSave::Block* conference = file.NewBlock("conferention");
        VScriptSave::Block* list = conference->NewBlock("Nodes");
        for (const NodeSpec& n : nodes)
        {
            VScriptSave::Block* node = list->NewBlock("Node", n.name.c_str());
            if (n.priority != 0)
                node->NewKey("Priority")->AddInt(n.priority);
        }
        VScriptSave::Block* logic = conference->NewBlock("FSM");
        for (const NodeSpec& n : kept)
            logic->NewBlock("State", n.name.c_str());
        test::LoadedTree fileTree(file);
        ASSERT_TRUE(t.Parse(fileTree.block->GetChildBlock("conferention")));
        EXPECT_EQ(t.GetNumNodes(), std::min(c.count, 128));
        EXPECT_EQ(CountLogged(more), c.moreMessages);
        EXPECT_EQ(CountLogged(openers), c.openerMessages);
    }
}

TEST_F(ConferenceLogicTest, AnAnalyzerWithoutItsDefaultFileGivesNoTemplateWithAWarning)
{
    EXPECT_EQ(analyzer->GetTemplate("default"), nullptr);
    EXPECT_TRUE(Logged("WARNING: No conference logic is loaded for: default"));
}

TEST_F(ConferenceLogicTest, TheAnalyzerKeepsOneTemplatePerResolvedName)
{
    ASSERT_TRUE(analyzer->Initialize()); // the demo data's default file
    ASSERT_EQ(analyzer->GetNumTemplates(), 1u);
    Template* first = analyzer->GetTemplateAt(0);
    EXPECT_STREQ(first->GetName(), "default");
    EXPECT_GT(first->GetNumNodes(), 0);
    EXPECT_TRUE(Logged("Loaded conference logic file: "));

    // The default names read no file.
    m_Log->lines.clear();
    for (const char* name : {"", "default", "scripts:ConfLogic\\default.veskvs"})
        EXPECT_EQ(analyzer->GetTemplate(name), first) << name;
    EXPECT_EQ(analyzer->GetTemplate(nullptr), first);
    EXPECT_TRUE(m_Log->lines.empty());

    const std::string gate = WriteConference("gate.veskvs", Openers({1, 3}));
    Template* loaded = analyzer->GetTemplate(gate.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Logged("Loaded conference logic file: " + gate));
    EXPECT_EQ(analyzer->GetTemplate(gate.c_str()), loaded);
    EXPECT_EQ(analyzer->GetTemplateIndex(loaded), 1);
    EXPECT_EQ(loaded->GetNumNodes(), 3);
    // Another letter case is another name: the file is read again, as a template of its own.
    Template* other = analyzer->GetTemplate("scripts:ConfLogic\\GATE.veskvs");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, loaded);
    EXPECT_EQ(analyzer->GetNumTemplates(), 3u);

    // A file that does not load, and names that leave the data roots: nothing is kept.
    for (const char* name : {"scripts:ConfLogic\\absent.veskvs", "scripts:..\\..\\etc\\passwd", "/etc/passwd"})
    {
        m_Log->lines.clear();
        EXPECT_EQ(analyzer->GetTemplate(name), nullptr) << name;
        EXPECT_TRUE(Logged(std::string("WARNING: Can't load conference logic file: ") + name)) << name;
    }
    EXPECT_EQ(analyzer->GetNumTemplates(), 3u);
    EXPECT_EQ(analyzer->GetTemplateIndex(nullptr), -1);
}

// A default file that does not load is reported (the component's start says so) and leaves the
// default template without nodes; a second start reads it again.
TEST_F(ConferenceLogicTest, InitializeReportsADefaultFileThatDoesNotLoad)
{
    std::error_code ec;
    std::filesystem::remove(m_Dir / "Scripts" / "ConfLogic" / "default.veskvs", ec);
    EXPECT_FALSE(analyzer->Initialize());
    EXPECT_TRUE(Logged("WARNING: Can't load conference logic file: "));
    ASSERT_EQ(analyzer->GetNumTemplates(), 1u);
    EXPECT_EQ(analyzer->GetTemplateAt(0)->GetNumNodes(), 0);
    EXPECT_EQ(analyzer->GetTemplate("default"), analyzer->GetTemplateAt(0));

    WriteConference("default.veskvs", Openers({2}));
    EXPECT_TRUE(analyzer->Initialize());
    ASSERT_EQ(analyzer->GetNumTemplates(), 1u);
    EXPECT_EQ(analyzer->GetTemplateAt(0)->GetNumNodes(), 2);
}

TEST_F(ConferenceLogicTest, OpenersAreUsableByTheAskersFlags)
{
    Template t;
    ASSERT_TRUE(Parse(t, {{"wait", "WAIT", 0, nullptr},
                          {"plain", "TALK", 1, nullptr},
                          {"speaker", "TALK", 1, "OnlyBySpeaker"},
                          {"small", "TALK", 1, "OnlySmallGroup"},
                          {"male", "TALK", 1, "OnlyMale"}}));
    constexpr uint32_t S = ConferentionAnalyzer::QUERY_SPEAKER;
    constexpr uint32_t G = ConferentionAnalyzer::QUERY_SMALL_GROUP;
    constexpr uint32_t M = ConferentionAnalyzer::QUERY_MALE;
    struct Case
    {
        uint32_t query;
        bool usable[5];
    };
    const Case cases[] = {
        {0, {false, true, true, false, false}},
        {S, {false, false, true, false, false}}, // the speaker takes only speaker nodes
        {G, {false, true, true, true, false}},
        {M, {false, true, true, false, true}},
        {G | M, {false, true, true, true, true}},
    };
    for (const Case& c : cases)
        for (int32_t n = 0; n < 5; ++n)
            EXPECT_EQ(t.IsNodeUsable(c.query, n), c.usable[n]) << "query " << c.query << " node " << n;
    EXPECT_FALSE(t.IsNodeUsable(0, -1));
    EXPECT_FALSE(t.IsNodeUsable(0, 5));
    EXPECT_TRUE(t.HasUsableNode(0));
    EXPECT_TRUE(t.HasUsableNode(S));

    // Ranks count the openers in node order.
    const int32_t ranks[] = {-1, 0, 1, 2, 3};
    for (int32_t n = 0; n < 5; ++n)
        EXPECT_EQ(t.GetIdleNodeRank(n), ranks[n]);
    // Used when every usable opener's bit is in the mask.
    EXPECT_FALSE(t.AreIdleNodesUsed(0, 0));
    EXPECT_FALSE(t.AreIdleNodesUsed(0, 0x1));
    EXPECT_TRUE(t.AreIdleNodesUsed(0, 0x3));
    EXPECT_FALSE(t.AreIdleNodesUsed(G, 0x3));
    EXPECT_TRUE(t.AreIdleNodesUsed(G, 0x7));
    EXPECT_TRUE(t.AreIdleNodesUsed(S, 0x2));
    EXPECT_EQ(t.ChooseIdleNode(0, 0x3), 0); // nothing left: node 0
    EXPECT_EQ(t.ChooseIdleNode(S, 0), 2);

    Template none;
    ASSERT_TRUE(Parse(none, {{"wait", "WAIT", 0, nullptr}}));
    EXPECT_FALSE(none.HasUsableNode(0));
    EXPECT_TRUE(none.AreIdleNodesUsed(0, 0));
    EXPECT_EQ(none.ChooseIdleNode(0, 0), 0);
}

// The draw gives each opener its priority's share; priorities that add up past the 128 places a
// list of entries would have draw the same way.
TEST_F(ConferenceLogicTest, OpenersAreDrawnInProportionToTheirPriorities)
{
    struct Case
    {
        std::vector<int32_t> priorities;
        uint32_t mask;
        std::vector<double> shares; // of nodes 1.. in order
    };
    const Case cases[] = {
        {{3, 1}, 0, {0.75, 0.25}},
        {{300, 100}, 0, {0.75, 0.25}},
        {{1000000, 1000000, 2000000}, 0, {0.25, 0.25, 0.5}},
        {{3, 1, 4}, 0x4, {0.75, 0.25, 0.0}}, // a used opener is out of the draw
    };
    constexpr int kDraws = 8000;
    for (const Case& c : cases)
    {
        Template t;
        ASSERT_TRUE(Parse(t, Openers(c.priorities)));
        SeedRand(7);
        std::vector<int> counts(c.priorities.size() + 1, 0);
        for (int i = 0; i < kDraws; ++i)
        {
            const int32_t n = t.ChooseIdleNode(0, c.mask);
            ASSERT_GE(n, 1);
            ASSERT_LT(n, int32_t(counts.size()));
            ++counts[size_t(n)];
        }
        for (size_t k = 0; k < c.shares.size(); ++k)
            EXPECT_NEAR(double(counts[k + 1]) / kDraws, c.shares[k], 0.02)
                << "priorities " << c.priorities[0] << ".. node " << k + 1;
    }
}

// Openers past the 32nd have no bit: they stay in the draw whatever the mask says and do not
// keep the tracked ones from counting as used.
TEST_F(ConferenceLogicTest, OpenersPastThe32ndStayOutOfTheMask)
{
    std::vector<int32_t> priorities(34, 1);
    Template t;
    ASSERT_TRUE(Parse(t, Openers(priorities)));
    EXPECT_EQ(t.GetIdleNodeRank(34), 33);
    EXPECT_EQ(ConferentionAnalyzer::GetRankBit(31), 0x80000000u);
    EXPECT_EQ(ConferentionAnalyzer::GetRankBit(32), 0u);
    EXPECT_EQ(ConferentionAnalyzer::GetRankBit(-1), 0u);
    EXPECT_TRUE(t.AreIdleNodesUsed(0, 0xFFFFFFFFu));
    SeedRand(3);
    for (int i = 0; i < 200; ++i)
    {
        const int32_t n = t.ChooseIdleNode(0, 0xFFFFFFFFu);
        EXPECT_TRUE(n == 33 || n == 34) << n;
    }
}

TEST_F(ConferenceLogicTest, TheLogicGivesTheNextNodeByTheConditions)
{
    Template t;
    ASSERT_TRUE(Parse(t, {{"question", "QUESTION", 1, nullptr}, {"answer", "ANSWER", 0, nullptr}}));
    const uint32_t speaker = 1u << ConferentionAnalyzer::COND_IS_SPEAKER;
    EXPECT_EQ(t.NextNode(0, 0), 1);
    EXPECT_EQ(t.NextNode(0, speaker), 0);
    EXPECT_EQ(t.NextNode(1, 0), 1);
    EXPECT_EQ(t.NextNode(-1, 0), -1);
    EXPECT_EQ(t.NextNode(2, 0), 2);
}

// The data builder's two conference files load with their logic.
TEST_F(ConferenceLogicTest, TheDemoConferenceFilesLoad)
{
    ASSERT_TRUE(analyzer->Initialize());
    Template* gate = analyzer->GetTemplate(demo::kDemoConferenceGateName);
    ASSERT_NE(gate, nullptr);
    EXPECT_GT(gate->GetNumNodes(), 1);
    EXPECT_TRUE(gate->HasUsableNode(0));
    const Template* standard = analyzer->GetTemplateAt(0);
    EXPECT_EQ(standard->GetLogic().GetNumStates(), standard->GetNumNodes());
    EXPECT_TRUE(standard->HasUsableNode(ConferentionAnalyzer::QUERY_SPEAKER));
    // The demo's guards play every node's animation: the figure they wear has each one.
    const writers::StateMachineDesc figure = writers::DemoFigureMachineDesc();
    for (uint32_t t = 0; t < analyzer->GetNumTemplates(); ++t)
    {
        const Template* conference = analyzer->GetTemplateAt(t);
        for (int32_t n = 0; n < conference->GetNumNodes(); ++n)
        {
            const std::string name = conference->GetNode(n).AnimationName.Get();
            const bool worn = std::any_of(figure.animator.animations.begin(), figure.animator.animations.end(),
                                          [&](const auto& a) { return a.name == name; });
            EXPECT_TRUE(name.empty() || worn) << name;
        }
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
