// The physics configuration: materials with parents, defaults and pair tables, identifiers that
// do not split, template masks and their syntax, static blocking, model parameters and their
// lookup, the default template, the refusals of what a file may not hold, and the demo file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/tests/PhysicsTestSupport.h"
#include "databuilder/PhysicsConfig.h"
#include "resvault/resvault.h"
#include "tests/support/GlobalObjectsEnvironment.h"
#include "tests/support/LogLines.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();

namespace Vesk
{
namespace
{

using namespace physicsconfig;
using test::LoadConfig;
using test::LogLines;
using test::Manager;
using test::NewRoot;
using Material = TPhysicsManager::Material;

// Looks a material up by name. A missing one records a failure and yields a static blank, so the
// reference stays valid and the test can run on to its other checks instead of dereferencing null.
Material& Mat(const char* name)
{
    Material* m = Manager().FindMaterial(name);
    EXPECT_NE(nullptr, m) << name;
    static Material none{};
    return m != nullptr ? *m : none;
}

// The row is the material whose table is asked and the column the one it meets. The order matters,
// because the tables are not symmetric.
float FrictionOf(const char* row, const char* column)
{
    return Manager().GetFriction(&Mat(row), &Mat(column));
}

// Takes row and column in the same order as FrictionOf.
float BounceOf(const char* row, const char* column)
{
    return Manager().GetBounce(&Mat(row), &Mat(column));
}

// --- Materials ---------------------------------------------------------------------------------

TEST(PhysicsConfigTest, ChildTakesWhatItsParentSetAndItsFirstTokenAsSoundTag)
{
    Block root = NewRoot();
    // Wood sets only Friction and Oak only Density, so each value checked on Oak can be traced to
    // one of the two blocks.
    SetFloat(AddMaterial(root, "Wood"), "Friction", 0.7f);
    SetFloat(AddMaterial(root, "Oak:Wood"), "Density", 0.08f);
    LoadConfig(root);
    Material& oak = Mat("Oak");
    EXPECT_EQ(&Mat("Wood"), oak.Parent);
    EXPECT_FLOAT_EQ(0.7f, oak.Friction);
    // Neither block names a contact friction, so both cloth values follow the inherited Friction
    // of 0.7 instead of their own defaults.
    EXPECT_FLOAT_EQ(0.7f, oak.StaticContactFriction);
    EXPECT_FLOAT_EQ(0.7f, oak.DynamicContactFriction);
    EXPECT_FLOAT_EQ(0.08f, oak.Density);
    EXPECT_FLOAT_EQ(0.08f, oak.ClothDensity);
    // Inheritance runs from parent to child only: Oak's 0.08 leaves Wood at the default density of
    // 0.1.
    EXPECT_FLOAT_EQ(0.1f, Mat("Wood").Density);
    EXPECT_STREQ("Oak", oak.SoundTag);
    // Identifiers count from 0 in file order, so the second material has 1.
    EXPECT_EQ(1, oak.MaterialID);
    EXPECT_EQ(&oak, oak.Owner);
    EXPECT_EQ(2, Manager().GetNumMaterials());
}

// The contact values here differ from the general ones: Friction is 0.5 but StaticContactFriction
// 0.2, SoftErp is 1 but DynamicContactErp 3.5. A contact value follows its general key only where
// that key was set, as in the test above, and not where it is itself a default.
TEST(PhysicsConfigTest, MaterialWithoutKeysHasEveryDefault)
{
    Block root = NewRoot();
    AddMaterial(root, "Plain");
    // A second material gives the pair tables two columns, so the loop at the end checks the
    // material against itself and against another.
    AddMaterial(root, "Other");
    LoadConfig(root);
    const Material& m = Mat("Plain");
    const struct
    {
        const char* name;
        float value;
        float expected;
    } fields[] = {
        {"Density", m.Density, 0.1f},
        {"SoftErp", m.SoftErp, 1.0f},
        {"Bounce", m.Bounce, 0.3f},
        {"Friction", m.Friction, 0.5f},
        {"BounceVelocity", m.BounceVelocity, 0.1f},
        {"Aero", m.Aero, 0.0f},
        {"WaterFactor", m.WaterFactor, 1.0f},
        {"WaterViscosity", m.WaterViscosity, 1.0f},
        {"StretchFactor", m.StretchFactor, 0.6f},
        {"ShareFactor", m.ShareFactor, 0.4f},
        {"BendFactor", m.BendFactor, 0.0f},
        {"StretchDamp", m.StretchDamp, 0.95f},
        {"ShareDamp", m.ShareDamp, 0.95f},
        {"BendDamp", m.BendDamp, 0.25f},
        {"StretchCompressFactor", m.StretchCompressFactor, 0.1f},
        {"ShareCompressFactor", m.ShareCompressFactor, 0.1f},
        {"BendCompressFactor", m.BendCompressFactor, 0.25f},
        {"EnvorinmentViscosity", m.EnvorinmentViscosity, 0.1f},
        {"GlobalDissipation", m.GlobalDissipation, 0.001f},
        {"WindFactor", m.WindFactor, 0.5f},
        {"WindNoiseFactor", m.WindNoiseFactor, 0.15f},
        {"StaticContactErp", m.StaticContactErp, 0.1f},
        {"StaticContactBounce", m.StaticContactBounce, 0.05f},
        {"StaticContactFriction", m.StaticContactFriction, 0.2f},
        {"DynamicContactErp", m.DynamicContactErp, 3.5f},
        {"DynamicContactBounce", m.DynamicContactBounce, 0.05f},
        {"DynamicContactFriction", m.DynamicContactFriction, 0.25f},
        {"ClothDensity", m.ClothDensity, 0.1f},
        {"DynamicPushFactor", m.DynamicPushFactor, 1.0f},
    };
    for (const auto& f : fields)
        EXPECT_FLOAT_EQ(f.expected, f.value) << f.name;
    EXPECT_EQ(nullptr, m.Parent);
    EXPECT_STREQ("Plain", m.SoundTag);
    // Pairs that nobody named are still filled in, with the row's own Friction and Bounce.
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_FLOAT_EQ(0.5f, m.FrictionTable[k]);
        EXPECT_FLOAT_EQ(0.3f, m.BounceTable[k]);
    }
}

// Shows which source wins for a cloth value: the key in the cloth block first, then the matching
// key of the material, then the default.
TEST(PhysicsConfigTest, KeysOfTheMaterialAndItsClothBlockSetTheirFields)
{
    Block root = NewRoot();
    Block* m = AddMaterial(root, "Canvas");
    SetFloat(m, "Density", 0.02f);
    SetFloat(m, "SoftErp", 0.5f);
    SetFloat(m, "Bounce", 0.4f);
    SetFloat(m, "Aero", 0.3f);
    SetFloat(m, "WaterFactor", 2.0f);
    SetString(m, "SoundTag", "cloth");
    Block* cloth = Cloth(m);
    // The same key name means two fields: Density in the material block fills Density, and in the
    // cloth block it fills ClothDensity.
    SetFloat(cloth, "Density", 0.01f);
    SetFloat(cloth, "StaticContactErp", 0.25f);
    SetFloat(cloth, "EnvorinmentViscosity", 0.9f);
    SetFloat(cloth, "DynamicPushFactor", 3.0f);
    SetFloat(cloth, "WindFactor", 0.8f);
    // A key of another type counts as absent.
    cloth->NewKey("BendFactor")->AddString("stiff");
    LoadConfig(root);
    const Material& c = Mat("Canvas");
    EXPECT_FLOAT_EQ(0.02f, c.Density);
    EXPECT_FLOAT_EQ(0.01f, c.ClothDensity);
    EXPECT_FLOAT_EQ(0.5f, c.SoftErp);
    // The cloth block names StaticContactErp, so 0.25 stands. It does not name DynamicContactErp,
    // which therefore takes the material's SoftErp of 0.5.
    EXPECT_FLOAT_EQ(0.25f, c.StaticContactErp);
    EXPECT_FLOAT_EQ(0.5f, c.DynamicContactErp);
    EXPECT_FLOAT_EQ(0.4f, c.StaticContactBounce);
    EXPECT_FLOAT_EQ(0.4f, c.DynamicContactBounce);
    EXPECT_FLOAT_EQ(0.3f, c.Aero);
    EXPECT_FLOAT_EQ(0.9f, c.EnvorinmentViscosity);
    EXPECT_FLOAT_EQ(2.0f, c.WaterFactor);
    EXPECT_FLOAT_EQ(3.0f, c.DynamicPushFactor);
    EXPECT_FLOAT_EQ(0.8f, c.WindFactor);
    // The string under BendFactor is passed over and the default 0 remains.
    EXPECT_FLOAT_EQ(0.0f, c.BendFactor);
    EXPECT_STREQ("cloth", c.SoundTag);
}

// A pair is looked for in this order: the named value, the row's parent against the same column,
// the row against the column's parent, and last the row's own value. The materials below are
// arranged so that each step decides at least one pair.
TEST(PhysicsConfigTest, PairsAreInheritedThroughTheRowThenTheColumnThenFallBackToTheRow)
{
    Block root = NewRoot();
    Block* wood = AddMaterial(root, "Wood");
    SetFloat(wood, "Friction", 0.7f);
    SetFloat(wood, "Bounce", 0.2f);
    Block* metal = AddMaterial(root, "Metal");
    SetFloat(metal, "Friction", 0.4f);
    // This one named pair also serves Oak, which is declared later and has Wood as its parent.
    AddFriction(metal, "Wood", 0.3f);
    AddBounce(metal, "Wood", 0.15f);
    AddMaterial(root, "Oak:Wood");
    Block* stone = AddMaterial(root, "Stone");
    AddFriction(stone, "Stone", 0.9f);
    Block* granite = AddMaterial(root, "Granite:Stone");
    AddFriction(granite, "Metal", 0.6f);
    LoadConfig(root);

    EXPECT_FLOAT_EQ(0.3f, FrictionOf("Metal", "Oak")); // through Oak's parent (the column's)
    EXPECT_FLOAT_EQ(0.15f, BounceOf("Metal", "Oak"));
    EXPECT_FLOAT_EQ(0.7f, FrictionOf("Oak", "Metal")); // nobody named it: Oak's own
    EXPECT_FLOAT_EQ(0.2f, BounceOf("Oak", "Metal"));
    EXPECT_FLOAT_EQ(0.9f, FrictionOf("Granite", "Stone"));   // through the row's parent
    // Granite against Granite is not named, so Stone against Granite is tried. That is not named
    // either and goes on through the column's parent to Stone against Stone, 0.9.
    EXPECT_FLOAT_EQ(0.9f, FrictionOf("Granite", "Granite")); // the row's parent, then the column's
    EXPECT_FLOAT_EQ(0.6f, FrictionOf("Granite", "Metal"));
    // Granite's 0.6 against Metal says nothing about the opposite direction. Metal names neither
    // Granite nor Stone, so its own 0.4 is used.
    EXPECT_FLOAT_EQ(0.4f, FrictionOf("Metal", "Granite")); // not symmetric
    EXPECT_FLOAT_EQ(0.3f, FrictionOf("Metal", "Wood"));
}

// Gives Oak against Steel two possible answers, one through each parent, so the result shows which
// path is tried first.
TEST(PhysicsConfigTest, RowParentWinsOverColumnParent)
{
    Block root = NewRoot();
    Block* wood = AddMaterial(root, "Wood");
    AddFriction(wood, "Metal", 0.9f);
    Block* metal = AddMaterial(root, "Metal");
    AddFriction(metal, "Wood", 0.3f);
    AddFriction(AddMaterial(root, "Oak:Wood"), "Metal", 0.2f);
    AddMaterial(root, "Steel:Metal");
    LoadConfig(root);
    // Oak against Steel: Oak's parent against Steel (which resolves through Steel's parent to
    // 0.9) is tried before Oak against Steel's parent (0.2).
    EXPECT_FLOAT_EQ(0.9f, FrictionOf("Oak", "Steel"));
    EXPECT_FLOAT_EQ(0.2f, FrictionOf("Oak", "Metal"));
    // Steel has no pairs of its own. Its parent Metal against Oak goes on to Metal against Wood,
    // which is named as 0.3.
    EXPECT_FLOAT_EQ(0.3f, FrictionOf("Steel", "Oak"));
}

// A parameter block that does not belong to the manager has no row or column in the tables, so
// lookups involving it must fall back to the first argument's own value.
TEST(PhysicsConfigTest, PairLookupsOfBlocksWithoutOwnerUseTheSourcesOwnValues)
{
    Block root = NewRoot();
    Block* metal = AddMaterial(root, "Metal");
    SetFloat(metal, "Friction", 0.4f);
    SetFloat(metal, "Bounce", 0.1f);
    AddFriction(metal, "Wood", 0.3f);
    AddMaterial(root, "Wood");
    LoadConfig(root);
    // Value initialisation leaves the owner null, and that is what sets this block apart from the
    // manager's materials.
    PhysicsMaterialParams own{};
    own.Friction = 0.8f;
    own.Bounce = 0.6f;
    EXPECT_FLOAT_EQ(0.8f, Manager().GetFriction(&own, &Mat("Wood")));
    EXPECT_FLOAT_EQ(0.6f, Manager().GetBounce(&own, nullptr));
    // The row is a real material here, but the column has no owner, so Metal's own 0.4 is
    // returned. A null column gives the same result.
    EXPECT_FLOAT_EQ(0.4f, Manager().GetFriction(&Mat("Metal"), &own));
    EXPECT_FLOAT_EQ(0.4f, Manager().GetFriction(&Mat("Metal"), nullptr));
    EXPECT_FLOAT_EQ(0.3f, Manager().GetFriction(&Mat("Metal"), &Mat("Wood")));
    EXPECT_TRUE(Manager().IsMaterialCorrect(&Mat("Wood")));
    EXPECT_FALSE(Manager().IsMaterialCorrect(&own));
    // An address four bytes into a material lies inside the manager's storage but is not the start
    // of an element, so it must be refused too.
    EXPECT_FALSE(Manager().IsMaterialCorrect(reinterpret_cast<const char*>(&Mat("Wood")) + 4));
}

// Identifiers are split one after another in file order, and a parent is compared with the names
// as they stand at that moment. A material that has a parent itself must therefore come before its
// children, while one with a plain name may come later.
TEST(PhysicsConfigTest, ParentsFoundOnlyAmongNamesInPlace)
{
    struct Case
    {
        const char* ids[3];
        const char* child;
        const char* parent; // null: none, with the error
        const char* error;
    } cases[] = {
        // The later Later:Base still carries its whole identifier.
        {{"Child:Later", "Later:Base", "Base"}, "Child", nullptr, "ERROR: Can't find material <Later>"},
        {{"Base", "Later:Base", "Child:Later"}, "Child", "Later", nullptr},
        // A later plain name matches whole.
        {{"Child:Later", "Later", "Other"}, "Child", "Later", nullptr},
        {{"A : B", "B", "C"}, "A", "B", nullptr},
        // A material is never its own parent.
        {{"A:A", "B", "C"}, "A", nullptr, "ERROR: Can't find material <A>"},
        {{"A:", "B", "C"}, "A", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        // Each case loads a new configuration into the same manager, so materials of the case
        // before must not remain.
        Block root = NewRoot();
        for (const char* id : c.ids)
            AddMaterial(root, id);
        LogLines log;
        LoadConfig(root);
        const Material& child = Mat(c.child);
        // Expects no parent both after a failed lookup and when the identifier ends at its
        // separator. In the second case no parent was asked for, so no error may be logged.
        if (c.parent == nullptr)
            EXPECT_EQ(nullptr, child.Parent) << c.ids[0];
        else
            EXPECT_EQ(&Mat(c.parent), child.Parent) << c.ids[0];
        if (c.error != nullptr)
            EXPECT_TRUE(log.Contains(c.error)) << c.ids[0];
        else
            EXPECT_FALSE(log.Contains("ERROR")) << c.ids[0];
    }
}

// When the split fails, the identifier as a whole becomes the name and the sound tag, and no
// parent is set. The material is kept, not dropped.
TEST(PhysicsConfigTest, IdentifiersThatDoNotSplitKeepTheirWholeName)
{
    for (const char* id : {"A:B:C", "A::B", "A B", "Oak "})
    {
        Block root = NewRoot();
        AddMaterial(root, id);
        // B exists in the file, so a split that wrongly went through for A::B or A B would find it
        // as a parent and fail the null check.
        AddMaterial(root, "B");
        LogLines log;
        LoadConfig(root);
        EXPECT_TRUE(log.Contains(std::string("ERROR: Can't parse material id <") + id + ">")) << id;
        const Material* m = Manager().FindMaterial(id);
        ASSERT_NE(nullptr, m) << id;
        EXPECT_EQ(nullptr, m->Parent);
        EXPECT_STREQ(id, m->SoundTag); // the whole identifier, a trailing space included
    }
}

// Spaces are skipped before a name and around the separator. After the first name only the
// separator or the end may follow, so a trailing space fails. After the second name a space ends
// the reading and the rest is ignored, but another separator fails.
TEST(PhysicsConfigTest, SplitPairReadsNameSeparatorAndParent)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* first;
        const char* second;
    } cases[] = {
        {"Oak:Wood", true, "Oak", "Wood"},
        {"Oak : Wood", true, "Oak", "Wood"},
        {"Oak", true, "Oak", ""},
        {"Oak:", true, "Oak", ""},
        {"  Oak", true, "Oak", ""},
        {":Wood", true, "", "Wood"},
        {"", true, "", ""},
        {"Oak:Wood tail", true, "Oak", "Wood"},
        {"A:B:C", false, "", ""},
        {"A::B", false, "", ""},
        {"A B", false, "", ""},
        {"Oak ", false, "", ""},
    };
    for (const Case& c : cases)
    {
        BufString<32, 0> first, second;
        EXPECT_EQ(c.ok, TPhysicsManager::SplitPair(c.text, ':', first, second)) << c.text;
        // The two buffers are compared only after a successful split; what they hold after a
        // failed one is left open.
        if (c.ok)
        {
            EXPECT_STREQ(c.first, first.Get()) << c.text;
            EXPECT_STREQ(c.second, second.Get()) << c.text;
        }
    }
}

