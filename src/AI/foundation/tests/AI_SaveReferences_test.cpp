// The save stream's reference items on a real AI manager with an actor and a player: each kind
// saved null and found again, the ids of the writer resolved through the reader's registered
// pointers, the failures each kind reports, the Variant's payloads with the message records, the
// texts and flag sets, and the custom savers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_WayPointItem.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/MSpace.h"
#include "Core/RootServer.h"
#include "support/FatalTrap.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace utility;
using Bytes = std::vector<uint8_t>;

class ReferencesTest : public ::testing::Test
{
protected:
    ReferencesTest()
    {
        // The reader's pointer table lives in the load buffer.
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
            m_OwnLoadBuffer = true;
        }
        SetAITime(50.0f);
        EXPECT_TRUE(manager.GetComponent<ConditionsSystem>()->Initialize());
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        guardClient.SetName("guard_1");
        stranger.SetName("stranger");
        guard = actors->CreateActor(&guardClient, nullptr);
        guardClient.m_AIActor = guard;
        manager.AddPlayer(&hero, nullptr, false, false);
        player = manager.FindPlayer(&hero);
    }
    ~ReferencesTest() override
    {
        ILoad::ClearPointers();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        actors->RemoveActor(&guardClient);
        SetAITime(0.0f);
    }

    // Writes one item with its mark; the game objects named get the writer's ids, and unless told
    // otherwise register under them for the reader, as their own loads do.
    template <class Item> Bytes Write(const Item& item, bool expectOk = true, bool registerIds = true)
    {
        test::SerialSave save;
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        using A = SerializeAdapterObject<Item>;
        const bool ok = A::WriteFormat(&save, error) && A::Write(&save, error, item, &manager, 0);
        EXPECT_EQ(ok, expectOk) << error;
        lastError = error;
        if (registerIds)
        {
            ILoad::ClearPointers();
            for (const auto& [object, id] : save.ids)
                ILoad::RegisterPointer(const_cast<void*>(object), id);
        }
        return save.bytes;
    }
    template <class Item> bool Read(const Bytes& bytes, Item& item, uint32_t options = 0)
    {
        test::MemoryLoad load(bytes);
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        using A = SerializeAdapterObject<Item>;
        const bool ok = A::ReadFormat(&load, error) && A::Read(&load, error, item, &manager, options);
        lastError = error;
        consumed = load.Position();
        return ok;
    }
    Variant RoundTrip(const Variant& value, bool* ok = nullptr)
    {
        const Bytes bytes = Write(value);
        Variant back;
        const bool read = Read(bytes, back);
        if (ok != nullptr)
            *ok = read;
        EXPECT_EQ(consumed, bytes.size());
        return back;
    }

    bool m_OwnLoadBuffer = false;
    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    BaseCombatActor guardClient, hero, stranger;
    Actor* guard = nullptr;
    Player* player = nullptr;
    std::string lastError;
    size_t consumed = 0;
};

