// Items: equipment of every kind, item packs and magazines made through their factories and
// templates, in and out of the world, their state words and save records round-tripped, packs
// that would hold themselves refused, the pools growing a block at a time, throwables shattering
// once, and the help pointer's bobbing.
#include "Client/tests/ItemTestSupport.h"
#include "Client/app/LevelItems.h"
#include "World/NodePhysicsController.h"

#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BulletTypes.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/tests/WalkerTemplate.h"
#include "Core/LoadBuffer.h"
#include "Animation/Skeleton.h"
#include "Client/app/CameraObject.h"
#include "TerrainWorld/TWorldHandles.h"
#include "TerrainWorld/TerrainWorld.h"
#include "ImageWriter.h"
#include "RenderSystem/Texture.h"
#include "support/LogLines.h"

#include <cmath>

namespace Vesk::kavrel
{
namespace
{

using test::ItemTest;

TEST_F(ItemTest, EquipmentKindsComeFromTheirTemplates)
{
    const struct
    {
        const char* name;
        uint16_t subClass;
    } cases[] = {{"Foto", EQUIPMENT_FOTOCAMERA},     {"Wirecut", EQUIPMENT_WIRECUT},
                 {"Pointer", EQUIPMENT_HELPPOINTER}, {"User:Radio", EQUIPMENT_USER},
                 {"Wear:Guard", EQUIPMENT_WEARFORM}, {"Custom:Lighter", EQUIPMENT_CUSTOM}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* item = Make<BaseEquipment>(c.name, "Equipment");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetClassID(), ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, c.subClass));
        EXPECT_TRUE(item->HasModel());
        EXPECT_TRUE(item->IsWorldAttached());
        EXPECT_EQ(item->GetNodeCode(), kEquipmentNodeCode);
        EXPECT_EQ(BaseItem::FromNode(&item->GetModelNode()), item);
    }
    // A template of no kind that breaks is a throwable; one that does not makes no item.
    auto* bottle = Make<BaseThrowable>("Bottle", "Equipment");
    ASSERT_NE(bottle, nullptr);
    EXPECT_EQ(bottle->GetModelNode().m_TypeMask, 0x2000u);
    Vesk::test::LogLines log;
    // CreateItemFromTemplate is called directly here, because the expected result is no item at
    // all.
    ItemInitParams params;
    EXPECT_EQ(level->CreateItemFromTemplate("Stone", "Equipment", &params), nullptr);
    EXPECT_TRUE(log.Contains("no such equipment kind"));
}

// The level asks the items it registers whether what struck a breakable object breaks it (a
// throwable does, other equipment and a node of no item do not) and which objects are equipment
// its script may hang on a world object.
TEST_F(ItemTest, TheLevelsItemsTellWhatBreaksWhatItStrikesAndWhatIsEquipment)
{
    // The items are reached through the interface registered with the level, the way level code
    // that knows no item classes asks.
    const ILevelItems* items = GetLevelItems();
    ASSERT_NE(items, nullptr);
    auto* bottle = Make<BaseThrowable>("Bottle", "Equipment");
    auto* wirecut = Make<BaseEquipment>("Wirecut", "Equipment");
    // A plain BaseItem pointer is enough for the bag: it stands for an item that is neither
    // equipment nor throwable.
    auto* bag = Make<BaseItem>("Bag", "Container");
    ASSERT_TRUE(bottle && wirecut && bag);
    EXPECT_TRUE(items->BreaksWhatItStrikes(&bottle->GetModelNode()));
    EXPECT_FALSE(items->BreaksWhatItStrikes(&wirecut->GetModelNode()));
    EXPECT_FALSE(items->BreaksWhatItStrikes(&bag->GetModelNode()));
    EXPECT_FALSE(items->BreaksWhatItStrikes(nullptr));
    // The answer is the same object seen as equipment, or null for an item of another kind and for
    // null itself.
    EXPECT_EQ(items->EquipmentOf(wirecut), wirecut);
    EXPECT_EQ(items->EquipmentOf(bag), nullptr);
    EXPECT_EQ(items->EquipmentOf(nullptr), nullptr);
}

// An entity's physics template comes from the world's physics manager by name and goes to the
// controller its node moves by; an unknown name, or a node with no such controller, changes nothing.
TEST_F(ItemTest, APhysicsTemplateByNameGoesToTheControllerTheNodeMovesBy)
{
    auto* item = Make<BaseEquipment>("Foto", "Equipment");
    ASSERT_NE(item, nullptr);
    VmfNode& node = item->GetModelNode();
    // An item lying at rest has no controller, so the first call below has nowhere to put the
    // template.
    ASSERT_EQ(node.m_PhysicsController, nullptr);
    item->SetPhysicsTemplate("Crate");
    EXPECT_EQ(node.m_PhysicsController, nullptr);

    // A controller on the stack, hung on the node by hand. The node outlives it, so the pointer is
    // taken off again at the end of the test.
    NodePhysicsController mover;
    node.m_PhysicsController = &mover;
    item->SetPhysicsTemplate("Crate");
    EXPECT_EQ(mover.m_Template, &m_World->m_Physics.m_Crate);
    {
        Vesk::test::LogLines log;
        item->SetPhysicsTemplate("Marble");
        EXPECT_TRUE(log.Contains("Error: Can't find physics template <Marble>"));
        // The template from the earlier call is still in place: a failed lookup does not clear it.
        EXPECT_EQ(mover.m_Template, &m_World->m_Physics.m_Crate);
    }
    // A second known name replaces the first, which shows that the template is not set just once.
    item->SetPhysicsTemplate("Entity");
    EXPECT_EQ(mover.m_Template, &m_World->m_Physics.m_Entity);
    node.m_PhysicsController = nullptr;
}

TEST_F(ItemTest, AnItemMadeIntoAnInventoryHasNoModelUntilItIsPutIntoTheWorld)
{
    // The three keywords stand for the three families of items, whose attach and detach must
    // agree.
    for (const char* keyword : {"Equipment", "Container", "WeaponMagazine"})
    {
        SCOPED_TRACE(keyword);
        // The choice rests on faststricmp being nonzero when the words match, the reverse of
        // stricmp. "Container" fails the first test, passes the second and picks "Bag".
        const char* name = faststricmp(keyword, "Equipment")   ? "Foto"
                           : faststricmp(keyword, "Container") ? "Bag"
                                                               : "Clip";
        auto* item = Make<BaseItem>(name, keyword, ITEMINIT_NO_WORLD);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->HasModel());
        EXPECT_FALSE(item->IsWorldAttached());
        // Position first, then velocity. The zero velocity matters: with a moving item a body
        // would be made as well.
        item->AttachToWorld(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.0f, 0.0f, 0.0f), nullptr, nullptr);
        // The model that was left out at creation is loaded on the way into the world.
        EXPECT_TRUE(item->HasModel());
        EXPECT_TRUE(item->IsWorldAttached());
        EXPECT_EQ(item->GetModelNode().GetModel().m_Skin, 0);
        EXPECT_EQ(item->GetModelNode().m_Position.y, 2.0f);
        // At rest: no body.
        EXPECT_EQ(item->GetPhysicsController(), nullptr);
        // Leaving the world is checked by the attachment alone; the item itself lives on and could
        // be attached again.
        item->DetachFromWorld();
        EXPECT_FALSE(item->IsWorldAttached());
    }
}