// Resolving a pair can branch into the row's parent and into the column's parent. Over two chains
// of up to 254 links the number of paths explodes unless each resolved pair is stored and used
// again.
TEST(PhysicsConfigTest, LongChainOfParentsResolvesInLinearTime)
{
    Block root = NewRoot();
    AddMaterial(root, "M0");
    // Each material names the one directly before it, so the parent's identifier has already been
    // split when the child looks for it.
    for (int i = 1; i < 255; ++i)
        AddMaterial(root, ("M" + std::to_string(i) + ":M" + std::to_string(i - 1)).c_str());
    // Every pair is unnamed, so each resolve walks both chains: kept results make it quick.
    LoadConfig(root);
    EXPECT_EQ(255, Manager().GetNumMaterials());
    EXPECT_EQ(&Mat("M253"), Mat("M254").Parent);
    // No material sets a friction, so the long walk ends at the default 0.5.
    EXPECT_FLOAT_EQ(0.5f, FrictionOf("M254", "M200"));
}

// --- Refusals ----------------------------------------------------------------------------------

TEST(PhysicsConfigTest, The256thMaterialIsRefusedWithAWarning)
{
    // 257 materials are offered, M0 to M256. The first 255 take the identifiers 0 to 254, and the
    // last two are refused.
    Block root = NewRoot();
    for (int i = 0; i < 257; ++i)
        AddMaterial(root, ("M" + std::to_string(i)).c_str());
    SetFloat(Section(root, "Materials")->GetBlock(0), "Friction", 0.6f);
    // Names a material that will be refused. The pair must be skipped with a warning and must not
    // index a column that does not exist.
    AddFriction(Section(root, "Materials")->GetBlock(0), "M255", 0.1f);
    LogLines log;
    LoadConfig(root);
    EXPECT_EQ(255, Manager().GetNumMaterials());
    EXPECT_EQ(254, Mat("M254").MaterialID);
    EXPECT_EQ(nullptr, Manager().FindMaterial("M255"));
    EXPECT_TRUE(log.Contains("WARNING: Physics material <M255> is refused"));
    EXPECT_TRUE(log.Contains("WARNING: Physics material <M256> is refused"));
    EXPECT_TRUE(log.Contains("WARNING: Can't find material <M255>"));
    // M0 keeps working after the skipped pair: against the last accepted material it uses its own
    // 0.6.
    EXPECT_FLOAT_EQ(0.6f, FrictionOf("M0", "M254"));
}