TEST_F(ReferencesTest, NullReferencesOfEveryKindTravelAsTheirMarkAndFlag)
{
    Player* p = nullptr;
    Actor* a = nullptr;
    BaseEntity* e = nullptr;
    Object* o = nullptr;
    const WayPoint* w = nullptr;
    IPath* path = nullptr;
    BaseAnchor* anchor = nullptr;
    Door* door = nullptr;
    ITargetReceiver* receiver = nullptr;
    const ActorProperties* properties = nullptr;
    VoiceTemplate* voice = nullptr;
    const auto check = [&](auto item, uint8_t mark, size_t size, const char* what) {
        const Bytes bytes = Write(item);
        ASSERT_EQ(bytes.size(), size) << what;
        EXPECT_EQ(bytes[0], mark) << what;
        EXPECT_EQ(bytes[1], 0) << what;
        auto back = item;
        EXPECT_TRUE(Read(bytes, back)) << what;
        EXPECT_EQ(consumed, size) << what;
    };
    check(PlayerRef{&p}, 'p', 2, "player");
    check(ActorRef{&a}, 'a', 2, "actor");
    check(EntityItem{&e}, 'e', 2, "entity");
    check(CombatActorRef{&e}, 'b', 2, "combat actor");
    check(WeaponRef{&e}, 'b', 2, "weapon");
    check(ObjectItem{&o}, 'o', 2, "object");
    check(WayPointItem{&w}, 'w', 2, "waypoint");
    check(PathRef{&path}, 'p', 2, "path");
    check(AnchorIndexRef{&anchor}, 'H', 2, "anchor by index");
    check(AnchorRef{&anchor}, 'h', 2, "anchor");
    check(DoorRef{&door}, 'd', 2, "door");
    check(TargetReceiverRef{&receiver}, 'r', 2, "receiver");
    check(ActorPropertiesRef{&properties}, 'p', 2, "actor properties");
    check(VoiceTemplateRef{&voice}, 's', 2, "voice");
    static_assert(SerializeAdapterObject<ActorRef>::kSize == 4 && SerializeAdapterObject<ZoneElement>::kSize == 8 &&
                  SerializeAdapterObject<Variant>::kSize == 20 && SerializeAdapterObject<BitSet<1>>::kSize == 16 &&
                  SerializeAdapterObject<BufString<16, 0>>::kSize == 24);
}

TEST_F(ReferencesTest, ActorsPlayersAndEntitiesComeBackThroughTheirCharactersIds)
{
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(player, nullptr);
    Actor* a = guard;
    const Bytes actorBytes = Write(ActorRef{&a});
    a = nullptr;
    ActorRef actorItem{&a};
    EXPECT_TRUE(Read(actorBytes, actorItem));
    EXPECT_EQ(a, guard);
    // The item that allows a missing actor writes the same bytes and finds a present one.
    EXPECT_EQ(Write(ActorRefOrNull{&a}), actorBytes);
    a = nullptr;
    ActorRefOrNull actorOrNullItem{&a};
    EXPECT_TRUE(Read(actorBytes, actorOrNullItem));
    EXPECT_EQ(a, guard);

    Player* p = player;
    const Bytes playerBytes = Write(PlayerRef{&p});
    p = nullptr;
    PlayerRef playerItem{&p};
    EXPECT_TRUE(Read(playerBytes, playerItem));
    EXPECT_EQ(p, player);

    // An object that is the actor or the player nests their payloads.
    Object* o = guard;
    const Bytes npcBytes = Write(ObjectItem{&o});
    EXPECT_EQ(npcBytes.size(), 1u + 1u + 4u + 1u + 4u); // mark, flag, type, actor flag and id
    o = nullptr;
    ObjectItem objectItem{&o};
    EXPECT_TRUE(Read(npcBytes, objectItem));
    EXPECT_EQ(o, static_cast<Object*>(guard));
    o = player;
    const Bytes heroBytes = Write(ObjectItem{&o});
    o = nullptr;
    EXPECT_TRUE(Read(heroBytes, objectItem));
    EXPECT_EQ(o, static_cast<Object*>(player));

    // The combat actor item takes a character; the weapon item refuses one.
    BaseEntity* e = &hero;
    const Bytes heroEntity = Write(CombatActorRef{&e});
    e = nullptr;
    CombatActorRef combat{&e};
    EXPECT_TRUE(Read(heroEntity, combat));
    EXPECT_EQ(e, &hero);
    WeaponRef weapon{&e};
    Bytes asWeapon = heroEntity;
    EXPECT_FALSE(Read(asWeapon, weapon));
    EXPECT_EQ(lastError, "Can't find weapon by save UID");
}