TEST_F(ItemTest, TheStateWordSaysWhereTheItemWasAndWhatItHad)
{
    auto* lying = Make<BaseEquipment>("Foto", "Equipment");
    // Made without a world, this one stands for an item in somebody's inventory.
    auto* carried = Make<BaseEquipment>("Wirecut", "Equipment", ITEMINIT_NO_WORLD);
    ASSERT_NE(lying, nullptr);
    ASSERT_NE(carried, nullptr);
    lying->EnablePickup(false);
    lying->EnableNotifyDrop(true);
    // The order of this list is the order of the loaded objects, so loaded[0] is the lying camera
    // and loaded[1] the carried wirecut.
    Save({lying, carried});
    auto other = FreshLevel();
    std::vector<ObjectClass*> loaded = Load(*other);
    ASSERT_EQ(loaded.size(), 2u);
    auto* a = dynamic_cast<BaseEquipment*>(loaded[0]);
    auto* b = dynamic_cast<BaseEquipment*>(loaded[1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The low byte alone is compared; it says where the item was when it was saved.
    EXPECT_EQ(a->GetStateFlags() & 0xFF, ITEMSTATE_IN_WORLD);
    // Equality, not a bit test: the two flags set above must come back and no others with them.
    EXPECT_EQ(a->GetItemFlags(), ITEMFLAG_PICKUP_DISABLED | ITEMFLAG_NOTIFY_DROP);
    EXPECT_TRUE(a->HasModel());
    EXPECT_TRUE(a->IsWorldAttached());
    // Templates are shared, not saved: the loaded item has to find the very same template object
    // again.
    EXPECT_EQ(a->GetEquipmentTemplate(), lying->GetEquipmentTemplate());
    EXPECT_EQ(b->GetStateFlags() & 0xFF, ITEMSTATE_NO_MODEL);
    EXPECT_FALSE(b->HasModel()) << "an item saved without a model loads none";
    EXPECT_FALSE(b->IsWorldAttached());
}

TEST_F(ItemTest, EveryKindKeepsItsOwnValuesThroughASave)
{
    auto* camera = Make<BaseFotoCamera>("Foto", "Equipment");
    auto* radio = Make<BaseEquipmentUser>("User:Radio", "Equipment");
    auto* lighter = Make<BaseEquipmentCustom>("Custom:Lighter", "Equipment");
    auto* wear = Make<BaseWearForm>("Wear:Guard", "Equipment");
    auto* clip = Make<BaseWeaponMagazine>("Clip", "WeaponMagazine", ITEMINIT_NO_WORLD);
    ASSERT_TRUE(camera && radio && lighter && wear && clip);
    camera->m_CameraCounter = 12;
    // Before a custom name is set the display name is an empty string, not null, so the name below
    // is known to come from SetCustomName.
    EXPECT_STREQ(radio->GetDisplayName(), "");
    radio->SetCustomName("Field radio");
    lighter->SetCustomWeight(0.25f);
    lighter->SetCustomCapacity(4);
    lighter->SetCustomIcon("LITE");
    // The wear form gets its id and mask but no source, which is the case the last two wear checks
    // look at.
    wear->m_FormId = 7;
    wear->m_MeshMask = 0x5;
    // Fewer rounds than a full clip of 8, so a load that merely refilled the clip would show.
    clip->SetAmmo(5);
    Save({camera, radio, lighter, wear, clip});

    auto other = FreshLevel();
    std::vector<ObjectClass*> loaded = Load(*other);
    ASSERT_EQ(loaded.size(), 5u) << "every record is read whole, so every later item is read too";
    EXPECT_EQ(dynamic_cast<BaseFotoCamera*>(loaded[0])->m_CameraCounter, 12);
    EXPECT_STREQ(dynamic_cast<BaseEquipmentUser*>(loaded[1])->GetDisplayName(), "Field radio");
    auto* l = dynamic_cast<BaseEquipmentCustom*>(loaded[2]);
    // 0.25 has an exact binary form, so a plain equality is enough after the round trip.
    EXPECT_EQ(l->GetWeight(), 0.25f);
    EXPECT_EQ(l->GetCapacity(), 4);
    EXPECT_STREQ(l->GetCustomIcon(), "LITE");
    auto* w = dynamic_cast<BaseWearForm*>(loaded[3]);
    EXPECT_EQ(w->m_FormId, 7);
    EXPECT_EQ(w->m_MeshMask, 0x5u);
    EXPECT_EQ(w->m_SourceTemplate, nullptr);
    EXPECT_EQ(w->m_SourceSkin, BaseWearForm::kNoSkin)
        << "no source saves an empty skin name and loads back none";
    auto* c = dynamic_cast<BaseWeaponMagazine*>(loaded[4]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetAmmo(), 5);
    EXPECT_EQ(c->GetWeight(), 0.5f);
    // The clip was made without a world and so without a model, and loading must not give it one.
    EXPECT_FALSE(c->HasModel());
}

TEST_F(ItemTest, AThrowableAppendsSeventeenBytesAndShattersOnce)
{
    // Throwables come from no template kind: the level's code makes them from any equipment
    // template.
    auto* stone = dynamic_cast<BaseThrowable*>(
        ObjectClass::Create(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE)));
    // Ordinary equipment, used as the measure for the size of the throwable's record.
    auto* plain = dynamic_cast<BaseEquipment*>(
        ObjectClass::Create(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_WIRECUT)));
    ASSERT_TRUE(stone && plain);
    BaseEquipmentTemplate* stoneTemplate = EquipmentTemplate("Stone");
    ASSERT_NE(stoneTemplate, nullptr);
    ItemInitParams params;
    // The second extra value becomes the item's view distance, as the check on m_ViewDistance
    // below shows.
    params.m_Extra[1] = 80.0f;
    ASSERT_TRUE(stone->Initialize(level.get(), &params, stoneTemplate));
    // Both items get the same template and parameters, so whatever the two records share cancels
    // out when their sizes are subtracted.
    ASSERT_TRUE(plain->Initialize(level.get(), &params, stoneTemplate));
    // Initialize does not put the item into the level's list; without this HasItem would not find
    // it.
    level->m_GeneralItems.AddTail(stone);
    level->m_GeneralItems.AddTail(plain);
    EXPECT_EQ(stone->m_ViewDistance, 80.0f);
    const size_t withThrowable = Save({stone}).size();
    const size_t withEquipment = Save({plain}).size();
    // What remains is the part a throwable writes after the common equipment record. Changing that
    // part changes the save format and kOwnSaveSize together.
    EXPECT_EQ(withThrowable - withEquipment, BaseThrowable::kOwnSaveSize);

    // Without a tessellation nothing breaks it.
    stone->OnBulletHit(nullptr, nullptr, nullptr, Vector3(1, 0, 0), 1.0f, 0, Vector3(0, 0, 0));
    stone->Explode();
    EXPECT_TRUE(level->HasItem(static_cast<ObjectClass*>(stone)));

    auto* bottle = dynamic_cast<BaseThrowable*>(
        ObjectClass::Create(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE)));
    // Unlike "Stone", this template has a tessellation, which is what makes the item breakable.
    BaseEquipmentTemplate* bottleTemplate = EquipmentTemplate("Bottle");
    ASSERT_NE(bottleTemplate, nullptr);
    ASSERT_TRUE(bottle->Initialize(level.get(), &params, bottleTemplate));
    level->m_GeneralItems.AddTail(bottle);
    EXPECT_TRUE(bottle->IsWorldAttached());
    // A bullet and a contact in one frame: the first breaks it, the second finds it gone.
    bottle->OnBulletHit(nullptr, nullptr, nullptr, Vector3(1, 0, 0), 1.0f, 0, Vector3(0, 0, 0));
    // One hit undoes everything that tied the bottle to the level: the world, the item list and
    // the pointer to the level itself.
    EXPECT_FALSE(bottle->IsWorldAttached());
    EXPECT_FALSE(level->HasItem(static_cast<ObjectClass*>(bottle)));
    // The pointer is still used below, so the object has to outlive its removal from the level.
    EXPECT_EQ(bottle->m_Level, nullptr);
    ItemContact contact;
    // A collision message and a direct call both arrive after the break; neither may touch a level
    // the item no longer has.
    bottle->OnMessage(kMessageCollision, &contact, 0);
    bottle->Shatter();
    EXPECT_FALSE(level->HasItem(static_cast<ObjectClass*>(bottle)));
}