// A faulty pair costs only that pair. The material keeps its other pairs and uses its own friction
// for the skipped one.
TEST(PhysicsConfigTest, PairKeysThatAreNotOneFloatOrNameNoMaterialAreSkipped)
{
    Block root = NewRoot();
    Block* metal = AddMaterial(root, "Metal");
    SetFloat(metal, "Friction", 0.4f);
    // The block has the same name as the key set just above. The key holds the material's own
    // friction and the block its pairs, and both can exist side by side.
    Block* pairs = metal->NewBlock("Friction");
    VScriptSave::Key* two = pairs->NewKey("Wood");
    two->AddFloat(0.1f);
    two->AddFloat(0.2f);
    pairs->NewKey("Stone")->AddString("rough");
    // An integer is not converted here, unlike a plain number property might suggest: 1 is refused
    // like the string above.
    pairs->NewKey("Ice")->AddInt(1);
    pairs->NewKey("Glass")->AddFloat(0.05f);
    pairs->NewKey("Nowhere")->AddFloat(0.9f);
    AddMaterial(root, "Wood");
    AddMaterial(root, "Stone");
    AddMaterial(root, "Ice");
    AddMaterial(root, "Glass");
    LogLines log;
    LoadConfig(root);
    for (const char* other : {"Wood", "Stone", "Ice"})
    {
        EXPECT_FLOAT_EQ(0.4f, FrictionOf("Metal", other)) << other;
        EXPECT_TRUE(log.Contains(std::string("Friction of material <Metal> against <") + other +
                                 "> must be one float"))
            << other;
    }
    // Glass comes after three refused keys, so its 0.05 shows that reading goes on past them.
    EXPECT_FLOAT_EQ(0.05f, FrictionOf("Metal", "Glass"));
    EXPECT_TRUE(log.Contains("WARNING: Can't find material <Nowhere>"));
}