TEST_F(ReferencesTest, UnresolvedReferencesReportTheirKindsTexts)
{
    // An entity that no object registered: null with option 2 off, an error with it on.
    BaseEntity* e = &stranger;
    const Bytes unregistered = Write(EntityItem{&e}, true, false);
    EntityItem entity{&e};
    EXPECT_TRUE(Read(unregistered, entity));
    EXPECT_EQ(e, nullptr);
    EXPECT_FALSE(Read(unregistered, entity, SerializerEx::OPTION_MISSING_OBJECT_IS_ERROR));
    EXPECT_EQ(lastError, "Can't find entity by save UID");

    // A character that came back without an AI actor names itself.
    Bytes strangerAsActor = unregistered;
    strangerAsActor[0] = 'a';
    ILoad::RegisterPointer(static_cast<IMessageListener*>(&stranger), 1);
    Actor* a = guard;
    ActorRef actor{&a};
    EXPECT_FALSE(Read(strangerAsActor, actor));
    EXPECT_EQ(lastError, "WARNING: Can't load actor <stranger>");
    EXPECT_EQ(a, nullptr);
    // Inside an object item the same character leaves the object null: records that hold objects
    // keep a guard knocked out since the save as nobody.
    Bytes strangerAsObject = {'o', 1, uint8_t(Object::OBJECT_TYPE_NPC), 0, 0, 0};
    strangerAsObject.insert(strangerAsObject.end(), unregistered.begin() + 1, unregistered.end());
    Object* o = guard;
    ObjectItem object{&o};
    EXPECT_TRUE(Read(strangerAsObject, object));
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(consumed, strangerAsObject.size());
    strangerAsObject.pop_back();
    EXPECT_FALSE(Read(strangerAsObject, object));
    EXPECT_EQ(lastError, "Can't load actor");
    // So does the actor item that allows it, with no error left; a cut stream still fails.
    a = guard;
    ActorRefOrNull actorOrNull{&a};
    EXPECT_TRUE(Read(strangerAsActor, actorOrNull));
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(lastError, "");
    Bytes strangerCut = strangerAsActor;
    strangerCut.pop_back();
    a = guard;
    EXPECT_FALSE(Read(strangerCut, actorOrNull));
    EXPECT_EQ(lastError, "Can't load actor");

    // Cut streams and broken marks and flags.
    BaseEntity* target = nullptr;
    EntityItem anyEntity{&target};
    struct Case
    {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {{'a'}, "Can't load actor"},
        {{'a', 1, 9}, "Can't load actor"},
        {{'e'}, "Can't load entity"},
        {{'e', 1, 9}, "Can't load actor"},
        {{'a', 2}, ""},
        {{'x', 0}, "Incorrect format"},
        {{'b', 0}, "Incorrect format"},
    };
    for (const Case& c : cases)
    {
        const bool read = c.bytes[0] == 'e' ? Read(c.bytes, anyEntity) : Read(c.bytes, actor);
        EXPECT_FALSE(read) << c.error;
        EXPECT_EQ(lastError, c.error);
    }
}

