// The "Entity" functions that work on an entity's model: skins chosen with the number clamped to
// the model's skins, and meshes switched by name (a name the model lacks changes nothing).
#include "Client/app/BaseEntity.h"
#include "Client/objects/EntityScript.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Script/ScriptManager.h"
#include "World/VmfNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vesk::kavrel
{
namespace
{

// Runs small scripts against an entity whose node carries a model with three skins and three
// meshes, then reads the result from the node. The fixture ties the parts together by plain
// pointers: the script variable "e" names the entity, and the entity points at the node. They are
// therefore built from the model upwards and taken apart in the opposite order.
constexpr const char* kModel = "models\\entity_probe.vmf";

class Probe : public BaseEntity
{
};

class EntityModelTest : public test::ModelTest
{
protected:
    void SetUp() override
    {
        m_Root = std::make_unique<RootServer>(); // the render server's names resolve through it
        ModelTest::SetUp();
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        for (const char* id : {"clean", "muddy", "burnt"})
            root.NewBlock("skin", id)->NewBlock("material", "m")->NewKey("ShaderFX")->AddString("demo");
        test::ModelDesc desc;
        // The order decides the bits of the mesh mask: body is 1, helmet 2 and visor 4.
        desc.meshes = {test::Box("body"), test::Box("helmet", 0.25f), test::Box("visor", 0.1f)};
        desc.config = &root;
        AddFile(kModel, writers::ModelFile(desc));
        m_Node = std::make_unique<VmfNode>();
        ASSERT_TRUE(m_Node->LoadModel(kModel, 0));
        ASSERT_EQ(m_Node->GetModel().GetModel()->GetNumSkins(), 3);
        m_Entity.m_Node = m_Node.get();
        m_Script = std::make_unique<ScriptManager>();
        RegisterEntityScript(m_Script.get());
        m_Script->SetUserData("e", &m_Entity);
    }
    void TearDown() override
    {
        // The scripts go first, since they hold the entity's address; the entity then lets go of
        // the node before it is destroyed.
        m_Script.reset();
        m_Entity.m_Node = nullptr;
        m_Node.reset(); // before the models go
        ModelTest::TearDown();
        m_Root.reset();
    }
    void Run(const std::string& text) { m_Script->RunString(text.c_str(), false); }

    std::unique_ptr<RootServer> m_Root;
    std::unique_ptr<VmfNode> m_Node;
    Probe m_Entity;
    std::unique_ptr<ScriptManager> m_Script;
};

TEST_F(EntityModelTest, SkinNumbersAreClamped)
{
    struct Case
    {
        int number;
        int32_t skin;
    };
    // The valid numbers are 0 to 2, so -4 gives 0 and 9 gives 2.
    const Case cases[] = {{1, 1}, {-4, 0}, {2, 2}, {9, 2}, {0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        Run("Entity.SetSkin(e, " + std::to_string(c.number) + ")");
        EXPECT_EQ(m_Node->GetModel().m_Skin, c.skin);
    }
}

TEST_F(EntityModelTest, MeshesSwitchByName)
{
    const uint32_t all = m_Node->GetModel().GetEnabledMask();
    struct Case
    {
        const char* call;
        uint32_t mask;
    };
    // Each row builds on the one before, so the order matters. Starting from 7, the mask runs 5,
    // 1, 1, 3 and 7. "HELMET" also shows that case is ignored.
    const Case cases[] = {
        {"'HELMET', false", all & ~2u},
        {"'visor', false", all & ~6u},
        {"'nothing', true", all & ~6u}, // a name the model lacks: nothing happens
        {"'helmet', true", all & ~4u},
        {"'visor', true", all},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        Run(std::string("Entity.EnableMesh(e, ") + c.call + ")");
        EXPECT_EQ(m_Node->GetModel().GetEnabledMask(), c.mask);
    }
}

} // namespace
} // namespace Vesk::kavrel