// --- Templates ---------------------------------------------------------------------------------

TEST(PhysicsConfigTest, MaskSyntaxAcceptsBarsWithSpacesAndRefusesTheRest)
{
    // A syntax error ends the reading but keeps the bits found so far: A B gives 1 and |A gives 0.
    // An unknown name is only left out, so A|Missing|B still reaches B and gives 1 + 2 = 3.
    struct Case
    {
        const char* mask;
        uint32_t bits; // of templates A (1), B (2), C (4)
        const char* warning;
    } cases[] = {
        {"A|B", 0x3, nullptr},
        {"A | B", 0x3, nullptr},
        {"  A|  B  |C ", 0x7, nullptr},
        {"A|", 0x1, nullptr},
        {"C", 0x4, nullptr}, // a template later in the file
        {"", 0x0, nullptr},
        {"A B", 0x1, "Warning: Can't parse A B"},
        {"|A", 0x0, "Warning: Can't parse |A"},
        {"A||B", 0x1, "Warning: Can't parse A||B"},
        {"A|Missing|B", 0x3, "Warning: Can't find template Missing"},
    };
    for (const Case& c : cases)
    {
        Block root = NewRoot();
        // The mask is given to the first template, before B and C are added. Names must therefore
        // be resolved after the bits of the whole file have been assigned.
        SetMask(AddTemplate(root, "A"), "PushMask", c.mask);
        AddTemplate(root, "B");
        AddTemplate(root, "C");
        LogLines log;
        LoadConfig(root);
        EXPECT_EQ(c.bits, Manager().FindTemplate("A")->PushMask) << c.mask;
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning)) << c.mask;
        else
            EXPECT_TRUE(log.lines.empty()) << c.mask << ": " << (log.lines.empty() ? "" : log.lines[0]);
    }
}