TEST_F(ReferencesTest, ZoneElementsPlainObjectsAndScriptObjects)
{
    // A zone element: a word, a room (none here), and no third kind.
    for (const ZoneElement& element : {ZoneElement{7, 1}, ZoneElement{-1, 0}})
    {
        const Bytes bytes = Write(element);
        EXPECT_EQ(bytes.size(), element.kind == 1 ? 1u + 4u + 4u : 1u + 4u + 4u + 4u);
        ZoneElement back{99, 5};
        EXPECT_TRUE(Read(bytes, back));
        EXPECT_EQ(back.kind, element.kind);
        EXPECT_EQ(back.value, element.value);
        Bytes cut = bytes;
        cut.pop_back();
        EXPECT_FALSE(Read(cut, back));
    }
    {
        // A third kind is a broken invariant when saved: the report, and the kind alone written.
        test::SerialSave save;
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        EXPECT_FATAL(SerializeAdapterObject<ZoneElement>::Write(&save, error, ZoneElement{1, 2}, &manager, 0),
                     "NULL");
        EXPECT_EQ(save.bytes.size(), 4u);
    }
    ZoneElement back;
    EXPECT_FALSE(Read(Bytes{'z', 2, 0, 0, 0, 1, 0, 0, 0}, back));

    // A plain object goes by its index at the objects manager: one that is not there reads as
    // nothing, which fails the item.
    Object plain(Object::OBJECT_TYPE_SCRIPT, &stranger, &manager);
    Object* o = &plain;
    const Bytes bytes = Write(ObjectItem{&o});
    ASSERT_EQ(bytes.size(), 1u + 1u + 4u + 4u);
    ObjectItem item{&o};
    EXPECT_FALSE(Read(bytes, item));
    EXPECT_EQ(o, nullptr);
    Bytes cut = bytes;
    cut.pop_back();
    EXPECT_FALSE(Read(cut, item));

    // A script object of a kind this program does not know is INT 0 and the item succeeds; one
    // whose character is not registered fails as a null LUA_OBJECT.
    Variant script;
    EXPECT_TRUE(Read(Bytes{'v', 20, 0, 0, 0, 1, 9}, script));
    EXPECT_EQ(script.Type, Variant::VARIANT_TYPE_INT);
    EXPECT_FALSE(Read(Bytes{'v', 20, 0, 0, 0, 1, 4, 1, 0x55, 0x55, 0x55, 0x55}, script));
    EXPECT_EQ(script.Type, Variant::VARIANT_TYPE_LUA_OBJECT);
    EXPECT_EQ(script.GetPointer(), nullptr);
}

// A script object travels as what it is the script object of: the actor, the player or a game
// character (by its save id). One that is none of these reads back as INT 0, the item sound.
TEST_F(ReferencesTest, ScriptObjectsTravelAsWhatTheyStandFor)
{
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(player, nullptr);
    uint32_t junk[4] = {0x12345678};
    BaseCombatActor prop;
    ObjectsManager* objects = manager.GetComponent<ObjectsManager>();
    Object* plain = objects->GetObject(Object::OBJECT_TYPE_SCRIPT, &prop);
    ASSERT_NE(plain, nullptr);
    struct Case
    {
        const char* what;
        const void* script;
        int32_t type;
        const void* back;
    } const cases[] = {
        {"actor", static_cast<const ::Vesk::ILuaObject*>(guard), Variant::VARIANT_TYPE_ACTOR, guard},
        {"player", static_cast<const ::Vesk::ILuaObject*>(player), Variant::VARIANT_TYPE_OBJECT,
         static_cast<const Object*>(player)},
        {"object", static_cast<const ::Vesk::ILuaObject*>(plain), Variant::VARIANT_TYPE_OBJECT, plain},
        {"character", static_cast<const BaseEntity*>(&stranger), Variant::VARIANT_TYPE_LUA_OBJECT,
         static_cast<const BaseEntity*>(&stranger)},
        {"nothing known", junk, Variant::VARIANT_TYPE_INT, nullptr},
        {"none", nullptr, Variant::VARIANT_TYPE_INT, nullptr},
    };
    ::Vesk::test::LogLines log;
    for (const Case& c : cases)
    {
        bool ok = false;
        const Variant back = RoundTrip(Variant::MakePointer(Variant::VARIANT_TYPE_LUA_OBJECT, c.script), &ok);
        EXPECT_TRUE(ok) << c.what << " " << lastError;
        EXPECT_EQ(back.Type, c.type) << c.what;
        if (c.back != nullptr)
        {
            EXPECT_EQ(back.GetPointer(), c.back) << c.what;
        }
    }
    EXPECT_TRUE(log.Contains("stands for nothing the game knows"));
    objects->RemoveObject(&prop);
}

