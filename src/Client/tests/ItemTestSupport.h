// What the item tests share: a level with a small world of its own, the crate model, templates of
// the three item families loaded from template files, the factories, and a saved-game round trip
// of a list of items as the level writes and reads its item chunks.
#pragma once

#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/objects/BaseItemContainer.h"
#include "Client/objects/BaseWeaponMagazine.h"
#include "Client/objects/ItemFactories.h"
#include "Client/app/Level.h"
#include "Client/app/ObjectModelStartup.h"
#include "Client/objects/PendingTemplateManager.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/MSpace.h"
#include "Core/RootServer.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"
#include "mesh/MeshDemo.h"
#include "objects/SurfaceWriters.h"
#include "objects/TemplateWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Vesk::kavrel::test
{

using Bytes = std::vector<uint8_t>;

// Owner tag given to each template file the fixture loads. TearDown removes templates by this tag,
// so templates another owner loaded into a shared manager stay.
inline constexpr uint32_t kTestOwner = 0x4954454D; // 'ITEM'
// Save writes this id at the head of its chunk. Load enters the chunk without comparing the id.
inline constexpr uint32_t kItemChunk = 0x49544D53; // 'ITMS'

// A rigid body that only records what it is asked: shaped from the box it is given (or the node's),
// woken, moving, and a state of twelve bytes.
class RecordingBody : public INodeBodyPhysicsController
{
public:
    // Records the arguments and always succeeds. The material is copied, so a test can read it
    // after the caller's struct is gone, and a null material leaves all-zero values. The template
    // and the node are kept as plain pointers.
    bool Initialize(PhysicsMaterialParams* material, int32_t shapeId,
                    Vesk::PhysicsTemplateParams* physicsTemplate, float massFactor, INode* node,
                    const float* shapeBox = nullptr,
                    TPhysicsManager::ShapeParams* shapeOut = nullptr) override
    {
        (void)massFactor;
        m_Material = material != nullptr ? *material : PhysicsMaterialParams{};
        m_Shape = shapeId;
        m_BodyTemplate = physicsTemplate;
        m_Node = node;
        m_GivenBox = shapeBox != nullptr;
        // Without a given box the body reports a fixed one of half extents 1, 2 and 3. They differ
        // on each axis, so a test can tell swapped axes apart. A given box is read as six floats,
        // the minimum corner and then the maximum.
        if (shapeOut != nullptr)
        {
            shapeOut->Bounds = Box3{{-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}};
            if (shapeBox != nullptr)
                shapeOut->Bounds =
                    Box3{{shapeBox[0], shapeBox[1], shapeBox[2]}, {shapeBox[3], shapeBox[4], shapeBox[5]}};
        }
        return true;
    }
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = m_Linear; }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = m_Angular; }
    // Velocities are stored and read back unchanged. Step and PreStep do nothing, so a body never
    // moves by itself and a test sees exactly what the item set.
    void SetLinearVelocity(const Vector3& v) override { m_Linear = v; }
    void SetAngularVelocity(const Vector3& v) override { m_Angular = v; }
    // Counts only the calls that wake the body; Enable(false) leaves no trace.
    void Enable(bool on) override { m_Wakes += on ? 1 : 0; }
    bool IsDisabled() const override { return false; }
    physics::Body* GetBody() override { return nullptr; }
    void GetSweptBox(float, Box3& out) override { out = Box3{{0, 0, 0}, {0, 0, 0}}; }
    void RecordPose() override {}
    void PreStep(float) override {}
    void Step(float) override {}
    void BuildContacts(float) override {}
    // Must equal the size of m_State, since SaveState copies that many bytes and LoadState refuses
    // any other size.
    int32_t GetStateSize() const override { return 12; }
    bool SaveState(void* buffer) override
    {
        std::memcpy(buffer, m_State, sizeof(m_State));
        return true;
    }
    bool LoadState(const void* state, uint32_t size) override
    {
        // The size is checked before the copy, so a refused state leaves m_State as it was.
        if (size != sizeof(m_State))
            return false;
        std::memcpy(m_State, state, sizeof(m_State));
        return true;
    }

    PhysicsMaterialParams m_Material{};
    // -1 until Initialize stores the shape it was given.
    int32_t m_Shape = -1;
    Vesk::PhysicsTemplateParams* m_BodyTemplate = nullptr;
    bool m_GivenBox = false;
    int32_t m_Wakes = 0;
    Vector3 m_Linear{0.0f, 0.0f, 0.0f};
    Vector3 m_Angular{0.0f, 0.0f, 0.0f};
    uint8_t m_State[12] = {};
};