// The 80 character name is skipped and reading continues. The 79 character name is the second
// template and adds 2, and A adds 1, which makes 0x3.
TEST(PhysicsConfigTest, MaskNamesOfEightyCharactersOrMoreAreSkippedWithAWarning)
{
    const std::string name79(79, 'n'), name80(80, 'm');
    Block root = NewRoot();
    SetMask(AddTemplate(root, "A"), "BlockMask", (name80 + " | " + name79 + "|A").c_str());
    AddTemplate(root, name79.c_str());
    LogLines log;
    LoadConfig(root);
    EXPECT_EQ(0x3u, Manager().FindTemplate("A")->BlockMask);
    EXPECT_TRUE(log.Contains("Warning: Template name of 80 characters"));
}

// Template bits follow file order: DynamicBrush 0x1, Debris 0x2, Rock 0x4, Fence 0x8. The masks
// checked below are sums of these.
TEST(PhysicsConfigTest, TemplateFlagsMasksAndStaticBlocking)
{
    Block root = NewRoot();
    Block* brush = AddTemplate(root, "DynamicBrush");
    SetBool(brush, "BulletDynamics", true);
    SetBool(brush, "ExplosionDynamics", true);
    SetBool(brush, "StdTouchNotifyClient", false);
    SetMask(brush, "EnableMask", "DynamicBrush");
    SetMask(brush, "MeshCollideMask", "Debris");
    SetMask(brush, "CtrlCollideMask", "DynamicBrush|Debris");
    SetMask(brush, "DynamicCollideMask", "Debris");
    Block* debris = AddTemplate(root, "Debris");
    SetBool(debris, "ExplosionDynamics", true);
    SetBool(debris, "StdTouchNotifyClient", true);
    // The first character stands for bit 0. The zero in third place clears bit 2, which turns the
    // default 0xFF into 0xFB.
    SetString(debris, "StaticBlockMask", "1101");
    Block* rock = AddTemplate(root, "Rock");
    SetString(rock, "StaticBlockMask", "1101");
    // Applied together with the string mask: clearing bit 3 as well turns 0xFB into 0xF3.
    SetBool(rock, "TerrainBlock", false);
    Block* fence = AddTemplate(root, "Fence");
    SetBool(fence, "NonPlayerBrushBlock", false);
    // The bit is already set by default, so true changes nothing and Fence ends at 0xFD through
    // the cleared bit 1 alone.
    SetBool(fence, "VegetationBlock", true);
    debris->NewKey("BulletDynamics")->AddInt(1); // not a bool: absent
    LoadConfig(root);
    // Found although the file writes it with capitals: template names are compared without regard
    // to case.
    const TPhysicsManager::Template* b = Manager().FindTemplate("dynamicbrush");
    ASSERT_NE(nullptr, b);
    // BulletDynamics is 0x1, ExplosionDynamics 0x2 and StdTouchNotifyClient 0x4. The last was set
    // to false, so 0x3 remains.
    EXPECT_EQ(0x3u, b->Flags);
    EXPECT_EQ(0x1u, b->TemplateMaskID);
    EXPECT_EQ(0x1u, b->EnableMask);
    EXPECT_EQ(0x2u, b->MeshCollideMask);
    EXPECT_EQ(0x3u, b->CtrlCollideMask);
    EXPECT_EQ(0x2u, b->DynamicCollideMask);
    EXPECT_EQ(0xFFu, b->StaticBlock);
    EXPECT_EQ(b, b->Owner);
    const TPhysicsManager::Template* d = Manager().FindTemplate("Debris");
    // Explosion and touch give 0x2 + 0x4. Bit 0 is missing because the integer under
    // BulletDynamics did not count.
    EXPECT_EQ(0x6u, d->Flags);
    EXPECT_EQ(0xFBu, d->StaticBlock);
    EXPECT_EQ(0xF3u, Manager().FindTemplate("Rock")->StaticBlock);
    EXPECT_EQ(0xFDu, Manager().FindTemplate("Fence")->StaticBlock);
    // Gathers the bits of the templates with the flag: DynamicBrush and Debris for explosions, and
    // DynamicBrush alone for bullets.
    EXPECT_EQ(0x3u, Manager().GetExplosionDynamicsMask());
    EXPECT_EQ(0x1u, Manager().GetBulletDynamicsMask());
    EXPECT_TRUE(Manager().IsTemplateCorrect(d));
    // The name lies inside the template, and an address within an element is not accepted as a
    // template.
    EXPECT_FALSE(Manager().IsTemplateCorrect(&d->Name));
}