TEST_F(ReferencesTest, VariantsReadBackUnderTheirTags)
{
    const Vector3 v(1.5f, -2.0f, 3.25f);
    EXPECT_EQ(RoundTrip(Variant::MakeDWORD(0xCAFEu)).GetDWORD(), 0xCAFEu);
    uint32_t w1 = 0, w2 = 0;
    RoundTrip(Variant::MakeDWORD2(7, 0xFFFFFFFFu)).GetDWORD2(&w1, &w2);
    EXPECT_EQ(w1, 7u);
    EXPECT_EQ(w2, 0xFFFFFFFFu);
    EXPECT_EQ(RoundTrip(Variant::MakeInt(-42)).GetInt(), -42);
    EXPECT_EQ(RoundTrip(Variant::MakeFloat(0.125f)).GetFloat(), 0.125f);
    EXPECT_EQ(RoundTrip(Variant::MakeVector3(v)).GetVector3().z, 3.25f);
    EXPECT_TRUE(RoundTrip(Variant::MakeBool(true)).GetBool());
    Vector3 out;
    EXPECT_TRUE(RoundTrip(Variant::MakeBoolVector3(v, true)).GetBoolVector3(&out));
    EXPECT_EQ(out.y, -2.0f);

    // A BOOL_VECTOR3 with the flag 0 is absent whatever its vector bytes hold.
    Bytes absent = Write(Variant::MakeBoolVector3(v, false));
    ASSERT_EQ(absent.size(), 1u + 4u + 16u);
    for (size_t i = 9; i < absent.size(); ++i)
        absent[i] = 0x7F;
    Variant back;
    ASSERT_TRUE(Read(absent, back));
    EXPECT_EQ(back.Type, Variant::VARIANT_TYPE_BOOL_VECTOR3);
    EXPECT_FALSE(back.GetBoolVector3(&out));

    Variant text = RoundTrip(Variant::MakeString("guard post"));
    EXPECT_STREQ(text.GetString(), "guard post");
    text.FreeString();

    const Vector3 points[2] = {v, Vector3(4.0f, 5.0f, 6.0f)};
    Variant list = RoundTrip(Variant::MakePositionList(points, 2));
    uint32_t count = 0;
    const Vector3* read = list.GetPositionList(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(read[1].y, 5.0f);
    FreeDynamic(const_cast<Vector3*>(read));

    // An actor that is not found stays a null ACTOR, and the item succeeds.
    Actor* a = guard;
    Variant actor = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, a);
    Bytes actorBytes = Write(actor);
    ILoad::ClearPointers();
    bool ok = false;
    Variant lost;
    ok = Read(actorBytes, lost);
    EXPECT_TRUE(ok);
    EXPECT_EQ(lost.Type, Variant::VARIANT_TYPE_ACTOR);
    EXPECT_EQ(lost.GetPointer(), nullptr);

    // Tags that have no save form are a program error when saved.
    int payload = 0;
    for (int32_t tag : {10, int32_t(Variant::VARIANT_TYPE_RESOURCES), int32_t(Variant::VARIANT_TYPE_UNSAFE_PTR),
                        int32_t(Variant::VARIANT_TYPE_MEMORY_LISTENER)})
    {
        test::SerialSave save;
        char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
        const Variant unsaved = Variant::MakePointer(tag, &payload);
        SCOPED_TRACE(tag);
        EXPECT_FATAL(SerializeAdapterObject<Variant>::Write(&save, error, unsaved, &manager, 0), "FALSE");
    }
}

TEST_F(ReferencesTest, APositionListLongerThanTheStreamIsRefusedWithoutItsBlock)
{
    const uint32_t blocks = GetDynamicSpace()->GetNumAlloc();
    for (uint32_t count : {3u, 0x10000000u, 0xFFFFFFFFu})
    {
        Bytes bytes = {'v', 14, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(count >> (8 * i)));
        bytes.resize(bytes.size() + 24, 0); // two positions
        Variant back;
        EXPECT_FALSE(Read(bytes, back)) << count;
    }
    EXPECT_EQ(GetDynamicSpace()->GetNumAlloc(), blocks);
}

