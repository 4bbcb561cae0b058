// Class templates and their managers: loading template files by owner, finding templates by
// class and name, finding managers by keyword and class, the typed key readers and the item
// templates' "Physics" block.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/BaseClassTemplate.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"
#include "objects/SurfaceWriters.h"
#include "objects/TemplateWriters.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

using objwriters::AddTemplate;
using objwriters::SetTemplateClass;
using objwriters::VScriptImage;

// The family code shared by manager and templates. The manager is registered with sub-class 0 and
// the templates carry sub-class 1, so the two identifiers differ although the code is the same.
constexpr uint16_t kGadgetCode = ClassCode('G', 'D');

// A template class of the tests: a few typed keys and an item's physics block.
class GadgetTemplate : public BaseClassTemplate
{
public:
    // The readers leave a member alone when its key is absent, so the initial values below serve
    // as defaults. "Physics" is optional. The counter lets a test see that a template is loaded
    // once and not again on a later look-up.
    void Load(const VScriptBlock* block) override
    {
        ReadFloat(block, "Speed", m_Speed);
        ReadInt(block, "Count", m_Count);
        if (const VScriptBlock* physics = block->GetChildBlock("Physics"))
            m_Physics.Load(physics);
        ++loads;
    }
    const char* GetClassName() const override { return "Gadget"; }
    const ObjectClassID& GetClassID() const override { return m_ClassID; }
    void ReleaseResources() override { ++releases; }

    ObjectClassID m_ClassID{kGadgetCode, 1};
    float m_Speed = 0.0f;
    int32_t m_Count = 0;
    PhysicsTemplateParams m_Physics;
    int loads = 0;
    int releases = 0;
};

using GadgetManager = SingleClassTemplateManager<GadgetTemplate>;

// The keyword only goes into the file's template class; the blocks are named "Gadget" in any case.
// Passing "Widget" thus gives a well-formed file for a manager that doesn't exist.
std::unique_ptr<VScriptSave::Block> GadgetFile(const std::vector<std::pair<const char*, float>>& gadgets,
                                               const char* keyword = "Gadget")
{
    auto root = std::make_unique<VScriptSave::Block>(VScriptSave::Block::Root{});
    SetTemplateClass(*root, keyword);
    for (const auto& [name, speed] : gadgets)
        AddTemplate(*root, "Gadget", name)->NewKey("Speed")->AddFloat(speed);
    return root;
}

// Counts stored templates, including those hidden behind an earlier one of the same name, which
// Find can't show.
size_t CountTemplates(const TemplateManagerStorage& m)
{
    size_t n = 0;
    m.ForEachTemplate([&](BaseClassTemplate&) { ++n; });
    return n;
}

class Templates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder takes the name of the running test, so that files written by one test are not
        // picked up by another.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        files = std::make_unique<test::AudioFiles>(std::string("templates_") + info->name());
        // The load buffer belongs to the process and is set up by whichever test comes first, with
        // 1 << 22, or 4194304, as its size. It is not taken down again here.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        // Constructing the manager is enough to enter it in the global list, where the static load
        // function finds it by its keyword.
        gadgets = std::make_unique<GadgetManager>(ObjectClassID(kGadgetCode, 0), "Gadget");
    }
    void TearDown() override
    {
        // Destroying the manager takes it out of the global list, so that later tests neither find
        // "Gadget" nor reach a dead object.
        gadgets.reset();
        files.reset();
    }
    // Writes the tree as a template file (and a fuzz seed) and loads it for the owner.
    bool LoadFile(const VScriptSave::Block& root, const char* name, uint32_t owner = BaseTemplateManager::kOwnerBase)
    {
        // The file is written and then loaded through the same static entry as a real one, so
        // reading, choosing the manager and creating the templates are all covered. A name used
        // twice overwrites the file before it is loaded again.
        const std::vector<uint8_t> bytes = VScriptImage(root);
        test::WriteSeed("templates", std::string(name) + ".bin", bytes);
        return BaseTemplateManager::LoadTemplateFile(owner, files->Write(std::string(name) + ".veskvs", bytes).c_str());
    }
    GadgetTemplate* Find(const char* name) const { return gadgets->Find(name); }

    std::unique_ptr<test::AudioFiles> files;
    std::unique_ptr<GadgetManager> gadgets;
};