// A world that keeps the glass it is asked to break, with a room's ambient light or the sun's.
class GlassWorld : public test::PhysicsWorld
{
public:
    // Returns null for each request, so the caller has to cope with getting no effect object back.
    IEffect* CreateEffect(const char* name, const Matrix4*, INode* node, uint32_t,
                          const void* params) override
    {
        if (std::string(name) == "GLAS" && params != nullptr)
        {
            // The parameters are copied, as the pointer belongs to the caller and need not outlast
            // the call.
            glass.push_back(*static_cast<const WorldGlassParams*>(params));
            nodes.push_back(node);
        }
        return nullptr;
    }
    // Each node is said to lie in the one area the test chose; the ambient colour is likewise the
    // same whatever area is asked for.
    WorldHandle GetNodeArea(INode*) override { return area; }
    int32_t GetAreaAmbient(WorldHandle) override { return int32_t(ambient); }
    // Flags tells on entry which fields are wanted. The diffuse light is filled in when it is the
    // sun that is asked about and the diffuse bit is set; otherwise the structure is left alone.
    void GetLightInfo(WorldHandle light, WorldLightInfo* out) override
    {
        if (light == WorldHandle(LIGHT_SUN) && (out->Flags & WorldLightParams::LIR_DIFFUSE) != 0)
            out->Diffuse = sun;
    }
    std::vector<WorldGlassParams> glass;
    // Filled in step with glass, so nodes[i] and glass[i] belong to the same request.
    std::vector<INode*> nodes;
    WorldHandle area = VESK_INVALID;
    uint32_t ambient = 0;
    TWorldFloat4 sun{};
};

TEST_F(ItemTest, AShatteredThrowableBreaksInTheLightAroundIt)
{
    // The room's ambient colour; outdoors the sun's light as bytes, full from 1.0, none below 0.
    const struct
    {
        // 7 is a room. VESK_INVALID and 0 both lead to the sun's colour, so 0 does not count as a
        // room either.
        WorldHandle area;
        TWorldFloat4 sun;
        // The room's colour passes through unchanged, its top byte 0 included. The sun's is packed
        // as alpha, red, green, blue: 0.5 gives 80, 1.0 and 2.0 both FF, 0.25 gives 40 and -0.2
        // gives 00.
        uint32_t colour;
    } cases[] = {{7, {0.5f, 1.0f, 2.0f, 1.0f}, 0x00336699u},
                 {VESK_INVALID, {0.5f, 1.0f, 2.0f, 1.0f}, 0xFF80FFFFu},
                 {0, {-0.2f, 0.25f, 0.0f, 0.999f}, 0xFF004000u}};
    for (const auto& c : cases)
    {
        // Each case has a level and world of its own, so the list of broken glass starts empty.
        auto room = std::make_unique<Level>();
        auto* world = new GlassWorld();
        room->m_World = world;
        world->area = c.area;
        world->ambient = 0x00336699u;
        world->sun = c.sun;
        auto* bottle = dynamic_cast<BaseThrowable*>(
            ObjectClass::Create(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE)));
        ASSERT_NE(bottle, nullptr);
        ItemInitParams params;
        ASSERT_TRUE(bottle->Initialize(room.get(), &params, EquipmentTemplate("Bottle")));
        room->m_GeneralItems.AddTail(bottle);
        bottle->Explode();
        ASSERT_EQ(world->glass.size(), 1u) << c.area;
        EXPECT_EQ(world->glass[0].Colour, c.colour) << c.area;
        // The glass refers to the item's own model by address, so the model has to be there still
        // when the effect is asked for.
        EXPECT_EQ(world->glass[0].Model, &bottle->GetModelNode().GetModel());
        EXPECT_EQ(world->glass[0].Mesh, 0);
        // One level less than the template's tessellation: 5 gives 4.
        EXPECT_EQ(world->glass[0].Levels, 4) << "a tessellation of 5";
        EXPECT_EQ(world->nodes[0], &bottle->GetModelNode());
    }
}

// A world that keeps the damage its objects take.
class StruckWorld : public test::PhysicsWorld
{
public:
    int32_t AdvanceObjectTimer(WorldObject object, float damage, const Vector3* along) override
    {
        // The direction may be null and is then kept as a zero vector. It is copied, because the
        // pointer is good for this call alone.
        hits.push_back({object, damage, along != nullptr ? *along : Vector3(0, 0, 0)});
        return 0;
    }
    struct Hit
    {
        WorldObject object;
        float damage;
        Vector3 along;
    };
    std::vector<Hit> hits;
};

TEST_F(ItemTest, ThrownItemsThatStrikeABreakableObjectDamageItOnceFastEnough)
{
    auto room = std::make_unique<Level>();
    auto* world = new StruckWorld();
    room->m_World = world;
    // A bottle, a stone that breaks nothing on its own kind, a weapon that breaks glass and one
    // that does not.
    auto* bottle = dynamic_cast<BaseThrowable*>(
        ObjectClass::Create(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE)));
    // Equipment of the user kind: it moves just as fast as the bottle but is not the sort that
    // breaks things.
    auto* stone = dynamic_cast<BaseEquipment*>(
        ObjectClass::Create(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_USER)));
    ASSERT_TRUE(bottle && stone);
    ItemInitParams params;
    ASSERT_TRUE(bottle->Initialize(room.get(), &params, EquipmentTemplate("Bottle")));
    ASSERT_TRUE(stone->Initialize(room.get(), &params, EquipmentTemplate("User:Crate")));
    room->m_GeneralItems.AddTail(bottle);
    room->m_GeneralItems.AddTail(stone);
    // The two templates differ in m_ExplodeGlass alone, so that flag must be what separates the
    // grenade from the pistol.
    BaseCombatWeaponTemplate breaking, plain;
    breaking.m_ExplodeGlass = true;
    BaseCombatWeapon grenade, pistol;
    grenade.m_Template = &breaking;
    pistol.m_Template = &plain;
    // The weapons are never initialized here, so their nodes are marked as weapon nodes by hand;
    // the mark is how a struck object's handler tells what a node belongs to.
    for (BaseCombatWeapon* w : {&grenade, &pistol})
        w->GetModelNode().m_VmfOwnerWord = 0x5745504Eu; // 'WEPN'
    test::RecordingBody moving;
    // The length is what counts, not one axis: the square root of 18 * 18 + 24 * 24 is 30.
    moving.m_Linear = Vector3(0.0f, -18.0f, 24.0f); // 30 units a second
    test::RecordingBody slow;
    // Just under 30, while the body above moves at 30 exactly: the limit lies between the two and
    // 30 itself is enough.
    slow.m_Linear = Vector3(0.0f, 0.0f, 29.9f);
    INodeController* none = nullptr;
    // A handle of no real object; it is passed along and compared, never looked up.
    const WorldObject pane = 0x1234;
    // Each row pairs what struck with how it moved. The bottle appears three times, so that speed
    // alone decides; the last three rows keep the speed and change the kind.
    const struct
    {
        const char* what;
        INode* node;
        INodeController* body;
        bool damages;
    } cases[] = {
        {"bottle", &bottle->GetModelNode(), &moving, true},
        {"slow bottle", &bottle->GetModelNode(), &slow, false},
        {"resting bottle", &bottle->GetModelNode(), none, false},
        {"crate", &stone->GetModelNode(), &moving, false},
        {"grenade", &grenade.GetModelNode(), &moving, true},
        {"pistol", &pistol.GetModelNode(), &moving, false},
    };
    constexpr uint32_t kStrike = 0x4558434Cu; // 'EXCL'
    for (const auto& c : cases)
    {
        world->hits.clear();
        // The node's controller is swapped for the case's body and put back right after the
        // message, so no node is left holding a body from this test's stack.
        INodeController* old = c.node->GetController(0);
        c.node->m_PhysicsController = c.body;
        WorldStrike strike;
        strike.Object = pane;
        strike.Node = c.node;
        // The message goes to the level, not to the item; the level works out from the strike's
        // node what hit the object.
        room->OnMessage(kStrike, &strike, 0);
        c.node->m_PhysicsController = old;
        // Exactly one hit per message, or none at all.
        ASSERT_EQ(world->hits.size(), c.damages ? 1u : 0u) << c.what;
        if (!c.damages)
            continue;
        EXPECT_EQ(world->hits[0].object, pane);
        EXPECT_EQ(world->hits[0].damage, 1.0f);
        // The damage comes with the whole velocity, not scaled to length 1.
        EXPECT_EQ(world->hits[0].along, moving.m_Linear);
    }
    world->hits.clear();
    room->OnMessage(kStrike, nullptr, 0); // nothing to read: nothing happens
    EXPECT_TRUE(world->hits.empty());
    // The weapons let go of their templates while those still exist, so their destructors find
    // none.
    grenade.m_Template = nullptr;
    pistol.m_Template = nullptr;
}