// A mask has 32 bits, so the bit is the template's index modulo 32: 31 gives 0x80000000, 32 gives
// 0x1 again and 33 gives 0x2.
TEST(PhysicsConfigTest, The33rdTemplateSharesTheFirstsBitWithAWarning)
{
    Block root = NewRoot();
    for (int i = 0; i < 34; ++i)
        AddTemplate(root, ("T" + std::to_string(i)).c_str());
    // T0 names T32 and receives 0x1, which is also its own bit, so the mask cannot tell the two
    // apart.
    SetMask(Section(root, "Templates")->GetBlock(0), "BlockMask", "T32");
    LogLines log;
    LoadConfig(root);
    EXPECT_EQ(0x80000000u, Manager().FindTemplate("T31")->TemplateMaskID);
    EXPECT_EQ(0x1u, Manager().FindTemplate("T32")->TemplateMaskID);
    EXPECT_EQ(0x2u, Manager().FindTemplate("T33")->TemplateMaskID);
    EXPECT_EQ(0x1u, Manager().FindTemplate("T0")->BlockMask);
    EXPECT_TRUE(log.Contains("WARNING: Physics template <T32> shares its mask bit 0 with template <T0>"));
    EXPECT_TRUE(log.Contains("WARNING: Physics template <T33> shares its mask bit 1 with template <T1>"));
}

