// Equipment packs: weapon templates found by name, spare and trailing texts skipped, names found
// without case, and the bodies refused.
#include "Client/app/EquipmentPack.h"
#include "Client/app/LevelItems.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/tests/LevelTestSupport.h"
#include "Client/tests/TemplateFiles.h"

#include "objects/TemplateWriters.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

using gamechunks::EquipmentPackRecord;

class EquipmentPacks : public test::TemplateFiles
{
protected:
    void SetUp() override
    {
        TemplateFiles::SetUp();
        auto root = Root("Weapon");
        for (const char* name : {"Rifle1", "Pistol1"})
            objwriters::AddTemplate(*root, "Weapon", name);
        ASSERT_TRUE(Load(*root, "weapons"));
    }
    bool LoadPacks(const gamechunks::Bytes& body, const std::string& seed)
    {
        test::WriteChunkSeed("equipment_packs", seed, body);
        test::ByteStream stream(body);
        packs.ClearAll();
        return packs.Load(&stream, uint32_t(body.size()));
    }
    const BaseCombatWeaponTemplate* Weapon(const char* name) { return GetWeaponTemplateManager()->Find(name); }

    EquipmentPack packs;
};

TEST_F(EquipmentPacks, ReadsPacksPastSpareAndTrailingTexts)
{
    EquipmentPackRecord guard{"Guard", "Rifle1", 7, "Pistol1", 9, {"a", "b", "c"}, "list", {"x", "y"}};
    EquipmentPackRecord unknown{"Officer", "NoSuchGun", 0, "", 0, {}, "", {}};
    EquipmentPackRecord longName{std::string(40, 'L'), "", 0, "Pistol1", 0, {}, "", {}};
    test::LogLines log;
    ASSERT_TRUE(LoadPacks(gamechunks::EquipmentPacks({guard, unknown, longName}, 2), "three"));
    ASSERT_EQ(packs.GetNumPacks(), 3u);
    const EquipmentPack::Pack* p = packs.Find("gUARD");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ShoulderWeapon, Weapon("Rifle1"));
    EXPECT_EQ(p->m_PistolWeapon, Weapon("Pistol1"));
    EXPECT_EQ(p->m_ShoulderValue, 7u);
    EXPECT_EQ(p->m_PistolValue, 9u);
    // An unknown template leaves the slot empty, without a message of its own.
    p = packs.Find("officer");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ShoulderWeapon, nullptr);
    EXPECT_EQ(p->m_PistolWeapon, nullptr);
    // A name of 31 characters or more is reported and keeps 31.
    EXPECT_TRUE(log.Contains("strlen(name) < 31"));
    EXPECT_EQ(packs.Find(std::string(31, 'L').c_str()), &packs.GetPacks()[2]);
    EXPECT_EQ(packs.Find("Guard2"), nullptr);
}

// The weapons are found through the registered items: without them the packs are read with empty
// slots, and that is said.
TEST_F(EquipmentPacks, WithoutRegisteredItemsThePacksHoldNoWeapons)
{
    const ILevelItems* items = GetLevelItems();
    ASSERT_NE(items, nullptr);
    SetLevelItems(nullptr);
    test::LogLines log;
    const bool loaded =
        LoadPacks(gamechunks::EquipmentPacks({{"Guard", "Rifle1", 7, "Pistol1", 9, {}, "", {}}}), "no_items");
    SetLevelItems(items);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(log.Contains("WARNING: No level items"));
    const EquipmentPack::Pack* p = packs.Find("Guard");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ShoulderWeapon, nullptr);
    EXPECT_EQ(p->m_PistolWeapon, nullptr);
    EXPECT_EQ(p->m_ShoulderValue, 7u);
}

TEST_F(EquipmentPacks, RefusesBodiesItCannotRead)
{
    EXPECT_TRUE(LoadPacks(gamechunks::EquipmentPacks({}), "empty"));
    EXPECT_EQ(packs.m_Packs, nullptr);

    const gamechunks::Bytes one = gamechunks::EquipmentPacks({{"Guard", "Rifle1", 0, "", 0, {}, "", {}}});
    struct Case
    {
        gamechunks::Bytes body;
        const char* warning;
    };
    const Case cases[] = {
        {gamechunks::EquipmentPacks({{"Guard", "", 0, "", 0, {}, "", {}}}, 0, 257),
         "WARNING: Unsupported store version of equipment pack"},
        {gamechunks::Bytes(one.begin(), one.end() - 1), "WARNING: Broken equipment pack stream"},
        // A pack count far beyond the body is refused before anything is allocated.
        {gamechunks::Writer().U32(258).U32(0x40000000).U32(0).bytes, "exceed their chunk"},
        {gamechunks::Writer().U32(258).U32(1).U32(0xFFFFFFFF).bytes, "exceed their chunk"},
    };
    for (const Case& c : cases)
    {
        test::LogLines log;
        EXPECT_FALSE(LoadPacks(c.body, "bad_" + std::to_string(c.body.size())));
        EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
        EXPECT_EQ(packs.GetNumPacks(), 0u);
        EXPECT_EQ(packs.m_Packs, nullptr);
    }
}

} // namespace
} // namespace Vesk::kavrel