TEST_F(ReferencesTest, EveryMessageRecordComesBackAsTheClassItsHandlerReads)
{
    const auto roundTrip = [&](MsgData* record) {
        const Bytes bytes = Write(Variant::MakePointer(Variant::VARIANT_TYPE_MSG_DATA, record));
        ReleaseMsgData(record);
        Variant back;
        EXPECT_TRUE(Read(bytes, back));
        EXPECT_EQ(consumed, bytes.size());
        return back.Type == Variant::VARIANT_TYPE_MSG_DATA ? back.GetMsgData() : nullptr;
    };
    auto* light = new_dynamic<SwitchLightInfo>();
    light->lightId = 0x4C31;
    light->pNode = reinterpret_cast<void*>(uintptr_t(0xDEADBEEF));
    light->position = Vector3(1.0f, 2.0f, 3.0f);
    auto* lightBack = dynamic_cast<SwitchLightInfo*>(roundTrip(light));
    ASSERT_NE(lightBack, nullptr);
    EXPECT_EQ(lightBack->lightId, 0x4C31u);
    EXPECT_EQ(lightBack->pNode, nullptr); // found again by the light's id: this level has no world
    EXPECT_EQ(lightBack->position.z, 3.0f);
    ReleaseMsgData(lightBack);

    auto* zone = new_dynamic<IManager::MsgZoneInfo>();
    zone->name = "courtyard";
    zone->pZoneName = zone->name.Get();
    zone->value = 3;
    auto* zoneBack = dynamic_cast<IManager::MsgZoneInfo*>(roundTrip(zone));
    ASSERT_NE(zoneBack, nullptr);
    EXPECT_STREQ(zoneBack->pZoneName, "courtyard");
    EXPECT_EQ(zoneBack->value, 3);
    ReleaseMsgData(zoneBack);

    auto* text = new_dynamic<IManager::MsgStringData>();
    text->text = "officer";
    auto* textBack = dynamic_cast<IManager::MsgStringData*>(roundTrip(text));
    ASSERT_NE(textBack, nullptr);
    EXPECT_STREQ(textBack->text.Get(), "officer");
    ReleaseMsgData(textBack);

    auto* dc = new_dynamic<DC_InfoMData>();
    dc->info.dwId = 0x1234;
    dc->info.dwFlags = DC_Info::F_EXPIRES;
    dc->info.fMaxRadius = 6.5f;
    dc->info.fTime = 2.0f;
    auto* dcBack = dynamic_cast<DC_InfoMData*>(roundTrip(dc));
    ASSERT_NE(dcBack, nullptr);
    EXPECT_EQ(dcBack->info.dwId, 0x1234u);
    EXPECT_EQ(dcBack->info.fMaxRadius, 6.5f);
    EXPECT_EQ(dcBack->szLength, sizeof(DC_InfoMData));
    ReleaseMsgData(dcBack);

    auto* bullet = new_dynamic<BulletEffectInfo>();
    *bullet = BulletEffectInfo::FromPoints(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 10.0f));
    auto* bulletBack = dynamic_cast<BulletEffectInfo*>(roundTrip(bullet));
    ASSERT_NE(bulletBack, nullptr);
    EXPECT_EQ(bulletBack->end.z, 10.0f);
    EXPECT_EQ(bulletBack->direction.z, 1.0f);
    ReleaseMsgData(bulletBack);

    auto* damage = new_dynamic<RecieveDamageInfo>();
    damage->damage = Vector3(0.0f, -1.0f, 0.0f);
    damage->kind4cc = 0x48454144;
    auto* damageBack = dynamic_cast<RecieveDamageInfo*>(roundTrip(damage));
    ASSERT_NE(damageBack, nullptr);
    EXPECT_EQ(damageBack->kind4cc, 0x48454144u);
    ReleaseMsgData(damageBack);

    // The hit kind travels as a 32-bit float: exact up to 2^24.
    for (const auto& [kind, expected] : {std::pair{7u, 7u}, std::pair{16777217u, 16777216u}})
    {
        auto* hit = new_dynamic<HitInfo>();
        hit->word = kind;
        hit->pActor = guard;
        hit->pBaseActor = &guardClient;
        auto* hitBack = dynamic_cast<HitInfo*>(roundTrip(hit));
        ASSERT_NE(hitBack, nullptr);
        EXPECT_EQ(hitBack->word, expected);
        EXPECT_EQ(hitBack->pActor, guard);
        EXPECT_EQ(hitBack->pBaseActor, &guardClient);
        ReleaseMsgData(hitBack);
    }
}