TEST_F(Templates, FirstLoadedTemplateOfANameWins)
{
    ASSERT_TRUE(LoadFile(*GadgetFile({{"Lamp", 1.0f}, {"Rope", 2.0f}}), "first"));
    ASSERT_TRUE(LoadFile(*GadgetFile({{"lamp", 10.0f}, {"Hook", 3.0f}}), "second"));
    ASSERT_TRUE(LoadFile(*GadgetFile({{"Lamp", 1.0f}, {"Rope", 2.0f}}), "first")); // one file twice
    // Two templates from each of three loads: duplicates are stored, not rejected, and merely stay
    // hidden behind the first.
    EXPECT_EQ(CountTemplates(*gadgets), 6u);

    struct Case
    {
        const char* name;
        float speed; // 0: not found
    };
    // A speed of 0 can stand for "not found" because no gadget in these files has that speed.
    // "Lamp" must give 1 and not the 10 of the second file.
    const Case cases[] = {{"Lamp", 1.0f}, {"LAMP", 1.0f}, {"rope", 2.0f}, {"Hook", 3.0f}, {"Anchor", 0.0f}, {"", 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GadgetTemplate* t = Find(c.name);
        ASSERT_EQ(t != nullptr, c.speed != 0.0f);
        if (t != nullptr)
        {
            EXPECT_EQ(t->m_Speed, c.speed);
            EXPECT_EQ(t->loads, 1);
        }
    }
    // The manager serves its family's bare identifier only: a template's own identifier (with
    // its sub-class, as 0x14143 on the actors' 0x4143) finds nothing.
    EXPECT_NE(gadgets->FindTemplate(ObjectClassID(kGadgetCode, 0), "Lamp"), nullptr);
    EXPECT_EQ(gadgets->FindTemplate(ObjectClassID(kGadgetCode, 1), "Lamp"), nullptr);
    EXPECT_EQ(gadgets->FindTemplate(ObjectClassID(kGadgetCode, 0), nullptr), nullptr);

    gadgets->ReleaseTemplateResources();
    // The release reaches the hidden duplicates too, and each template exactly once.
    gadgets->ForEachTemplate([](BaseClassTemplate& t) { EXPECT_EQ(static_cast<GadgetTemplate&>(t).releases, 1); });
}

TEST_F(Templates, OwnersAreRemovedApart)
{
    const uint32_t level = StringToFourCC("LEV1");
    ASSERT_TRUE(LoadFile(*GadgetFile({{"Lamp", 1.0f}}), "base"));
    ASSERT_TRUE(LoadFile(*GadgetFile({{"Lamp", 5.0f}, {"Crate", 4.0f}}), "level", level));

    // One template from the base and two from the level make 3, and removing an unknown owner
    // changes nothing. Taking away the base leaves the level's 2.
    gadgets->RemoveTemplates(StringToFourCC("NONE")); // an owner that loaded nothing
    EXPECT_EQ(CountTemplates(*gadgets), 3u);
    gadgets->RemoveTemplates(BaseTemplateManager::kOwnerBase);
    EXPECT_EQ(CountTemplates(*gadgets), 2u);
    ASSERT_NE(Find("Lamp"), nullptr);
    EXPECT_EQ(Find("Lamp")->m_Speed, 5.0f); // the level's, now the first
    // The static call works across the managers and not on one owner, so the level's templates go
    // as well.
    BaseTemplateManager::RemoveAll();
    EXPECT_EQ(CountTemplates(*gadgets), 0u);
    EXPECT_EQ(Find("Crate"), nullptr);
}

TEST_F(Templates, FilesThatLoadNothing)
{
    VScriptSave::Block noClass{VScriptSave::Block::Root{}};
    AddTemplate(noClass, "Gadget", "Lamp");
    VScriptSave::Block numberClass{VScriptSave::Block::Root{}};
    // The key is there but holds a number where a keyword is expected. This is the one case in the
    // table that is reported; the others fail without a word.
    numberClass.NewKey("templateClass")->AddInt(3);
    AddTemplate(numberClass, "Gadget", "Lamp");

    struct Case
    {
        const char* what;
        VScriptSave::Block* root;
        const char* warning; // null: nothing is reported
    };
    auto unknownManager = GadgetFile({{"Lamp", 1.0f}}, "Widget");
    // The manager is known here, but the file has no template block, which also counts as a failed
    // load.
    auto noBlocks = GadgetFile({});
    const Case cases[] = {
        {"no_class", &noClass, nullptr},
        {"number_class", &numberClass, "templateClass"},
        {"unknown_manager", unknownManager.get(), nullptr},
        {"no_blocks", noBlocks.get(), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::LogLines log;
        EXPECT_FALSE(LoadFile(*c.root, c.what));
        EXPECT_EQ(log.Contains("WARNING: "), c.warning != nullptr);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning));
        }
    }
    EXPECT_FALSE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, "missing.veskvs"));
    EXPECT_FALSE(BaseTemplateManager::LoadTemplateFile(BaseTemplateManager::kOwnerBase, nullptr));
    EXPECT_EQ(CountTemplates(*gadgets), 0u);
    // No owner record was made: a first real load is the only storage.
    ASSERT_TRUE(LoadFile(*GadgetFile({{"Lamp", 1.0f}}), "real"));
    // The count is 1, so none of the failed loads above left a template behind.
    EXPECT_EQ(CountTemplates(*gadgets), 1u);
}

