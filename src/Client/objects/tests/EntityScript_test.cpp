// The script table "Entity" from real scripts: unique ids as codes and text, names, classes,
// nodes, hiding model nodes, argument reports, and pointers that name no live entity.
#include "Client/app/BaseEntity.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseItem.h"
#include "Client/objects/EntityScript.h"
#include "Client/app/Level.h"
#include "Script/tests/ScriptHostFixture.h"
#include "World/SimpleWorld.h"
#include "World/VmfNode.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vesk::kavrel
{
namespace
{

class Probe : public BaseEntity
{
public:
    explicit Probe(ObjectClassID id) { m_ClassID = id; }
};

// Records what a script hands it: "none" for no value, "nil", "true"/"false", or the text.
std::string g_Seen;
int Seen(lua_State* L)
{
    if (lua_gettop(L) == 0)
        g_Seen = "none";
    else if (lua_type(L, 1) == LUA_TNIL)
        g_Seen = "nil";
    else if (lua_type(L, 1) == LUA_TBOOLEAN)
        g_Seen = lua_toboolean(L, 1) ? "true" : "false";
    else
    {
        const char* text = lua_tostring(L, 1);
        g_Seen = text != nullptr ? text : "?";
    }
    lua_settop(L, 0);
    return 0;
}

class EntityScriptTest : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        IScriptRegistrator::RegisterAll(&Mgr());
        Mgr().SetUserData("e", &m_Entity);
        Mgr().SetUserData("fake", &m_NotAnEntity);
        Mgr().RegisterSingleFunction("seen", Seen);
    }
    void Run(const std::string& text) { Mgr().RunString(text.c_str(), false); }
    // What a script call gives (see Seen).
    std::string Eval(const std::string& expr)
    {
        g_Seen = "not called";
        Run("seen(" + expr + ")");
        return g_Seen;
    }

    Probe m_Entity{BASEDOOR_CLASS_ID};
    uint32_t m_NotAnEntity[16] = {};
};

TEST_F(EntityScriptTest, UniqueIdsAsCodesAndText)
{
    struct Case
    {
        const char* call; // the arguments after the entity
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"'DOOR'", 0x444F4F52, "DOOR"},
        {"'AB'", 0x41422020, "AB  "},
        {"'LONGER'", 0x4C4F4E47, "LONG"},
        {"7", 0x20202020, "    "}, // not a string: the empty string
        {"nil", 0x20202020, "    "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        m_Entity.m_UniqueID = 0;
        Run(std::string("Entity.SetUniqueID(e, ") + c.call + ")");
        EXPECT_EQ(m_Entity.m_UniqueID, c.code);
        EXPECT_EQ(Eval("Entity.GetUniqueIDAsString(e)"), c.text);
        EXPECT_EQ(Eval("Entity.GetUniqueID(e)"), std::to_string(int32_t(c.code)));
    }
    // SetUniqueID wants exactly two values, GetUniqueID exactly one.
    m_Entity.m_UniqueID = 5;
    Run("Entity.SetUniqueID(e)\nEntity.SetUniqueID(e, 'AB', 'CD')");
    EXPECT_EQ(m_Entity.m_UniqueID, 5u);
    EXPECT_EQ(Eval("Entity.GetUniqueID(e, 1)"), "none");
    EXPECT_TRUE(m_Out.m_Texts.empty()) << m_Out.All();
}

TEST_F(EntityScriptTest, ClassAsText)
{
    struct Case
    {
        ObjectClassID id;
        const char* text;
    };
    const Case cases[] = {
        {BASEEQUIPMENT_CLASSID_WEARFORM, "WFEQ"},
        {BASEBODYHIDE_CLASS_ID, "BHAM"},
        {BASEWEAPON_CLASS_ID, ""}, // sub-class 0: the text ends at the first byte
        {BASEACTOR_CLASS_ID, ""},  // sub-class 1: its high byte is zero
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        m_Entity.m_ClassID = c.id;
        EXPECT_EQ(Eval("'<' .. Entity.GetClass(e) .. '>'"), std::string("<") + c.text + ">");
    }
    // Owners come with weapons and equipment: a door has none.
    m_Entity.m_ClassID = BASEDOOR_CLASS_ID;
    EXPECT_EQ(Eval("Entity.GetActorOwner(e)"), "nil");
}

TEST_F(EntityScriptTest, EquipmentTellsTheCharacterThatCarriesIt)
{
    auto equipment = std::make_unique<BaseEquipmentCustom>();
    BaseItem* item = equipment.get();
    ASSERT_EQ(item->GetClassID().GetValue(), 0x434D4551u);
    Mgr().SetUserData("item", item);
    EXPECT_EQ(Eval("Entity.GetActorOwner(item)"), "nil");
    BaseCombatActor* carrier = reinterpret_cast<BaseCombatActor*>(&m_NotAnEntity[0]);
    item->m_ActorOwner = carrier;
    Mgr().SetUserData("carrier", carrier);
    EXPECT_EQ(Eval("Entity.GetActorOwner(item) == carrier"), "true");
    item->m_ActorOwner = nullptr;
}