// The name is matched without regard to case and a later match replaces an earlier one, so index 2
// wins over index 0.
TEST(PhysicsConfigTest, DefaultTemplateIsTheLastDynamicBrush)
{
    Block root = NewRoot();
    AddTemplate(root, "DynamicBrush");
    AddTemplate(root, "Other");
    AddTemplate(root, "DYNAMICBRUSH");
    LoadConfig(root);
    EXPECT_EQ(Manager().GetTemplate(2), Manager().GetDefaultTemplate(0));
    EXPECT_EQ(nullptr, Manager().GetDefaultTemplate(1));
    Block first = NewRoot();
    AddTemplate(first, "DynamicBrush");
    LoadConfig(first);
    EXPECT_EQ(Manager().GetTemplate(0), Manager().GetDefaultTemplate(0));
    // A file without templates must also clear the default, which would otherwise still point at a
    // template of the load before.
    Block empty = NewRoot();
    LoadConfig(empty);
    EXPECT_EQ(nullptr, Manager().GetDefaultTemplate(0));
    EXPECT_EQ(0, Manager().GetNumTemplates());
}

// --- Model parameters --------------------------------------------------------------------------

TEST(PhysicsConfigTest, ModelParametersAreReadSortedAndFoundByFileName)
{
    Block root = NewRoot();
    Block* crate = AddModel(root, "models:props\\crate.vmf");
    SetString(crate, "SoundTag", "wood_crate");
    SetFloats(crate, "CustomBoxSides", Vector3(1.0f, 2.0f, 3.0f));
    Block* chair = AddModel(root, "models:props\\Chair.vmf");
    SetFloat(chair, "ChairGeometryPlane", 0.45f);
    SetFloats(chair, "ChairGeometryNormal", Vector3(0.0f, 0.0f, -4.0f));
    SetFloats(chair, "CustomBoxOffset", Vector3(1.0f, 1.0f, 1.0f)); // without sides: not read
    Block* table = AddModel(root, "models:props\\Table.vmf");
    // The box values and the chair values share the same storage, so a model can use one group or
    // the other but not both.
    SetFloats(table, "vBox1Sides", Vector3(6.0f, 0.4f, 4.0f));
    SetFloats(table, "vBox2Offset", Vector3(0.0f, -2.0f, 0.0f));
    SetFloats(table, "CustomBoxSides", Vector3(6.0f, 4.0f, 4.0f));
    SetFloats(table, "CustomBoxOffset", Vector3(0.0f, 4.0f, 0.0f));
    // This pair depends on the folding. In upper case '_' sorts after 'A', while in lower case it
    // would sort before 'a', and a search with the other folding would miss one of them.
    AddModel(root, "models:a_b.vmf");
    AddModel(root, "models:aab.vmf");
    AddModel(root, "models:zz.vmf");
    LoadConfig(root);

    ASSERT_EQ(6, Manager().GetNumModelParameters());
    EXPECT_NE(nullptr, Manager().FindModelParameters("MODELS:ZZ.VMF"));
    // Sorted with letters folded to upper case, the order the search relies on: '_' after 'A'.
    EXPECT_STREQ("models:aab.vmf", Manager().GetModelParameters(0)->Name.Get());
    EXPECT_STREQ("models:a_b.vmf", Manager().GetModelParameters(1)->Name.Get());
    EXPECT_STREQ("models:props\\Chair.vmf", Manager().GetModelParameters(2)->Name.Get());
    EXPECT_STREQ("models:props\\Table.vmf", Manager().GetModelParameters(4)->Name.Get());
    // The query differs from the stored name in case and has a backslash where the file has a
    // colon. Both forms must lead to the same entry.
    const TPhysicsManager::ModelParameterEx* p = Manager().FindModelParameters("MODELS\\props\\crate.vmf");
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("models:props\\crate.vmf", p->Name.Get());
    EXPECT_STREQ("wood_crate", p->SoundTag.Get());
    // The flag is set by the presence of CustomBoxSides. The chair entry gives just an offset and
    // keeps 0.
    EXPECT_EQ(1u, p->Flags);
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), p->CustomBoxSides);
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), p->CustomBoxOffset);
    // The crate names no chair keys, so it shows the defaults: a plane of 0.5 and a normal of (0,
    // 0, -1).
    EXPECT_FLOAT_EQ(0.5f, p->Chair.ChairGeometryPlane);
    EXPECT_EQ(Vector3(0.0f, 0.0f, -1.0f), p->Chair.ChairGeometryNormal);

    const TPhysicsManager::ModelParameterEx* c = Manager().FindModelParameters("models:PROPS\\chair.vmf");
    ASSERT_NE(nullptr, c);
    EXPECT_FLOAT_EQ(0.45f, c->Chair.ChairGeometryPlane);
    EXPECT_EQ(Vector3(0.0f, 0.0f, -1.0f), c->Chair.ChairGeometryNormal); // normalised
    EXPECT_EQ(0u, c->Flags);
    EXPECT_STREQ("", c->SoundTag.Get());

    const TPhysicsManager::ModelParameterEx* t = Manager().FindModelParameters("Models\\props\\table.vmf");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(Vector3(6.0f, 0.4f, 4.0f), t->Boxes.vBox1Sides); // written over the chair's words
    EXPECT_EQ(Vector3(0.0f, -2.0f, 0.0f), t->Boxes.vBox2Offset);
    EXPECT_EQ(Vector3(0.0f, 4.0f, 0.0f), t->CustomBoxOffset);

    EXPECT_NE(nullptr, Manager().FindModelParameters("models:A_B.vmf"));
    EXPECT_NE(nullptr, Manager().FindModelParameters("MODELS:AAB.VMF"));
    // The whole name has to match, so a missing extension finds nothing. Forward slashes are not
    // treated as backslashes either.
    EXPECT_EQ(nullptr, Manager().FindModelParameters("models:props\\crate"));
    EXPECT_EQ(nullptr, Manager().FindModelParameters("Models/props/crate.vmf"));
}