// A physics manager of one material ("wood"), the templates "Entity" and "Crate", and recording
// bodies; it keeps what it made and what it was handed back.
class RecordingPhysics : public IPhysicsManager
{
public:
    RecordingPhysics()
    {
        m_Wood.Density = 0.6f;
        m_Wood.SoftErp = 0.2f;
        m_Wood.Bounce = 0.1f;
        m_Wood.Friction = 0.8f;
    }
    // The manager owns each body it made, released ones included, and frees them here, once each.
    ~RecordingPhysics() override
    {
        for (INodePhysicsController* c : m_Made)
            delete c;
    }
    // Only the physics body class is made. Any other class id gives null and is not recorded in
    // m_Made.
    INodePhysicsController* CreateController(uint32_t classId, int32_t, bool) override
    {
        if (classId != NODECTRL_CLASSID_PHYSICS_BODY)
            return nullptr;
        m_Made.push_back(new RecordingBody());
        return m_Made.back();
    }
    void QueueReleaseController(INodePhysicsController* controller) override
    {
        // Only notes the request. The body stays alive until the manager's destructor, so a test
        // can still inspect it after its item let it go. Deleting it here would free it twice.
        m_Released.push_back(controller);
    }
    NodePhysicsController* CreateStdController(bool) override { return nullptr; }
    void QueueReleaseStdController(NodePhysicsController*) override {}
    CollisionGeom* CreateComplexGeom(uint32_t, bool) override { return nullptr; }
    CollisionGeom* CreateCollisionGeomByName(const char*, bool) override { return nullptr; }
    CollisionGeom* CreateCollisionGeom(uint32_t, bool) override { return nullptr; }
    void QueueReleaseGeom(CollisionGeom*) override {}
    PhysicsMaterialParams* FindMaterial(const char* name) override
    {
        // The result of faststricmp is read as true on a match, unlike strcmp, which gives zero.
        // Any name but "wood" finds nothing, which is what the "marble" template below relies on.
        return faststricmp(name, "wood") ? &m_Wood : nullptr;
    }
    // Hands out the addresses of the two members, so a test can compare a body's m_BodyTemplate
    // with m_Entity or m_Crate to see which name was looked up.
    Vesk::PhysicsTemplateParams* FindTemplate(const char* name) override
    {
        if (faststricmp(name, "Entity"))
            return &m_Entity;
        return faststricmp(name, "Crate") ? &m_Crate : nullptr;
    }
    int32_t ShapeKindByName(const char* name) override { return faststricmp(name, "sphere") ? 1 : -1; }
    Vesk::PhysicsTemplateParams* GetDefaultTemplate(uint32_t) override { return &m_Entity; }
    Vector3 GetGravity(uint32_t) override { return Vector3(0.0f, -98.1f, 0.0f); }
    int32_t GetStepRate(uint32_t) override { return 60; }
    void GetWindPreset(uint32_t, const WindPresetParams&, Vector3& out) override { out = Vector3(0, 0, 0); }

    // The body made last, or null when none was made. The cast holds because CreateController puts
    // nothing but RecordingBody objects in the list.
    RecordingBody* Last() const
    {
        return m_Made.empty() ? nullptr : static_cast<RecordingBody*>(m_Made.back());
    }