TEST_F(ReferencesTest, TextsAndFlagSetsCheckTheirSizes)
{
    // A 40-character text in a 16-character string: WORD 41, the 41 bytes, all of it back.
    const std::string forty(40, 'k');
    BufString<16, 0> text(forty.c_str());
    const Bytes bytes = Write(text);
    ASSERT_EQ(bytes.size(), 2u + 41u);
    EXPECT_EQ(bytes[0], 41);
    BufString<16, 0> back;
    EXPECT_TRUE(Read(bytes, back));
    EXPECT_EQ(std::string(back.Get()), forty);
    EXPECT_FALSE(Read(Bytes{41}, back)) << "a length cut short is no text";

    BitSet<1> set;
    set.Set(3, true);
    set.Set(127, true);
    Bytes flags = Write(set);
    ASSERT_EQ(flags.size(), 4u + 4u + 16u);
    BitSet<1> read;
    ASSERT_TRUE(Read(flags, read));
    EXPECT_TRUE(read.Test(3) && read.Test(127) && !read.Test(4));

    Bytes wrongCode = flags;
    wrongCode[0] = 'X';
    EXPECT_FALSE(Read(wrongCode, read));
    EXPECT_EQ(lastError, "");

    // Another stored word count: the first four words count, missing ones are zero, the rest is
    // read and dropped; a negative count, or one the stream cannot hold, fails.
    const uint32_t stored[5] = {0x8u, 0x0u, 0x0u, 0x80000000u, 0xFFFFFFFFu};
    struct WordCountCase
    {
        int32_t count;
        bool ok;
        bool bit3, bit127;
    } cases[] = {{0, true, false, false}, {3, true, true, false}, {5, true, true, true},
                 {-1, false, false, false}, {0x40000000, false, false, false}};
    for (const WordCountCase& c : cases)
    {
        Bytes other(8);
        const uint32_t code = BITSET_CODE;
        std::memcpy(other.data(), &code, 4);
        std::memcpy(other.data() + 4, &c.count, 4);
        for (int32_t w = 0; w < c.count && w < 5; ++w)
            other.insert(other.end(), reinterpret_cast<const uint8_t*>(&stored[w]),
                         reinterpret_cast<const uint8_t*>(&stored[w]) + 4);
        BitSet<1> got;
        got.Set(60, true);
        EXPECT_EQ(Read(other, got), c.ok) << c.count;
        if (!c.ok)
            continue;
        EXPECT_EQ(consumed, other.size()) << c.count;
        EXPECT_EQ(got.Test(3), c.bit3) << c.count;
        EXPECT_EQ(got.Test(127), c.bit127) << c.count;
        EXPECT_FALSE(got.Test(60)) << "the set is cleared first";
    }
}

