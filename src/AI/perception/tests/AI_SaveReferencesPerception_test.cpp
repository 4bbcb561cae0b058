// The save stream's items that name perception objects by name: a guard's voice template and the
// zone manager's forms, saved and found again, and what a load does with a name the level no
// longer has.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/foundation/AI_CustomSaver.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace utility;
using Bytes = std::vector<uint8_t>;

class PerceptionReferencesTest : public ::testing::Test
{
protected:
    template <class Item> Bytes Write(const Item& item)
    {
        test::MemorySave save;
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        using A = SerializeAdapterObject<Item>;
        EXPECT_TRUE(A::WriteFormat(&save, error) && A::Write(&save, error, item, &manager, 0)) << error;
        return save.bytes;
    }
    template <class Item> bool Read(const Bytes& bytes, Item& item)
    {
        test::MemoryLoad load(bytes);
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        using A = SerializeAdapterObject<Item>;
        const bool ok = A::ReadFormat(&load, error) && A::Read(&load, error, item, &manager, 0);
        consumed = load.Position();
        return ok;
    }
    // The sound system's template of the name, read from a tree that holds it.
    VoiceTemplate* LoadVoice(const char* name)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        root.NewBlock("Template", name);
        test::LoadedTree tree(root);
        auto* sounds = dynamic_cast<sound::SoundSystem*>(manager.GetComponentSlot(COMPONENT_SOUND_SYSTEM));
        return sounds != nullptr ? sounds->LoadTemplate(tree.block, name) : nullptr;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    size_t consumed = 0;
};

TEST_F(PerceptionReferencesTest, AVoiceTemplateTravelsByItsNameAndAnUnknownNameLoadsAsNone)
{
    VoiceTemplate* guard = LoadVoice("guard");
    ASSERT_NE(guard, nullptr);
    const Bytes bytes = Write(VoiceTemplateRef{&guard});
    // The mark, the present flag, then the name as the stream writes texts.
    ASSERT_EQ(bytes.size(), 1u + 1u + 4u + 6u);
    EXPECT_EQ(bytes[0], 's');
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(std::memcmp(bytes.data() + 6, "guard", 6), 0);

    VoiceTemplate* back = nullptr;
    VoiceTemplateRef ref{&back};
    EXPECT_TRUE(Read(bytes, ref));
    EXPECT_EQ(back, guard);
    EXPECT_EQ(consumed, bytes.size());

    // A template the level's configuration no longer has: the warning, no template, and the item
    // still sound, so the rest of the record is read.
    ::Vesk::test::LogLines log;
    Bytes renamed = bytes;
    renamed[6] = 'x'; // "xuard"
    back = guard;
    EXPECT_TRUE(Read(renamed, ref));
    EXPECT_EQ(back, nullptr);
    EXPECT_TRUE(log.Contains("Warning! Can't load sound template <xuard>"));

    // A present flag other than 0 or 1, or a name cut short, fails the item.
    Bytes badFlag = bytes;
    badFlag[1] = 2;
    EXPECT_FALSE(Read(badFlag, ref));
    Bytes cut = bytes;
    cut.pop_back();
    EXPECT_FALSE(Read(cut, ref));
}

TEST_F(PerceptionReferencesTest, AFormTravelsByItsNameAndARenamedFormFailsTheLoad)
{
    testkit::ZoneTree config({"yard"}, {"guard", "officer"});
    ZoneManager& zones = testkit::ConfigureZones(manager, config.root);
    const int32_t officer = zones.GetFormId("officer");
    ASSERT_GT(officer, 0);

    test::MemorySave out;
    ASSERT_TRUE(SaveFormRef(&out, &officer, &manager));
    // The tag, the present flag, then the name.
    ASSERT_EQ(out.bytes.size(), 4u + 1u + 4u + 8u);
    EXPECT_EQ(out.bytes[4], 1);
    int32_t back = -1;
    test::MemoryLoad in(out.bytes);
    EXPECT_TRUE(LoadFormRef(&in, &back, &manager));
    EXPECT_EQ(back, officer);

    ::Vesk::test::LogLines log;
    Bytes renamed = out.bytes;
    renamed[renamed.size() - 2] = 'X'; // "officeX"
    back = 7;
    test::MemoryLoad gone(renamed);
    EXPECT_FALSE(LoadFormRef(&gone, &back, &manager));
    EXPECT_TRUE(log.Contains("Can't find form: officeX"));
    EXPECT_EQ(back, 7) << "a failed load leaves the value as it was";

    // A zone's item is not a form's: the tags differ.
    const int32_t yard = zones.GetZoneId("yard");
    test::MemorySave zone;
    ASSERT_TRUE(SaveZoneRef(&zone, &yard, &manager));
    test::MemoryLoad wrong(zone.bytes);
    EXPECT_FALSE(LoadFormRef(&wrong, &back, &manager));
}

} // namespace
} // namespace Vesk::kavrel::ai