TEST_F(Templates, BlockWithoutNameIsWarnedAndNameless)
{
    auto root = GadgetFile({{"Lamp", 1.0f}});
    // A block without a name is still loaded and only warned about. It can be found under the
    // empty name, which found nothing in the test of the first template above.
    root->NewBlock("Gadget")->NewKey("Speed")->AddFloat(7.0f);
    test::LogLines log;
    ASSERT_TRUE(LoadFile(*root, "nameless"));
    EXPECT_TRUE(log.Contains("WARNING: A <Gadget> template block has no name"));
    ASSERT_NE(Find(""), nullptr);
    EXPECT_EQ(Find("")->m_Speed, 7.0f);
}

TEST_F(Templates, ManagersByKeywordAndClass)
{
    auto tools = std::make_unique<GadgetManager>(ObjectClassID(ClassCode('T', 'L'), 0), "Tool");
    struct Case
    {
        const char* keyword;
        BaseTemplateManager* manager;
        uint32_t id;
    };
    const Case cases[] = {
        {"Gadget", gadgets.get(), kGadgetCode},
        {"gADGET", gadgets.get(), kGadgetCode},
        {"tool", tools.get(), ClassCode('T', 'L')},
        {"Gadgets", nullptr, 0xFFFFFFFFu},
        {"", nullptr, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        // Starts with a value that is neither result, so the checks show that the call writes the
        // identifier in both cases: the manager's own on a hit, 0xFFFFFFFF on a miss.
        ObjectClassID out(0x1234u);
        EXPECT_EQ(BaseTemplateManager::FindClassIDByKeyword(c.keyword, out), c.manager);
        EXPECT_EQ(out.GetValue(), c.id);
        EXPECT_EQ(BaseTemplateManager::FindByKeyword(c.keyword), c.manager);
    }
    EXPECT_EQ(BaseTemplateManager::FindByClassID(ObjectClassID(ClassCode('T', 'L'), 0)), tools.get());
    EXPECT_EQ(BaseTemplateManager::FindByClassID(ObjectClassID(kGadgetCode, 0)), gadgets.get());
    EXPECT_EQ(BaseTemplateManager::FindByClassID(ObjectClassID(kGadgetCode, 1)), nullptr);

    // A manager that goes leaves the list and the look-up cache: the identifier it answered last
    // finds nothing afterwards.
    EXPECT_EQ(BaseTemplateManager::FindByClassID(ObjectClassID(ClassCode('T', 'L'), 0)), tools.get());
    // The look-up just before has put this manager in the cache. If destroying it didn't clear
    // that entry, the next look-up would return a dangling pointer.
    tools.reset();
    EXPECT_EQ(BaseTemplateManager::FindByClassID(ObjectClassID(ClassCode('T', 'L'), 0)), nullptr);
    EXPECT_EQ(BaseTemplateManager::FindByKeyword("Tool"), nullptr);
    EXPECT_EQ(BaseTemplateManager::FindByKeyword("Gadget"), gadgets.get());
}

TEST(TemplateManagerList, UnlinksFromEveryPlace)
{
    // Removing the first, a middle and the last manager keeps the others in construction order,
    // behind the managers that are there already (the global objects').
    std::vector<BaseTemplateManager*> before;
    // The list already holds the managers that are global objects of the test program. They are
    // noted first, so that the expected order can be built behind them.
    for (BaseTemplateManager* it = BaseTemplateManager::GetFirst(); it != nullptr; it = it->GetNext())
        before.push_back(it);
    for (int gone = 0; gone < 3; ++gone)
    {
        SCOPED_TRACE(gone);
        std::unique_ptr<GadgetManager> m[3];
        const char* keywords[] = {"One", "Two", "Three"};
        for (int i = 0; i < 3; ++i)
            m[i] = std::make_unique<GadgetManager>(ObjectClassID(uint16_t(0x100 + i), 0), keywords[i]);
        // Destroys the first, middle or last of the three in turn. The two that remain are
        // destroyed at the end of the round, so each round starts from the same list.
        m[gone].reset();
        std::vector<BaseTemplateManager*> order;
        for (BaseTemplateManager* it = BaseTemplateManager::GetFirst(); it != nullptr; it = it->GetNext())
            order.push_back(it);
        std::vector<BaseTemplateManager*> expect = before;
        for (int i = 0; i < 3; ++i)
            if (i != gone)
                expect.push_back(m[i].get());
        EXPECT_EQ(order, expect);
    }
    // After the three rounds the list must begin as it did before, or be empty if it was empty.
    EXPECT_EQ(BaseTemplateManager::GetFirst(), before.empty() ? nullptr : before.front());
}

TEST(TemplateKeys, ReadersTakeOnlyTheirSignature)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* b = root.NewBlock("Gadget", "Probe");
    b->NewKey("Float")->AddFloat(2.5f);
    b->NewKey("Int")->AddInt(7);
    b->NewKey("Bool")->AddBool(true);
    b->NewKey("String")->AddString("text");
    VScriptSave::Key* v = b->NewKey("Vector");
    v->AddFloat(1.0f);
    v->AddFloat(2.0f);
    v->AddFloat(3.0f);
    VScriptSave::Key* two = b->NewKey("TwoFloats");
    two->AddFloat(1.0f);
    two->AddFloat(2.0f);
    const std::vector<uint8_t> bytes = VScriptImage(root);
    // Guards the subtraction in the load below: with fewer than 4 bytes the unsigned size would
    // wrap round to a huge value.
    ASSERT_GT(bytes.size(), 4u);
    VScript script;
    // The image starts with 4 bytes that the script loader doesn't take, so both the pointer and
    // the size skip them.
    const VScriptBlock* rootBlock = script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "keys");
    ASSERT_NE(rootBlock, nullptr);
    const VScriptBlock* block = rootBlock->GetChildBlock("Gadget");
    ASSERT_NE(block, nullptr);

    // Every reader on every key: only its own kind is read; the others leave the output alone,
    // warn with the reader's signature and give false. An absent key is silent.
    const char* keys[] = {"float", "INT", "Bool", "String", "Vector", "TwoFloats", "Absent"};
    // The keys are written in mixed case to show that names match without it. "TwoFloats" fits no
    // reader: it is neither taken as a single float nor filled up to a vector.
    for (const char* key : keys)
    {
        SCOPED_TRACE(key);
        const bool absent = std::string(key) == "Absent";
        test::LogLines log;
        // The outputs start with values that no key holds, so an output that was touched by
        // mistake is noticed. For the bool this is false, as its key holds true.
        float f = -9.0f;
        int32_t i = -9;
        bool flag = false;
        BufString<32, 0> s("keep");
        Vector3 vec(-9.0f, -9.0f, -9.0f);
        const bool gotF = BaseClassTemplate::ReadFloat(block, key, f);
        const bool gotI = BaseClassTemplate::ReadInt(block, key, i);
        const bool gotB = BaseClassTemplate::ReadBool(block, key, flag);
        const bool gotS = BaseClassTemplate::ReadString(block, key, s);
        const bool gotV = BaseClassTemplate::ReadVector3(block, key, vec);
        EXPECT_EQ(gotF, std::string(key) == "float");
        EXPECT_EQ(f, gotF ? 2.5f : -9.0f);
        EXPECT_EQ(gotI, std::string(key) == "INT");
        EXPECT_EQ(i, gotI ? 7 : -9);
        EXPECT_EQ(gotB, std::string(key) == "Bool");
        EXPECT_EQ(flag, gotB);
        EXPECT_EQ(gotS, std::string(key) == "String");
        EXPECT_STREQ(s.Get(), gotS ? "text" : "keep");
        EXPECT_EQ(gotV, std::string(key) == "Vector");
        EXPECT_EQ(vec.z, gotV ? 3.0f : -9.0f);
        const size_t warnings = size_t(std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& l) {
            return l.find("WARNING: Key <") != std::string::npos;
        }));
        const size_t matched = size_t(gotF) + gotI + gotB + gotS + gotV;
        // Each reader that finds the key but not its own signature warns once: "float" fits one of
        // the five and gives 4 warnings, "TwoFloats" fits none and gives 5.
        EXPECT_EQ(warnings, absent ? 0u : 5u - matched);
    }
}