TEST_F(ReferencesTest, CustomSaversKeepNoneAndFailOnWhatTheLevelNoLongerHas)
{
    testkit::ZoneTree config({"yard", "gate"}, {"guard", "officer"});
    ZoneManager& zones = testkit::ConfigureZones(manager, config.root);
    const auto save = [&](SerializerEx::CustomSaver saver, int32_t value) {
        test::MemorySave out;
        EXPECT_TRUE(saver(&out, &value, &manager));
        return out.bytes;
    };
    const auto load = [&](SerializerEx::CustomLoader loader, const Bytes& bytes, int32_t& value) {
        test::MemoryLoad in(bytes);
        return loader(&in, &value, &manager);
    };
    struct Saver
    {
        SerializerEx::CustomSaver save;
        SerializerEx::CustomLoader load;
        size_t noneSize;
    } savers[] = {{SaveRoomRef, LoadRoomRef, 8}, {SaveZoneRef, LoadZoneRef, 5}, {SaveFormRef, LoadFormRef, 5}};
    for (const Saver& s : savers)
    {
        int32_t value = 5;
        const Bytes none = save(s.save, -1);
        EXPECT_EQ(none.size(), s.noneSize);
        EXPECT_TRUE(load(s.load, none, value));
        EXPECT_EQ(value, -1);
    }
    int32_t value = -1;
    const int32_t gate = zones.GetZoneId("gate");
    ASSERT_GE(gate, 0);
    EXPECT_TRUE(load(LoadZoneRef, save(SaveZoneRef, gate), value));
    EXPECT_EQ(value, gate);

    // A form without a name, a zone renamed since the save, a tag of another item.
    ::Vesk::test::LogLines log;
    test::MemorySave out;
    int32_t nameless = 31;
    EXPECT_FALSE(SaveFormRef(&out, &nameless, &manager));
    EXPECT_TRUE(log.Contains("WARNING: can't find form name <0x1F>"));
    Bytes renamed = save(SaveZoneRef, gate);
    renamed[renamed.size() - 2] = 'X'; // "gatX"
    EXPECT_FALSE(load(LoadZoneRef, renamed, value));
    EXPECT_TRUE(log.Contains("Can't find zone: gatX"));
    const Bytes form = save(SaveFormRef, zones.GetFormId("guard"));
    EXPECT_FALSE(load(LoadZoneRef, form, value));

    // An animation by name in its model's animator.
    VmfAnimator animator;
    int32_t animation = -1;
    AnimationRefSaver saver{&animator, &animation};
    test::MemorySave anim;
    EXPECT_TRUE(AnimationRefSaver::Save(&anim, &saver, &manager));
    EXPECT_EQ(anim.bytes.size(), 5u);
    animation = 3;
    test::MemoryLoad in(anim.bytes);
    EXPECT_TRUE(AnimationRefSaver::Load(&in, &saver, &manager));
    EXPECT_EQ(animation, -1);

    // A named animation comes back by its name, whatever its place in the model; a name the model
    // no longer has, an index past the model's animations, or another item's tag fails.
    VmfAnimator::Animation anims[2];
    std::strcpy(anims[0].m_Name, "Idle");
    std::strcpy(anims[1].m_Name, "Walk");
    animator.m_Animations = anims;
    animator.m_NumAnims = 2;
    animator.m_BorrowedAnimations = 1;
    animation = 1;
    test::MemorySave named;
    ASSERT_TRUE(AnimationRefSaver::Save(&named, &saver, &manager));
    std::strcpy(anims[0].m_Name, "walk");
    std::strcpy(anims[1].m_Name, "Run");
    animation = -1;
    test::MemoryLoad namedIn(named.bytes);
    EXPECT_TRUE(AnimationRefSaver::Load(&namedIn, &saver, &manager));
    EXPECT_EQ(animation, 0) << "found again by name, without regard to case";
    std::strcpy(anims[0].m_Name, "Jump");
    test::MemoryLoad goneIn(named.bytes);
    EXPECT_FALSE(AnimationRefSaver::Load(&goneIn, &saver, &manager));
    animation = 2;
    test::MemorySave past;
    EXPECT_FATAL(AnimationRefSaver::Save(&past, &saver, &manager), "i >= 0 && i < m_NumAnims");
    Bytes otherTag = named.bytes;
    otherTag[0] ^= 1;
    test::MemoryLoad otherIn(otherTag);
    EXPECT_FALSE(AnimationRefSaver::Load(&otherIn, &saver, &manager));
    animator.m_Animations = nullptr;
    animator.m_NumAnims = 0;
}

} // namespace
} // namespace Vesk::kavrel::ai