    PhysicsMaterialParams m_Wood{};
    Vesk::PhysicsTemplateParams m_Entity{};
    Vesk::PhysicsTemplateParams m_Crate{};
    std::vector<INodePhysicsController*> m_Made;
    std::vector<INodePhysicsController*> m_Released;
};

// Ground under downward rays: a height and a normal for each point, from the test's function.
class GroundTrace : public ITraceCollision
{
public:
    struct Ground
    {
        float height;
        Vector3 normal;
    };
    // Answers from the test's function alone: the flags, the filter and the node list are ignored.
    // The result is written only on a hit, so after a miss it holds what the caller put there.
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t, TraceResult& result,
                  const TraceFilter*, INode* const*) override
    {
        if (!m_Ground)
            return false;
        // The ground is sampled under the ray's start, not where it lands. For a ray straight down
        // the two are the same point; a slanted ray meets the plane through the ground below its
        // start.
        const Ground g = m_Ground(start);
        // Along the ray to the plane through the height with the ground's normal.
        const float along = -direction.Dot(g.normal);
        // The ray must run against the normal. One parallel to the plane gives 0 and would divide
        // by zero below, and one leaving the surface gives a negative value; both are misses.
        if (along <= 0.0f)
            return false;
        // Distance along the ray to the plane. From y = 5 over flat ground at height 1, a ray
        // straight down has along = 1 and t = 4. With direction (0.6, -0.8, 0), along is 0.8 and t
        // is 4 / 0.8 = 5, and the hit is again at y = 1.
        const float t = (start.y - g.height) * g.normal.y / along;
        // With an upward normal, a start below the ground gives a negative t and misses. A hit at
        // exactly the ray's length still counts.
        if (t < 0.0f || t > length)
            return false;
        result.Position = start + direction * t;
        // The normal is optional: the caller points it at storage of its own or leaves it null.
        if (result.Normal != nullptr)
            *result.Normal = g.normal;
        return true;
    }
    // A plain function pointer, so a lambda given here cannot capture. While it is null there is
    // no ground and each ray misses.
    Ground (*m_Ground)(const Vector3&) = nullptr;
};

// The small world with the recording physics and the test's ground.
class PhysicsWorld : public SimpleWorld
{
public:
    // The physics and the trace are members of the world, so recorded bodies can be read only
    // while the world lives.
    IPhysicsManager* GetPhysicsManager() override { return &m_Physics; }
    ITraceCollision* GetTraceContext(uint32_t) override { return &m_Trace; }
    RecordingPhysics m_Physics;
    GroundTrace m_Trace;
};