TEST(PhysicsTemplateParams, MassWeightAndDefaults)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> floats;
        float mass;
    };
    // "weight" wins over "Mass" wherever the two stand in the block, giving 3 and not 2 in both
    // orders. With neither key the mass stays at -1.
    const Case cases[] = {
        {"both", {{"Mass", 2.0f}, {"weight", 3.0f}}, 3.0f},
        {"weight first in the block", {{"weight", 3.0f}, {"Mass", 2.0f}}, 3.0f},
        {"mass only", {{"MASS", 2.0f}}, 2.0f},
        {"none", {}, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* physics = root.NewBlock("Physics");
        for (const auto& [key, value] : c.floats)
            physics->NewKey(key)->AddFloat(value);
        const std::vector<uint8_t> bytes = VScriptImage(root);
        VScript script;
        const VScriptBlock* rootBlock = script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "physics");
        ASSERT_NE(rootBlock, nullptr);
        PhysicsTemplateParams p;
        p.Load(rootBlock->GetChildBlock("Physics"));
        EXPECT_EQ(p.m_Mass, c.mass);
        EXPECT_STREQ(p.m_Template.Get(), "entity");
        EXPECT_STREQ(p.m_Shape.Get(), "box");
        EXPECT_STREQ(p.m_Material.Get(), "wood");
        // -1 marks a value the file didn't give, so a reader of these fields can tell it from a
        // real 0.
        for (float f : {p.m_Density, p.m_SoftErp, p.m_Bounce, p.m_Friction, p.m_BounceVelocity, p.m_AeroCoeff,
                        p.m_WaterFactor, p.m_WaterViscosity})
            EXPECT_EQ(f, -1.0f);
        EXPECT_FALSE(p.m_PlaneCollider);
    }
}