// An item holds its own skin's textures: a bottle that breaks into pieces of its texture has
// it in a fresh level and, after the level it was saved from went, in the level loaded again.
TEST_F(ItemTest, ItemsHoldTheirSkinsTexturesAlsoAfterALoad)
{
    const std::string tga =
        imagewriter::Tga(4, 4, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFF80C0FFu; });
    AddFile("textures\\pane.tga", writers::Bytes(tga.begin(), tga.end()));
    // A one-box model with a single group: material 0 over all its vertices and faces, so
    // textureOf has just one material to look at.
    writers::ModelDesc desc;
    writers::ModelMeshDesc m;
    m.name = "glass";
    writers::AppendBox(m, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {0.0f, 0.0f, 0.0f}});
    desc.meshes.push_back(m);
    desc.hasBox = true;
    desc.box = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    VScriptSave::Block* material = skins.NewBlock("skin", "default")->NewBlock("material", "pane");
    material->NewKey("ShaderFX")->AddString("demo");
    VScriptSave::Key* texture = material->NewKey("texture");
    // The key takes two strings in this order: the slot first, then the path of the image.
    texture->AddString("Diffuse");
    texture->AddString("textures\\pane.tga");
    // The description keeps a pointer to the skin block, which has to live until ModelFile has
    // written the bytes.
    desc.config = &skins;
    AddFile("models\\pane.vmf", writers::ModelFile(desc));
    VScriptSave::Block eq{VScriptSave::Block::Root{}};
    objwriters::SetTemplateClass(eq, "Equipment");
    VScriptSave::Block* t = objwriters::AddTemplate(eq, "Equipment", "Flask");
    t->NewBlock("Visual")->NewKey("model")->AddString("models\\pane.vmf");
    // A tessellation makes the flask breakable, the case in which the pieces need the texture.
    t->NewBlock("Properties")->NewKey("Tessellate")->AddInt(3);
    LoadFile("flask.veskvs", eq);

    // Follows model, skin 0, material 0 and texture 0. Each missing link gives null, so a failure
    // shows up in the checks below and not as a crash.
    const auto textureOf = [](BaseItem* item) -> Texture*
    {
        VmfModelRef* ref = item->GetModelNode().GetModel().GetModel();
        const Skin* skin = ref != nullptr ? ref->GetSkin(0) : nullptr;
        const Material* pane = skin != nullptr ? skin->GetMaterial(0) : nullptr;
        return pane != nullptr ? pane->GetTexture(0) : nullptr;
    };
    auto* flask = dynamic_cast<BaseThrowable*>(
        ObjectClass::Create(ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE)));
    ASSERT_NE(flask, nullptr);
    ItemInitParams params;
    ASSERT_TRUE(flask->Initialize(level.get(), &params, EquipmentTemplate("Flask")));
    level->m_GeneralItems.AddTail(flask);
    Texture* first = textureOf(flask);
    ASSERT_NE(first, nullptr) << "a fresh level";
    EXPECT_EQ(first->GetTextureType(), TEXTURE_2D);

    // Saved; the level goes with its flask, and the saved one comes back in a new level.
    Save({flask});
    // The first flask lets go of its texture before the load, so the loaded one cannot pass by
    // borrowing what the old one still held.
    level->DeleteItem(flask);
    auto other = FreshLevel();
    std::vector<ObjectClass*> loaded = Load(*other);
    ASSERT_EQ(loaded.size(), 1u);
    auto* again = dynamic_cast<BaseThrowable*>(loaded[0]);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(textureOf(again), nullptr) << "after the load";
}

TEST_F(ItemTest, PacksSumTheirWeightAndRefuseToHoldThemselves)
{
    auto* bag = Make<BaseItemContainer>("Bag", "Container");
    // The pouch and the lighter start outside the world, so packing is tried both with items that
    // have to leave it and with items that were never there.
    auto* pouch = Make<BaseItemContainer>("Pouch", "Container", ITEMINIT_NO_WORLD);
    auto* stone = Make<BaseEquipment>("User:Rock", "Equipment");
    auto* lighter = Make<BaseEquipmentCustom>("Custom:Lighter", "Equipment", ITEMINIT_NO_WORLD);
    ASSERT_TRUE(bag && pouch && stone && lighter);
    lighter->SetCustomWeight(0.5f);
    EXPECT_TRUE(stone->IsWorldAttached());
    EXPECT_TRUE(bag->AddItem(stone));
    EXPECT_FALSE(stone->IsWorldAttached()) << "an item lying in the world leaves it for the pack";
    EXPECT_TRUE(pouch->AddItem(lighter));
    EXPECT_TRUE(bag->AddItem(pouch));
    // The pouch counts with its contents, so the sum goes down through nested packs.
    EXPECT_FLOAT_EQ(bag->GetWeight(), 6.5f); // 2 + 3 + (1 + 0.5)

    Vesk::test::LogLines log;
    EXPECT_FALSE(bag->AddItem(bag));
    // The bag already holds the pouch, so this would close a ring. Summing the weight goes from
    // pack to pack and would never come to an end in one.
    EXPECT_FALSE(pouch->AddItem(bag)) << "through another pack";
    EXPECT_FALSE(bag->AddItem(nullptr));
    EXPECT_TRUE(log.Contains("would hold itself"));
    // The three refused calls leave the list as it was, with the stone and the pouch.
    EXPECT_EQ(bag->GetNumItems(), 2);
    EXPECT_TRUE(bag->AddItem(stone)) << "the same item may stand twice";
    EXPECT_EQ(bag->GetNumItems(), 3);
    // One below the first index and one past the last, which is 2 with three entries.
    for (int32_t index : {-1, 3})
        EXPECT_EQ(bag->GetItem(index), nullptr) << index;

    // An item the level deletes leaves every pack that listed it.
    level->DeleteItem(stone);
    // The stone stood in the list twice and both entries go, so three become one.
    EXPECT_EQ(bag->GetNumItems(), 1);
    EXPECT_EQ(bag->GetItem(0), pouch);
    // The bag's 2 plus the pouch's 1 and the lighter's 0.5: the weight follows the list and keeps
    // no old total.
    EXPECT_FLOAT_EQ(bag->GetWeight(), 3.5f);
}