// Fixture for item tests. SetUp makes only those factories, managers and memory the program does
// not have yet, and TearDown takes down only what SetUp made, so the tests work both alone and
// beside the registered ones.
class ItemTest : public Vesk::test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        AddFile(writers::kDemoCrateModelPath, writers::DemoCrateModel());
        // The program's factories, or our own where an earlier test cleared the registry.
        if (ObjectClass::FindFactory(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, 0)) == nullptr)
            m_Equipment = std::make_unique<EquipmentFactory>();
        if (ObjectClass::FindFactory(BASECONTAINER_CLASS_ID) == nullptr)
            m_Containers = std::make_unique<ContainerFactory>();
        if (ObjectClass::FindFactory(BASEMAGAZINE_CLASS_ID) == nullptr)
            m_Magazines = std::make_unique<WeaponMagazineFactory>();
        // The memory space is global, so m_OwnMemory notes that this fixture made it and has to
        // delete it.
        if (g_DynamicObjectMemory == nullptr)
        {
            g_DynamicObjectMemory = new MSpace(0x40000, "DynamicObjects");
            m_OwnMemory = true;
        }
        // The pointer stays empty when the program already has a manager, and the reset in
        // TearDown then does nothing.
        if (GetEquipmentTemplateManager() == nullptr)
            m_EquipmentTemplates =
                std::make_unique<EquipmentTemplateManager>(BASEEQUIPMENT_CLASS_ID, "Equipment");
        if (GetContainerTemplateManager() == nullptr)
            m_ContainerTemplates =
                std::make_unique<ContainerTemplateManager>(BASECONTAINER_CLASS_ID, "Container");
        if (GetWeaponMagazineTemplateManager() == nullptr)
            m_MagazineTemplates =
                std::make_unique<WeaponMagazineTemplateManager>(BASEMAGAZINE_CLASS_ID, "WeaponMagazine");
        // Runs once the factories and all three managers exist, because each template file holds
        // one of these three classes.
        LoadTemplates();
        m_World = new PhysicsWorld();
        level->m_World = m_World;
        // The process id and the test's name keep test programs running at the same time from
        // writing each other's save file.
        m_Path = (std::filesystem::temp_directory_path() /
                  ("vesk-items-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin"))
                     .string();
    }
    void TearDown() override
    {
        // The level goes first, so its items are destroyed while their templates, managers, memory
        // and factories still exist.
        level.reset();
        // Walks every registered manager, not just the fixture's own: one that belongs to the
        // program outlives the test and would carry these templates into the next.
        for (BaseTemplateManager* m = BaseTemplateManager::GetFirst(); m != nullptr; m = m->GetNext())
            m->RemoveTemplates(kTestOwner);
        m_EquipmentTemplates.reset();
        m_ContainerTemplates.reset();
        m_MagazineTemplates.reset();
        if (m_OwnMemory)
        {
            delete g_DynamicObjectMemory;
            // Cleared so that the next SetUp sees no memory space and makes a new one.
            g_DynamicObjectMemory = nullptr;
        }
        m_Equipment.reset();
        m_Containers.reset();
        m_Magazines.reset();
        // Removing a file that does not exist is no error, so tests that never save need no check.
        std::filesystem::remove(m_Path);
        ModelTest::TearDown();
        m_Root.reset();
    }

    // Equipment of every kind on the crate model, a pack weighing 2 and a clip of eight.
    void LoadTemplates()
    {
        VScriptSave::Block eq{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(eq, "Equipment");
        const char* kinds[] = {"Foto", "Wirecut", "Pointer", "User:Radio", "Wear:Guard", "Custom:Lighter"};
        for (const char* name : kinds)
            Equipment(eq, name, 1.0f);
        // Equipment returns the "Properties" block, so keys added through the pointer land beside
        // "Weight".
        VScriptSave::Block* props = Equipment(eq, "Bottle", 0.5f);
        props->NewKey("Tessellate")->AddInt(5);
        props->NewKey("collidetag")->AddString("box");
        Equipment(eq, "Stone", 3.0f)->NewKey("collidetag")->AddString("box");
        Equipment(eq, "User:Rock", 3.0f);
        // A crate of wood with a body template, and one of a material the physics does not know.
        VScriptSave::Block* crate = Equipment(eq, "User:Crate", 4.0f);
        (void)crate;
        objwriters::PhysicsBlock wood;
        wood.templateName = "Crate";
        wood.material = "wood";
        wood.mass = 7.0f;
        // The physics block belongs to the template itself, not to its "Properties", so the
        // template is fetched as the root's last block. This works only directly after the
        // Equipment call that added it.
        objwriters::AddPhysics(*eq.GetBlock(eq.GetNumBlocks() - 1), wood);
        Equipment(eq, "User:Brick", 4.0f);
        objwriters::PhysicsBlock unknown;
        // RecordingPhysics has no "marble", so FindMaterial answers null for this template.
        unknown.material = "marble";
        objwriters::AddPhysics(*eq.GetBlock(eq.GetNumBlocks() - 1), unknown);
        // Materials of their own: a raft with every value its body needs, a plank without friction.
        for (const char* name : {"User:Raft", "User:Plank"})
        {
            Equipment(eq, name, 2.0f);
            VScriptSave::Block* physics = eq.GetBlock(eq.GetNumBlocks() - 1)->NewBlock("Physics");
            // The material name is empty and the values stand in the block itself. Only the raft
            // gets "Friction", which makes the plank the incomplete case.
            physics->NewKey("Material")->AddString("");
            physics->NewKey("Density")->AddFloat(0.3f);
            physics->NewKey("Bounce")->AddFloat(0.4f);
            physics->NewKey("SoftErp")->AddFloat(0.5f);
            if (std::strcmp(name, "User:Raft") == 0)
                physics->NewKey("Friction")->AddFloat(0.6f);
        }
        LoadFile("equipment.veskvs", eq);

        VScriptSave::Block ct{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(ct, "Container");
        VScriptSave::Block* bag = objwriters::AddTemplate(ct, "Container", "Bag");
        bag->NewBlock("Visual")->NewKey("model")->AddString(writers::kDemoCrateModelPath);
        bag->NewBlock("Properties")->NewKey("Weight")->AddFloat(2.0f);
        // The pouch has no "Visual" block: a container template without a model.
        VScriptSave::Block* pouch = objwriters::AddTemplate(ct, "Container", "Pouch");
        pouch->NewBlock("Properties")->NewKey("Weight")->AddFloat(1.0f);
        LoadFile("containers.veskvs", ct);

        VScriptSave::Block mg{VScriptSave::Block::Root{}};
        objwriters::SetTemplateClass(mg, "WeaponMagazine");
        VScriptSave::Block* clip = objwriters::AddTemplate(mg, "WeaponMagazine", "Clip");
        clip->NewBlock("Visual")->NewKey("Model")->AddString(writers::kDemoCrateModelPath);
        VScriptSave::Block* cp = clip->NewBlock("Properties");
        cp->NewKey("ClipSize")->AddInt(8);
        cp->NewKey("BulletType")->AddString("9mm");
        cp->NewKey("Weight")->AddFloat(0.5f);
        LoadFile("magazines.veskvs", mg);
    }
    // A template on the crate model; its "Properties" block.
    static VScriptSave::Block* Equipment(VScriptSave::Block& root, const char* name, float weight)
    {
        VScriptSave::Block* b = objwriters::AddTemplate(root, "Equipment", name);
        b->NewBlock("Visual")->NewKey("model")->AddString(writers::kDemoCrateModelPath);
        VScriptSave::Block* props = b->NewBlock("Properties");
        props->NewKey("Weight")->AddFloat(weight);
        return props;
    }
    void LoadFile(const char* name, const VScriptSave::Block& root)
    {
        AddFile(name, objwriters::VScriptImage(root));
        // A failed load is fatal for the test but returns only from this function, so
        // LoadTemplates still goes on to the next file.
        ASSERT_TRUE(BaseTemplateManager::LoadTemplateFile(kTestOwner, name)) << name;
    }

    static BaseEquipmentTemplate* EquipmentTemplate(const char* name)
    {
        // Null when the name is unknown or the template is of another type. The equipment manager
        // must exist, as its pointer is used unchecked.
        return dynamic_cast<BaseEquipmentTemplate*>(BaseTemplateManager::FindByClassID(BASEEQUIPMENT_CLASS_ID)
                                                        ->FindTemplate(BASEEQUIPMENT_CLASS_ID, name));
    }

    // An item of the level from the template of the keyword.
    template <class T>
    T* Make(const char* name, const char* keyword, uint32_t flags = 0,
            const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        ItemInitParams params;
        params.m_Flags = flags;
        params.m_Position = at;
        ObjectClass* made = level->CreateItemFromTemplate(name, keyword, &params);
        T* item = dynamic_cast<T*>(made);
        // A failed creation or a wrong type T is reported here, yet null is still returned, so the
        // test goes on and must not use the result blindly.
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    // Writes the items as the level writes its item chunk; the chunk's body.
    Bytes Save(const std::vector<ObjectClass*>& items)
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, m_Path.c_str());
        EXPECT_NE(save, nullptr);
        // Every item is prepared before the first is written, so no item's state is saved while
        // another is still unprepared.
        for (ObjectClass* item : items)
            item->PrepareSave();
        save->BeginChunk(kItemChunk);
        save->WriteDword(uint32_t(items.size()));
        for (ObjectClass* item : items)
            EXPECT_TRUE(item->SaveState(save)) << item->GetName();
        save->EndChunk();
        // The file is closed before it is read back below, so that all of it is on disk.
        EXPECT_TRUE(save->Close());
        save->Release();
        std::ifstream in(m_Path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Drops the eight bytes ahead of the body. The result starts with the item count: for two
        // items its first four bytes hold 2, and the first item's state follows.
        return Bytes(bytes.begin() + 8, bytes.end());
    }
    // Reads the chunk written last into a fresh level as the level reads it; the objects read
    // before the first that fails.
    std::vector<ObjectClass*> Load(Level& into)
    {
        std::vector<ObjectClass*> out;
        // Pointers registered by an earlier load are dropped, so they cannot be matched with this
        // file's objects.
        ILoad::ClearPointers();
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, m_Path.c_str());
        EXPECT_NE(load, nullptr);
        if (load == nullptr || !load->BeginChunk())
            return out;
        uint32_t count = 0;
        load->ReadDword(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The class value is read here, not by LoadState, because it decides which object to
            // create. An item's saved state must therefore begin with it.
            uint32_t classValue = 0;
            if (!load->ReadDword(classValue))
                break;
            ObjectClass* object = ObjectClass::Create(ObjectClassID(classValue));
            if (object == nullptr)
                break;
            // The level is set before LoadState, so the entity already has it while its state is
            // read.
            if (auto* entity = dynamic_cast<BaseEntity*>(object))
                entity->m_Level = &into;
            if (!object->LoadState(load))
            {
                // The failed object is in no list yet, so it is deleted here. Reading ends with
                // it, and the objects before it are kept.
                object->DeleteThis();
                break;
            }
            object->RegisterLoadPointer();
            // Weapons and other items go to separate lists of the level. The returned vector only
            // points to the same objects.
            if (object->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID)
                into.m_WeaponItems.AddTail(object);
            else
                into.m_GeneralItems.AddTail(object);
            out.push_back(object);
        }
        load->EndChunk();
        load->Release();
        // Done in a second pass, when all objects are registered, so the first item can refer to
        // the third although that was read later.
        for (ObjectClass* object : out)
            object->RestorePointers();
        // As the application does after a load: no stale entry is left for the next reader.
        ILoad::ClearPointers();
        return out;
    }
    // A second level with a world of its own, for loads.
    std::unique_ptr<Level> FreshLevel()
    {
        // Bodies made for this level are recorded by its own world and do not show up in m_World.
        // Kept as a local of the test, it is destroyed before TearDown removes the templates.
        auto other = std::make_unique<Level>();
        other->m_World = new PhysicsWorld();
        return other;
    }

    std::unique_ptr<RootServer> m_Root;
    std::unique_ptr<EquipmentFactory> m_Equipment;
    std::unique_ptr<ContainerFactory> m_Containers;
    std::unique_ptr<WeaponMagazineFactory> m_Magazines;
    std::unique_ptr<EquipmentTemplateManager> m_EquipmentTemplates;
    std::unique_ptr<ContainerTemplateManager> m_ContainerTemplates;
    std::unique_ptr<WeaponMagazineTemplateManager> m_MagazineTemplates;
    bool m_OwnMemory = false;
    PhysicsWorld* m_World = nullptr; // the level's
    std::string m_Path;
    // Made with the fixture, before SetUp runs. As the last member it is also destroyed first,
    // ahead of the managers and factories above.
    std::unique_ptr<Level> level = std::make_unique<Level>();
};

} // namespace Vesk::kavrel::test