TEST_F(EntityScriptTest, NamesAndNodes)
{
    Run("Entity.SetName(e, 'Gate')");
    EXPECT_STREQ(m_Entity.GetName(), "Gate");
    Run("Entity.SetName(e, 'AVeryLongEntityNameOfManyLetters')");
    EXPECT_STREQ(m_Entity.GetName(), "AVeryLongEntityNameOfMa"); // 23 characters

    EXPECT_EQ(Eval("Entity.GetNode(e)"), "none"); // no node yet
    VmfNode model;
    m_Entity.m_Node = &model;
    Run("node = Entity.GetNode(e)");
    Mgr().SetUserData("expected", &model);
    EXPECT_EQ(Eval("node == expected"), "true");

    // A model node is hidden and shown; another kind of node is left alone.
    Run("Entity.SetHidden(e, true)");
    EXPECT_TRUE(model.GetFlags() & INode::HIDDEN);
    Run("Entity.SetHidden(e, false)");
    EXPECT_FALSE(model.GetFlags() & INode::HIDDEN);
    INode plain;
    m_Entity.m_Node = &plain;
    Run("Entity.SetHidden(e, true)");
    EXPECT_FALSE(plain.GetFlags() & INode::HIDDEN);
    // Without a model, skins, meshes and rooms change and tell nothing.
    m_Entity.m_Node = &model;
    Run("Entity.SetSkin(e, 3)\nEntity.EnableMesh(e, 'body', false)");
    EXPECT_EQ(Eval("Entity.GetRoomId(e)"), "none");
    m_Entity.m_Node = nullptr;
    EXPECT_TRUE(m_Out.m_Texts.empty()) << m_Out.All();
}

// A world whose one room, of code 'HALL', holds the node it is given.
class OneRoomWorld : public SimpleWorld
{
public:
    INode* inRoom = nullptr;
    WorldHandle GetNodeArea(INode* node) override { return node == inRoom ? WorldHandle(3) : VESK_INVALID; }
    int32_t GetAreaIndex(WorldHandle area) override { return area == 3 ? int32_t(0x48414C4C) : 0; }
};

// The room is asked of the entity's level's world: its code as text, nil outside every room,
// nothing without a level, a world or a node.
TEST_F(EntityScriptTest, TheRoomOfTheEntitysNode)
{
    OneRoomWorld world;
    Level level;
    VmfNode inside, outside;
    world.inRoom = &inside;
    m_Entity.m_Node = &inside;
    m_Entity.m_Level = nullptr;
    EXPECT_EQ(Eval("Entity.GetRoomId(e)"), "none");
    m_Entity.m_Level = &level;
    EXPECT_EQ(Eval("Entity.GetRoomId(e)"), "none");
    level.m_World = &world;
    EXPECT_EQ(Eval("Entity.GetRoomId(e)"), "HALL");
    m_Entity.m_Node = &outside;
    EXPECT_EQ(Eval("Entity.GetRoomId(e)"), "nil");
    m_Entity.m_Node = nullptr;
    EXPECT_EQ(Eval("Entity.GetRoomId(e)"), "none");
    level.m_World = nullptr;
    m_Entity.m_Level = nullptr;
}

TEST_F(EntityScriptTest, PointersThatNameNoEntityAreRefused)
{
    // A forged address, a node and an entity that is gone are all no entity: setters do nothing,
    // getters give nothing (GetUniqueID 0).
    VmfNode node;
    Mgr().SetUserData("node", &node);
    auto gone = std::make_unique<Probe>(BASEDOOR_CLASS_ID);
    Mgr().SetUserData("gone", gone.get());
    gone.reset();
    test::LogLines log;
    for (const char* who : {"fake", "node", "gone"})
    {
        SCOPED_TRACE(who);
        const std::string w = who;
        Run("Entity.SetName(" + w + ", 'Overwritten')\nEntity.SetUniqueID(" + w + ", 'ABCD')\n"
            "Entity.SetHidden(" + w + ", true)\nEntity.SetSkin(" + w + ", 1)\n"
            "Entity.EnableMesh(" + w + ", 'x', true)");
        EXPECT_EQ(Eval("Entity.GetUniqueID(" + w + ")"), "0");
        EXPECT_EQ(Eval("Entity.GetUniqueIDAsString(" + w + ")"), "none");
        EXPECT_EQ(Eval("Entity.GetClass(" + w + ")"), "none");
        EXPECT_EQ(Eval("Entity.GetNode(" + w + ")"), "none");
        EXPECT_EQ(Eval("Entity.GetActorOwner(" + w + ")"), "none");
    }
    EXPECT_TRUE(log.Contains("WARNING: Entity: argument 1 is not an entity"));
    for (uint32_t word : m_NotAnEntity)
        EXPECT_EQ(word, 0u);
    EXPECT_EQ(node.GetFlags() & INode::HIDDEN, 0u);
}

TEST_F(EntityScriptTest, MismatchesAreReportedWithTheFullName)
{
    struct Case
    {
        const char* call;
        const char* function;
    };
    const Case cases[] = {
        {"Entity.SetName(e)", "Entity.SetName"},
        {"Entity.SetHidden(e, {})", "Entity.SetHidden"},
        {"Entity.GetClass('e')", "Entity.GetClass"},
        {"Entity.EnableMesh(e, 'body')", "Entity.EnableMesh"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        m_Out.m_Texts.clear();
        Run(c.call);
        EXPECT_TRUE(m_Out.Has(std::string("ScriptError: Function <") + c.function + "> has inproper arguments"))
            << m_Out.All();
    }
    EXPECT_STREQ(m_Entity.GetName(), "");
}

TEST_F(EntityScriptTest, UnregisteringRemovesTheTable)
{
    UnregisterEntityScript(&Mgr());
    m_Out.m_Texts.clear();
    Run("Entity.SetName(e, 'After')");
    EXPECT_STREQ(m_Entity.GetName(), "");
    RegisterEntityScript(&Mgr());
    Run("Entity.SetName(e, 'Again')");
    EXPECT_STREQ(m_Entity.GetName(), "Again");
}

} // namespace
} // namespace Vesk::kavrel