TEST_F(ItemTest, APackKeepsItsListThroughASave)
{
    auto* bag = Make<BaseItemContainer>("Bag", "Container");
    auto* clip = Make<BaseWeaponMagazine>("Clip", "WeaponMagazine", ITEMINIT_NO_WORLD);
    auto* camera = Make<BaseFotoCamera>("Foto", "Equipment", ITEMINIT_NO_WORLD);
    ASSERT_TRUE(bag && clip && camera);
    bag->AddItem(clip);
    bag->AddItem(camera);
    // The pack first: its list is restored once every item is read.
    Save({bag, clip, camera});
    auto other = FreshLevel();
    std::vector<ObjectClass*> loaded = Load(*other);
    ASSERT_EQ(loaded.size(), 3u);
    auto* b = dynamic_cast<BaseItemContainer*>(loaded[0]);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetNumItems(), 2);
    // The entries name the objects of the new level, in the old order. A pack read before its
    // items cannot resolve them at once, so the links have to wait for the rest.
    EXPECT_EQ(b->GetItem(0), loaded[1]);
    EXPECT_EQ(b->GetItem(1), loaded[2]);
    EXPECT_TRUE(b->IsWorldAttached());
    EXPECT_FLOAT_EQ(b->GetWeight(), 2.0f + 0.5f + 1.0f);
}

TEST_F(ItemTest, PoolsGrowByABlockAndRefuseOtherSubClasses)
{
    // Factories of the test's own, so the counts of blocks start from nothing whatever other tests
    // have taken from the shared ones.
    ContainerFactory containers;
    WeaponMagazineFactory magazines;
    // These pools hold one kind of object, sub-class 0; asking for another gives null and takes no
    // slot.
    EXPECT_EQ(containers.Allocate(1), nullptr);
    EXPECT_EQ(magazines.Allocate(0x10), nullptr);
    struct Case
    {
        ObjectClassFactory* factory;
        int32_t block;
        // The count of blocks is not part of the base class, so each case brings a small function
        // that casts to its own factory.
        size_t (*blocks)(ObjectClassFactory*);
    };
    const Case cases[] = {
        {&containers, ContainerFactory::kBlockSize,
         [](ObjectClassFactory* f) { return static_cast<ContainerFactory*>(f)->GetNumBlocks(); }},
        {&magazines, WeaponMagazineFactory::kBlockSize,
         [](ObjectClassFactory* f) { return static_cast<WeaponMagazineFactory*>(f)->GetNumBlocks(); }},
    };
    for (const Case& c : cases)
    {
        std::vector<ObjectClass*> taken;
        for (int32_t i = 0; i < c.block; ++i)
            taken.push_back(c.factory->Allocate(0));
        // A whole block's worth of objects fits in one block, so the second must not be made until
        // the next request.
        EXPECT_EQ(c.blocks(c.factory), 1u);
        taken.push_back(c.factory->Allocate(0));
        EXPECT_EQ(c.blocks(c.factory), 2u) << "one more than a block";
        for (ObjectClass* o : taken)
            o->DeleteThis();
        // Given back, they are handed out again without a third block.
        for (int32_t i = 0; i <= c.block; ++i)
            taken[size_t(i)] = c.factory->Allocate(0);
        // The second round takes block + 1 objects again, the same number as before, so reused
        // slots are enough.
        EXPECT_EQ(c.blocks(c.factory), 2u);
        for (ObjectClass* o : taken)
            o->DeleteThis();
    }
}

TEST_F(ItemTest, MagazinesAndTheirBulletTypes)
{
    // The lookup spells the name "clip", while Make below asks for "Clip".
    auto* clipTemplate =
        dynamic_cast<BaseWeaponMagazineTemplate*>(BaseTemplateManager::FindByClassID(BASEMAGAZINE_CLASS_ID)
                                                      ->FindTemplate(BASEMAGAZINE_CLASS_ID, "clip"));
    ASSERT_NE(clipTemplate, nullptr);
    EXPECT_EQ(clipTemplate->m_BulletType, FindBulletType("9mm"));
    EXPECT_EQ(clipTemplate->m_Capacity, 3) << "the default";
    auto* clip = Make<BaseWeaponMagazine>("Clip", "WeaponMagazine");
    ASSERT_NE(clip, nullptr);
    // The rounds of a new clip are 8, a different number from the m_Capacity of 3 checked above;
    // the two must not be mixed up.
    EXPECT_EQ(clip->GetAmmo(), 8) << "a full clip";
    const struct
    {
        int32_t amount;
        // Amounts are held between 0 and 8. -5 is the telling case: cut to 16 bits before the
        // limit was applied it would be 65531 and end as 8, not 0.
        uint16_t kept;
    } cases[] = {{-5, 0}, {3, 3}, {8, 8}, {9, 8}, {100000, 8}};
    for (const auto& c : cases)
    {
        clip->SetAmmo(c.amount);
        EXPECT_EQ(clip->GetAmmo(), c.kept) << c.amount;
    }
    EXPECT_EQ(clip->GetPhysicsCategory(), ITEM_CATEGORY_MAGAZINE);
    // Equipment nodes carry a code of their own; a magazine's node carries none.
    EXPECT_EQ(clip->GetNodeCode(), 0u);
    // Reset takes the template away, so the icon has to be answered without reading through it.
    clip->Reset();
    EXPECT_EQ(clip->GetIconId(), 0u) << "without a template";
}

TEST_F(ItemTest, TheHelpPointerBobsAboveItsTargetAndFindsItAgainAfterALoad)
{
    auto* pointer = Make<BaseHelpPointer>("Pointer", "Equipment");
    auto* target = Make<BaseFotoCamera>("Foto", "Equipment", 0, Vector3(10.0f, 4.0f, 0.0f));
    ASSERT_TRUE(pointer && target);
    // The pointer refuses pickup by itself; the test sets no flag.
    EXPECT_TRUE(pointer->HasItemFlag(ITEMFLAG_PICKUP_DISABLED));
    // The target stands at y = 4 and the offset is 2, so the pointer's resting height is 6.
    pointer->Link(&target->GetModelNode(), 2.0f);
    float low = 1e9f, high = -1e9f;
    // 200 steps of a sixtieth are about 3.3 seconds, long enough for the pointer to reach both its
    // lowest and its highest point.
    for (int32_t i = 0; i < 200; ++i)
    {
        pointer->Update(1.0f / 60.0f);
        // The bobbing is read from the matrix, where it is applied; m_Position keeps the resting
        // height, so the swing cannot add up from frame to frame.
        const float y = pointer->GetModelNode().m_LocalMatrix.GetTranslation().y;
        low = std::min(low, y);
        high = std::max(high, y);
        EXPECT_EQ(pointer->GetModelNode().m_Position.y, 6.0f) << "the offset is never kept";
    }
    // The swing is 1.5 either way around the resting height: 6 - 1.5 = 4.5 below and 6 + 1.5 = 7.5
    // above.
    EXPECT_NEAR(low, 4.0f + 0.5f, 0.01f);
    EXPECT_NEAR(high, 4.0f + 3.5f, 0.01f);

    Save({target, pointer});
    auto other = FreshLevel();
    std::vector<ObjectClass*> loaded = Load(*other);
    ASSERT_EQ(loaded.size(), 2u);
    auto* p = dynamic_cast<BaseHelpPointer*>(loaded[1]);
    ASSERT_NE(p, nullptr);
    // The link has to lead to the target's node in the new level; an address kept from the old one
    // would still look like a valid pointer.
    EXPECT_EQ(p->m_Animator.m_LinkedNode, &dynamic_cast<BaseItem*>(loaded[0])->GetModelNode());
    EXPECT_EQ(p->m_Animator.m_HeightOffset, 2.0f);
}