TEST_F(Templates, ItemPhysicsBlockThroughATemplate)
{
    // Starts with a file without gadgets, as the helper can only write speeds; the block with the
    // physics is added by hand.
    auto root = GadgetFile({});
    objwriters::PhysicsBlock physics;
    physics.templateName = "crate";
    physics.material = "metal";
    physics.mass = 4.0f;
    physics.friction = 0.5f;
    physics.planeCollider = true;
    objwriters::AddPhysics(*AddTemplate(*root, "Gadget", "Box"), physics);
    ASSERT_TRUE(LoadFile(*root, "physics"));
    GadgetTemplate* t = Find("Box");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->m_Physics.m_Template.Get(), "crate");
    // The shape was not set, so the default "box" stands beside the values that were. The bounce
    // likewise stays at -1.
    EXPECT_STREQ(t->m_Physics.m_Shape.Get(), "box");
    EXPECT_STREQ(t->m_Physics.m_Material.Get(), "metal");
    EXPECT_EQ(t->m_Physics.m_Mass, 4.0f);
    EXPECT_EQ(t->m_Physics.m_Friction, 0.5f);
    EXPECT_EQ(t->m_Physics.m_Bounce, -1.0f);
    EXPECT_TRUE(t->m_Physics.m_PlaneCollider);
}

} // namespace
} // namespace Vesk::kavrel