// A key of the wrong shape is ignored as a whole: no component is taken over, and the model itself
// stays in the list.
TEST(PhysicsConfigTest, ModelNamesAndKeysOfTheWrongShapeAreRefusedWithWarnings)
{
    Block root = NewRoot();
    Block* m = AddModel(root, "models:odd.vmf");
    VScriptSave::Key* two = m->NewKey("CustomBoxSides");
    two->AddFloat(1.0f);
    two->AddFloat(2.0f);
    VScriptSave::Key* mixed = m->NewKey("vBox1Sides");
    mixed->AddFloat(1.0f);
    // One integer among the floats is enough to refuse the key, although the number of values is
    // right.
    mixed->AddInt(2);
    mixed->AddFloat(3.0f);
    const std::string longest = "models:" + std::string(72, 'y'); // 79 characters: still a name
    AddModel(root, longest.c_str());
    LogLines log;
    LoadConfig(root);
    EXPECT_NE(nullptr, Manager().FindModelParameters(longest.c_str()));
    const TPhysicsManager::ModelParameterEx* p = Manager().FindModelParameters("models:odd.vmf");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, p->Flags);
    // The refused box key wrote nothing, so the default in the storage it shares with the chair is
    // intact.
    EXPECT_FLOAT_EQ(0.5f, p->Chair.ChairGeometryPlane);
    EXPECT_TRUE(log.Contains("WARNING: Physics key <CustomBoxSides> of <models:odd.vmf> needs three floats"));
    EXPECT_TRUE(log.Contains("WARNING: Physics key <vBox1Sides> of <models:odd.vmf> needs three floats"));
    // 7 + 80 = 87 characters. This name is never added to the file, so the warning comes from the
    // lookup itself.
    const std::string longName = "models:" + std::string(80, 'x');
    EXPECT_EQ(nullptr, Manager().FindModelParameters(longName.c_str()));
    EXPECT_TRUE(log.Contains("is too long for its physics parameters"));
}

// --- Files -------------------------------------------------------------------------------------

TEST(PhysicsConfigTest, DemoFileLoadsThroughTheFileSystem)
{
    // Remembers whether this test started the file system, so that the end shuts it down only in
    // that case and leaves it running for whoever started it before.
    const bool started = VFS_IsInit() == 0 && VFS_Init() != 0;
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "physics_config";
    // Files left by an earlier run are removed first, so the load reads what is saved here and the
    // missing file is really missing.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Block root = NewRoot();
    BuildDemoConfig(root);
    test::WriteConfigSeed("demo", ImageBytes(root));
    ASSERT_TRUE(root.Save((dir / "Physics.veskvs").c_str()));
    EXPECT_TRUE(Manager().Load((dir / "Physics.veskvs").c_str()));
    EXPECT_EQ(5, Manager().GetNumTemplates()); // the last is the characters' "Ragdoll"
    EXPECT_EQ(9, Manager().GetNumMaterials()); // the last is the figures' "Flesh"
    EXPECT_EQ(4, Manager().GetNumModelParameters());
    EXPECT_EQ(&Mat("Wood"), Mat("Oak").Parent);
    EXPECT_EQ(&Mat("Stone"), Mat("Ground").Parent);
    EXPECT_FLOAT_EQ(0.3f, FrictionOf("Metal", "Oak"));
    EXPECT_FLOAT_EQ(0.7f, BounceOf("Ground", "Rubber"));
    // Per square unit of the demo's scale: the cloth's mass and the figure's drag stay at any scale.
    EXPECT_FLOAT_EQ(0.01f / (kDemoScale * kDemoScale), Mat("Canvas").ClothDensity);
    EXPECT_FLOAT_EQ(1000.0f / (kDemoScale * kDemoScale), Mat("Flesh").WaterViscosity);
    EXPECT_NE(nullptr, Manager().GetDefaultTemplate(0));
    // 0xEB is 0xFF without the bits 2 and 4.
    EXPECT_EQ(0xEBu, Manager().FindTemplate("Debris")->StaticBlock);
    EXPECT_NE(nullptr, Manager().FindTemplate("Ragdoll"));
    EXPECT_NE(nullptr, Manager().FindModelParameters("Models\\props\\crate.vmf"));

    // A file that cannot be found makes Load return false.
    EXPECT_FALSE(Manager().Load((dir / "Missing.veskvs").c_str()));
    if (started)
        VFS_Shutdown();
}

} // namespace
} // namespace Vesk