TEST_F(ItemTest, BrokenItemRecordsAreRefused)
{
    auto* camera = Make<BaseFotoCamera>("Foto", "Equipment");
    auto* bag = Make<BaseItemContainer>("Bag", "Container");
    ASSERT_TRUE(camera && bag);
    // The records of both items without the chunk's header, which is written anew for each cut.
    const test::Bytes whole = Save({camera, bag});
    // Every cut of the chunk: the reader stops at the broken record, never past the bytes.
    for (size_t cut = 4; cut < whole.size(); cut += 7)
    {
        {
            // The inner block closes the stream, so the shortened file is fully written before
            // Load opens it.
            std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
            // The header gives the shortened length, so the chunk itself is consistent and the
            // break lies inside a record.
            const uint32_t header[2] = {test::kItemChunk, uint32_t(cut)};
            out.write(reinterpret_cast<const char*>(header), sizeof(header));
            out.write(reinterpret_cast<const char*>(whole.data()), std::streamsize(cut));
        }
        auto other = FreshLevel();
        Vesk::test::LogLines log;
        // The camera's record may still be whole and load; the bag's, being last, never is.
        EXPECT_LT(Load(*other).size(), 2u) << cut;
    }
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

using test::ItemTest;
using test::RecordingBody;

TEST_F(ItemTest, AnItemGetsABodyOnlyWhenItMoves)
{
    // The two small speeds lie on either side of 0.001, where an item stops counting as at rest.
    const struct
    {
        float speed;
        bool body;
    } cases[] = {{0.0f, false}, {0.0009f, false}, {0.0011f, true}, {5.0f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.speed);
        auto* crate = Make<BaseEquipment>("User:Crate", "Equipment", ITEMINIT_NO_WORLD);
        ASSERT_NE(crate, nullptr);
        // The velocity passed here decides about the body: at rest the item is merely placed.
        crate->AttachToWorld(Vector3(0, 5, 0), Vector3(c.speed, 0, 0), nullptr, nullptr);
        EXPECT_EQ(crate->GetPhysicsController() != nullptr, c.body);
        if (c.body)
        {
            // The fixture's physics manager notes each body it makes, and Last is the newest one.
            RecordingBody* body = m_World->m_Physics.Last();
            EXPECT_EQ(crate->GetPhysicsController(), body);
            // The body is reachable from the item and from its node; both must name the same one.
            EXPECT_EQ(crate->GetModelNode().GetController(0), body);
            EXPECT_EQ(body->m_Linear.x, c.speed);
            EXPECT_EQ(body->m_BodyTemplate, &m_World->m_Physics.m_Crate);
            EXPECT_EQ(body->m_Material.Friction, 0.8f) << "the material's own values";
            // The body was shaped from the model and template. A given box is used when a saved
            // body is made again.
            EXPECT_FALSE(body->m_GivenBox);
            EXPECT_EQ(crate->m_BodyInitData[5], 3.0f) << "the box the body was shaped from is kept";
            EXPECT_EQ(crate->GetBodyCategory(), ITEM_CATEGORY_EQUIPMENT);
            // A body that exists is only woken.
            const size_t made = m_World->m_Physics.m_Made.size();
            // Calling it twice is allowed: the number of bodies made stays the same and the
            // existing one is woken once.
            EXPECT_TRUE(crate->EnablePhysics());
            EXPECT_EQ(m_World->m_Physics.m_Made.size(), made);
            EXPECT_EQ(body->m_Wakes, 1);
            // Picked up: the body goes back to the manager.
            crate->DetachFromWorld();
            EXPECT_EQ(crate->GetPhysicsController(), nullptr);
            // The item does not destroy the body itself; it hands it back to the manager that made
            // it.
            EXPECT_EQ(m_World->m_Physics.m_Released.back(), body);
        }
        // Each case removes its crate, so the next speed meets a level without earlier ones.
        level->DeleteItem(crate);
    }
    // A material the physics does not know: no body, said in the log.
    Vesk::test::LogLines log;
    auto* brick = Make<BaseEquipment>("User:Brick", "Equipment", ITEMINIT_NO_WORLD);
    ASSERT_NE(brick, nullptr);
    brick->AttachToWorld(Vector3(0, 5, 0), Vector3(1, 0, 0), nullptr, nullptr);
    EXPECT_EQ(brick->GetPhysicsController(), nullptr);
    EXPECT_TRUE(log.Contains("Error: Can't find material marble"));

    // A material of the template's own needs friction, density, bounce and soft ERP.
    auto* raft = Make<BaseEquipment>("User:Raft", "Equipment", ITEMINIT_NO_WORLD);
    // The raft's template gives all four values; the plank's falls short, so the same launch gives
    // it no body.
    auto* plank = Make<BaseEquipment>("User:Plank", "Equipment", ITEMINIT_NO_WORLD);
    ASSERT_TRUE(raft && plank);
    raft->AttachToWorld(Vector3(0, 5, 0), Vector3(1, 0, 0), nullptr, nullptr);
    ASSERT_NE(raft->GetPhysicsController(), nullptr);
    const RecordingBody* body = m_World->m_Physics.Last();
    EXPECT_EQ(body->m_Material.Friction, 0.6f);
    EXPECT_EQ(body->m_Material.SoftErp, 0.5f);
    EXPECT_EQ(body->m_Material.Owner, nullptr) << "a private block";
    plank->AttachToWorld(Vector3(0, 5, 0), Vector3(1, 0, 0), nullptr, nullptr);
    EXPECT_EQ(plank->GetPhysicsController(), nullptr);
    // The raft alone got a body here, so it alone has one to hand back.
    raft->DetachFromWorld();
}

// The world wakes a resting item through its node: the item makes its body, and puts it away
// when the world lets it sleep; a pooled item handed out again is its node's owner again.
TEST_F(ItemTest, TheWorldWakesAnItemThroughItsNode)
{
    auto* crate = Make<BaseEquipment>("User:Crate", "Equipment");
    ASSERT_NE(crate, nullptr);
    // The world knows the item just through this callback on its node, so the test uses it from
    // here on as the world would.
    IPhysicsCallback* owner = crate->GetModelNode().m_PhysicsCallback;
    ASSERT_EQ(owner, static_cast<IPhysicsCallback*>(crate));
    EXPECT_EQ(crate->GetPhysicsController(), nullptr) << "at rest";
    // The call answers true when the item has a body afterwards, whether it was made now or was
    // there already.
    EXPECT_TRUE(owner->ActivatePhysics());
    RecordingBody* body = m_World->m_Physics.Last();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(crate->GetModelNode().GetController(0), body);
    EXPECT_TRUE(owner->ActivatePhysics()) << "woken again";
    EXPECT_EQ(m_World->m_Physics.m_Made.size(), 1u);
    EXPECT_EQ(body->m_Wakes, 1);
    // Sleeping is the reverse of waking: the body leaves the node and goes back to the manager,
    // while the item stays in the world.
    owner->DeactivatePhysics();
    EXPECT_EQ(crate->GetModelNode().GetController(0), nullptr);
    ASSERT_EQ(m_World->m_Physics.m_Released.size(), 1u);
    EXPECT_EQ(m_World->m_Physics.m_Released[0], body);

    auto* clip = Make<BaseWeaponMagazine>("Clip", "WeaponMagazine");
    ASSERT_NE(clip, nullptr);
    clip->Delete();
    auto* again = Make<BaseWeaponMagazine>("Clip", "WeaponMagazine");
    // The check is needed for the one below: a different object would have a fresh node and prove
    // nothing about reuse.
    ASSERT_EQ(again, clip) << "the pool hands the same one out";
    EXPECT_EQ(again->GetModelNode().m_PhysicsCallback, static_cast<IPhysicsCallback*>(again));
}

TEST_F(ItemTest, TheBodysStateTravelsWithTheItemThroughASave)
{
    auto* crate = Make<BaseEquipment>("User:Crate", "Equipment", ITEMINIT_NO_WORLD);
    // The same template at rest, so that the two records differ by the body's data alone.
    auto* still = Make<BaseEquipment>("User:Crate", "Equipment");
    ASSERT_TRUE(crate && still);
    crate->AttachToWorld(Vector3(0, 5, 0), Vector3(2, 0, 0), nullptr, nullptr);
    RecordingBody* body = m_World->m_Physics.Last();
    ASSERT_NE(body, nullptr);
    // Twelve different bytes, A0 to AB, so that a shifted or shortened copy would show.
    for (uint8_t i = 0; i < 12; ++i)
        body->m_State[i] = uint8_t(0xA0 + i);
    const size_t withBody = Save({crate}).size();
    const size_t without = Save({still}).size();
    // The present byte, the 24 bytes of the body's box, its size and its 12 bytes.
    EXPECT_EQ(withBody - without, 24u + 4u + 12u);

    Save({crate, still});
    auto other = FreshLevel();
    std::vector<ObjectClass*> loaded = Load(*other);
    ASSERT_EQ(loaded.size(), 2u);
    auto* c = dynamic_cast<BaseEquipment*>(loaded[0]);
    auto* s = dynamic_cast<BaseEquipment*>(loaded[1]);
    // The crate alone carries the physics bit; it tells the load to make a body again.
    EXPECT_EQ(c->GetStateFlags() & 0xFF, ITEMSTATE_IN_WORLD | ITEMSTATE_HAS_PHYSICS);
    EXPECT_EQ(s->GetStateFlags() & 0xFF, ITEMSTATE_IN_WORLD);
    auto* world = static_cast<test::PhysicsWorld*>(other->GetWorld());
    RecordingBody* again = world->m_Physics.Last();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(c->GetPhysicsController(), again);
    EXPECT_TRUE(again->m_GivenBox) << "made again from the saved box";
    // The last of the twelve bytes, 0xA0 + 11, so the state came back to its very end.
    EXPECT_EQ(again->m_State[11], 0xAB);
    EXPECT_EQ(s->GetPhysicsController(), nullptr);
    // The body goes back to the new world's manager while that level still exists.
    c->DetachFromWorld();
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

using test::ItemTest;
using Ground = test::GroundTrace::Ground;

TEST_F(ItemTest, ADroppedItemIsLaidOnGroundThatIsFlatEnough)
{
    struct Case
    {
        const char* what;
        // Gives the height and normal of the ground at a point; a null function means that nothing
        // is hit.
        Ground (*ground)(const Vector3&);
        bool placed;
    };
    const Case cases[] = {
        {"flat floor 1 below",
         [](const Vector3&) {
             return Ground{-1.0f, Vector3(0, 1, 0)};
         },
         true},
        {"a step of 6 under one corner",
         [](const Vector3& p) {
             // Height -6.5 on one side of x = 0 and -0.5 on the other: corners that differ by 6
             // would leave the item hanging.
             return Ground{p.x < 0.0f ? -6.5f : -0.5f, Vector3(0, 1, 0)};
         },
         false},
        {"a slope of normal 0.55",
         [](const Vector3&) {
             // The z part brings the normal to length 1. An upward part of 0.55 is a slope of
             // about 57 degrees, too steep to lie on.
             return Ground{-1.0f, Vector3(0.0f, 0.55f, std::sqrt(1.0f - 0.55f * 0.55f))};
         },
         false},
        {"ground 4 below",
         [](const Vector3&) {
             // Flat but too deep: a drop of 1 is accepted and one of 4 is not.
             return Ground{-4.0f, Vector3(0, 1, 0)};
         },
         false},
        {"no ground", nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* camera = Make<BaseFotoCamera>("Foto", "Equipment");
        ASSERT_NE(camera, nullptr);
        m_World->m_Trace.m_Ground = c.ground;
        const Vector3 before = camera->GetModelNode().m_Position;
        // The argument is the direction the item should face, not a place; the item is laid down
        // beneath where it already is.
        EXPECT_EQ(camera->PlaceOnGround(Vector3(1.0f, 0.0f, 0.0f)), c.placed);
        const Vector3 after = camera->GetModelNode().m_Position;
        if (c.placed)
        {
            EXPECT_NEAR(after.y, -1.0f, 1e-4f);
            // Turned towards +X: the model's +Z axis points along the direction given.
            const Vector3 forward(0.0f, 0.0f, 1.0f);
            const Quaternion& q = camera->GetModelNode().m_Rotation;
            // Turns the forward axis by the quaternion without building a matrix: t is twice u x
            // v, and the result is v + w * t + u x t.
            const Vector3 u(q.x, q.y, q.z);
            const Vector3 t = u.Cross(forward) * 2.0f;
            const Vector3 turned = forward + t * q.w + u.Cross(t);
            // Either sign passes, so what is checked is the line along X and not which way the
            // item points on it.
            EXPECT_NEAR(std::fabs(turned.x), 1.0f, 1e-4f);
        }
        else
            EXPECT_EQ(after.y, before.y) << "never moved when it fails";
        level->DeleteItem(camera);
    }
}

// The attractor's wave near the camera: its ring grows twentyfold over a phase, stays flat and
// level however the attractor lies, and fades as it grows; far from the camera it is hidden.
TEST_F(ItemTest, AttractorWaveGrowsLevelAndFadesNearTheCamera)
{
    writers::ModelDesc desc;
    // The order gives the mesh numbers: "body" is 0 and "wave" is 1, which is bit 2 in the masks
    // below.
    for (const char* name : {"body", "wave"})
    {
        writers::ModelMeshDesc m;
        m.name = name;
        writers::AppendBox(m, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
        m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {0.0f, 0.0f, 0.0f}});
        desc.meshes.push_back(m);
    }
    desc.hasBox = true;
    desc.box = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    skins.NewBlock("skin", "default")->NewBlock("material", "ring")->NewKey("ShaderFX")->AddString("demo");
    desc.config = &skins;
    AddFile("models\\lure.vmf", writers::ModelFile(desc));

    BaseCombatWeaponTemplate lure;
    lure.m_Model.Assign("models\\lure.vmf");
    lure.m_FuseTime = 10.0f;
    BaseCombatWeapon weapon;
    weapon.m_Template = &lure;
    weapon.m_WeaponClass = BaseCombatWeapon::CLASS_ATTRACTOR;
    weapon.m_Level = level.get();
    // Loads the model and looks up the wave mesh; the number found is written into the shared
    // template, as the check below reads it there.
    weapon.InitFromTemplate(0, false);
    ASSERT_TRUE(weapon.HasModel());
    ASSERT_EQ(lure.m_WaveMesh, 1);
    // Lying on its side, a little above the floor.
    VmfNode& node = weapon.GetModelNode();
    node.m_Position = Vector3(5.0f, 2.0f, -3.0f);
    // A quarter turn, so a ring that merely followed the weapon would stand on edge and miss the
    // expected matrix.
    node.m_Rotation = Quaternion(std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f));
    node.UpdateLocalTransform();
    CameraObject camera;
    // 203 away from the weapon along z, near enough for the wave; the later 300 makes it 303,
    // which is too far.
    camera.GetCamera()->SetPosition(Vector3(5.0f, 2.0f, 200.0f));
    level->m_ActiveCamera = &camera;

    weapon.m_TimeA = 10.0f;
    weapon.SetFuseLit(true, true, 0);
    weapon.Update(0.5f);
    VmfModelContext& model = node.GetModel();
    EXPECT_NE(model.m_EnabledMask & 2u, 0u);
    EXPECT_NE(model.GetTransformedMask() & 2u, 0u);
    Matrix4 ring;
    // The mesh's own transform followed by the node's: the product has to undo the weapon's turn
    // and keep its position.
    model.m_LocalTransforms[1].Multiply(node.GetWorldMatrix(), ring);
    // Half a second brings the phase to 0.55, so the size is 20 * 0.55 + 1 = 12 sideways and 0.2 *
    // 12 = 2.4 in height.
    const float s = 20.0f * 0.55f + 1.0f;
    const float expected[4][3] = {{s, 0, 0}, {0, 0.2f * s, 0}, {0, 0, s}, {5.0f, 2.0f, -3.0f}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ring.m[r][c], expected[r][c], 1e-4f) << r << " " << c;
    const Material* ringMaterial = model.GetModel()->GetSkin(0)->GetMaterial(0);
    ASSERT_NE(ringMaterial, nullptr);
    EXPECT_FLOAT_EQ(ringMaterial->GetConstant(0)[0], 0.03f);
    // The opacity is what is left of the phase: 1 - 0.55 = 0.45.
    EXPECT_NEAR(ringMaterial->GetConstant(0)[3], 0.45f, 1e-5f);
    // Past a whole phase it starts small again.
    weapon.Update(0.5f);
    // Another half second would take the phase to 1.1. It goes back to 0 and does not carry the
    // 0.1 over.
    EXPECT_FLOAT_EQ(weapon.m_AnimFrame, 0.0f);

    // The camera leaves: the wave is hidden and starts over when it comes back.
    camera.GetCamera()->SetPosition(Vector3(5.0f, 2.0f, 300.0f));
    weapon.Update(0.1f);
    EXPECT_EQ(model.m_EnabledMask & 2u, 0u);
    EXPECT_NE(weapon.m_Flags & BaseCombatWeapon::F_WAVE_HIDDEN, 0u);

    weapon.SetFuseLit(false, false, 0);
    // The camera lives on this test's stack and the level outlives it, so the level must let go of
    // it.
    level->m_ActiveCamera = nullptr;
    weapon.m_Level = nullptr;
    weapon.m_Template = nullptr;
}


// A weapon put into the world is posed at its template's drop frame; 255 leaves the model's own
// pose. The box "moved" walks 1 along x over ten frames.
TEST_F(ItemTest, AWeaponLaidInTheWorldShowsItsDropFrame)
{
    // Two keys, x = 0 at frame 0 and x = 1 at frame 10, so each frame moves the box by 0.1.
    writers::TrackRecord walk;
    walk.type = 2;
    walk.keys = {{0.0f, {0, 0, 0, 0}}, {10.0f, {1, 0, 0, 0}}};
    writers::ModelDesc desc;
    writers::ModelMeshDesc m;
    m.name = "moved";
    writers::AppendBox(m, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {0.0f, 0.0f, 0.0f}});
    m.tracks = {{"APOS", writers::TrackRecordBytes(walk, false)}};
    desc.meshes.push_back(m);
    desc.hasBox = true;
    desc.box = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    skins.NewBlock("skin", "default")->NewBlock("material", "steel")->NewKey("ShaderFX")->AddString("demo");
    desc.config = &skins;
    AddFile("models\\gun.vmf", writers::ModelFile(desc));

    struct Case
    {
        uint8_t dropFrame;
        // The expected x in the world: frame 5 adds half the walk to the position, 2 + 0.5 = 2.5,
        // while frame 0 and the value 255 both leave the box at 2.
        float x;
    };
    for (const Case& c : {Case{5, 2.5f}, Case{0, 2.0f}, Case{255, 2.0f}})
    {
        SCOPED_TRACE(int(c.dropFrame));
        BaseCombatWeaponTemplate gun;
        gun.m_Model.Assign("models\\gun.vmf");
        gun.m_DropAnimFrame = c.dropFrame;
        BaseCombatWeapon weapon;
        weapon.m_Template = &gun;
        weapon.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_PISTOL;
        weapon.m_Level = level.get();
        // The pose is applied on the way into the world, so nothing has to update the weapon
        // before its matrix is read.
        weapon.AttachToWorld(Vector3(2.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f), nullptr, nullptr);
        ASSERT_TRUE(weapon.IsWorldAttached());
        EXPECT_NEAR(weapon.GetModelNode().GetModel().GetWorldMatrix(0).GetTranslation().x, c.x, 1e-4f);
        // The weapon leaves the world while it still has its level and template; those are cleared
        // afterwards.
        weapon.DetachFromWorld();
        weapon.m_Level = nullptr;
        weapon.m_Template = nullptr;
    }
}


// A thrown blade flies at a point 4.7 along the torso bone's axis from that bone; without a torso
// bone at the head bone; without either 16 above the character's feet.
TEST_F(ItemTest, AThrownBladeAimsAtTheChestElseTheHeadElseAboveTheFeet)
{
    // The buffer is shared by the whole process and another test may have set it up already, so it
    // is made here just when there is none.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    Vesk::test::AddDemoFigureFiles([this](const char* path, const writers::Bytes& bytes) { AddFile(path, bytes); });
    BaseActorTemplate walker;
    ASSERT_TRUE(Vesk::test::SetUpWalkerTemplate(walker));
    {
        // The actor lives in an inner block, so it is gone before the template's state machine is
        // released below.
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &walker));
        actor.GetModelNode().m_Position = Vector3(10.0f, 2.0f, 5.0f);
        actor.GetModelNode().UpdateLocalTransform();
        Skeleton* skeleton = actor.GetPoseSkeleton();
        ASSERT_NE(skeleton, nullptr);
        const int32_t chest = skeleton->FindBone("chest"), head = skeleton->FindBone("head");
        ASSERT_GE(chest, 0);
        ASSERT_GE(head, 0);
        auto expectAt = [](const Vector3& got, const Vector3& want)
        {
            EXPECT_NEAR(got.x, want.x, 1e-4f);
            EXPECT_NEAR(got.y, want.y, 1e-4f);
            EXPECT_NEAR(got.z, want.z, 1e-4f);
        };

        expectAt(BaseCombatWeapon::AimPointOf(nullptr), Vector3(0.0f, 0.0f, 0.0f));
        // Neither bone is set yet, so the feet decide: y is 2 + 16 = 18, with x and z those of the
        // node.
        expectAt(BaseCombatWeapon::AimPointOf(&actor), Vector3(10.0f, 18.0f, 5.0f));
        // The actor reads the bones from the template it was given, so setting them here changes
        // the very next answer.
        walker.m_HeadBone = head;
        Vector3 at(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(actor.GetHeadBonePosition(at));
        expectAt(BaseCombatWeapon::AimPointOf(&actor), at);
        // The head bone stays set, which shows that the torso goes first when both are there.
        walker.m_TorsoBone = chest;
        Vector3 axis(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(actor.GetTorsoBonePosition(at, &axis));
        // With an axis of length zero the offset would vanish and the check below could not tell
        // 4.7 from nothing.
        ASSERT_GT(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z, 1e-6f);
        expectAt(BaseCombatWeapon::AimPointOf(&actor), at + axis * 4.7f);
    }
    // The test holds this reference itself and gives it back, then clears the pointer so that the
    // template does not keep a released machine.
    walker.m_StateMachine->Release();
    walker.m_StateMachine = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
