// The reference items whose kind has no codec registered: each write and read fails with the
// kind named in its error text and in the log, writes and reads nothing and leaves its slot alone.
// The items with their codecs are tested byte for byte in AI_SaveReferences_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AI/foundation/AI_SaveReferenceCodecs.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace utility;

// Takes a kind's codec out while it lives and gives it back after.
template <class Codec> class Unregistered
{
public:
    explicit Unregistered(Codec& codec) : m_Codec(codec), m_Write(codec.GetWrite()), m_Read(codec.GetRead())
    {
        codec.Register(nullptr, nullptr);
    }
    ~Unregistered() { m_Codec.Register(m_Write, m_Read); }
    Unregistered(const Unregistered&) = delete;
    Unregistered& operator=(const Unregistered&) = delete;

private:
    Codec& m_Codec;
    typename Codec::WriteFn m_Write;
    typename Codec::ReadFn m_Read;
};

// A pointer no codec may follow: the slots must come back holding it.
template <class T> T* Sentinel()
{
    return reinterpret_cast<T*>(uintptr_t(0x5A5A5A50));
}

// The item written and read (from a stream that holds a present reference) with its kind's codec
// out: both fail with the kind's text and nothing moves.
template <class Item, class Codec> void ExpectRefused(Codec& codec, const char* kind, Item& item)
{
    const std::string text = std::string("WARNING: No save codec for ") + kind + " references";
    Unregistered<Codec> out(codec);
    ::Vesk::test::LogLines log;
    using A = SerializeAdapterObject<Item>;

    test::SerialSave save;
    char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
    EXPECT_FALSE(A::Write(&save, error, item, nullptr, 0)) << kind;
    EXPECT_EQ(std::string(error), text);
    EXPECT_TRUE(save.bytes.empty()) << kind;
    EXPECT_TRUE(log.Contains(text)) << kind;

    const std::vector<uint8_t> present = {1, 1, 0, 0, 0, 1, 0, 0, 0};
    test::MemoryLoad load(present);
    char readError[SERIALIZER_ERROR_TEXT_SIZE] = {};
    EXPECT_FALSE(A::Read(&load, readError, item, nullptr, 0)) << kind;
    EXPECT_EQ(std::string(readError), text);
    EXPECT_EQ(load.Position(), 0u) << kind;
}

TEST(SaveReferenceCodecs, AKindWithoutItsCodecFailsItsItemsWithItsNameAndTouchesNothing)
{
    SaveReferenceCodecs& codecs = SaveReferenceCodecs::Get();
    Actor* actor = Sentinel<Actor>();
    const WayPoint* waypoint = Sentinel<const WayPoint>();
    IPath* path = Sentinel<IPath>();
    Door* door = Sentinel<Door>();
    BaseAnchor* anchor = Sentinel<BaseAnchor>();
    Variant value = Variant::MakeInt(7);

    ActorRef actorItem{&actor};
    ActorRefOrNull actorOrNullItem{&actor};
    WayPointItem waypointItem{&waypoint};
    PathRef pathItem{&path};
    DoorRef doorItem{&door};
    AnchorIndexRef anchorIndexItem{&anchor};
    AnchorRef anchorItem{&anchor};

    ExpectRefused(codecs.actor, "actor", actorItem);
    // An actor that cannot be read for want of its codec is a failure, not an actor gone.
    ExpectRefused(codecs.actor, "actor", actorOrNullItem);
    ExpectRefused(codecs.waypoint, "waypoint", waypointItem);
    ExpectRefused(codecs.heldPath, "path", pathItem);
    ExpectRefused(codecs.door, "door", doorItem);
    ExpectRefused(codecs.anchorIndex, "anchor index", anchorIndexItem);
    ExpectRefused(codecs.anchor, "anchor", anchorItem);
    ExpectRefused(codecs.variant, "tagged value", value);

    // The slots hold what they held (the path's reference is neither released nor taken).
    EXPECT_EQ(actor, Sentinel<Actor>());
    EXPECT_EQ(waypoint, Sentinel<const WayPoint>());
    EXPECT_EQ(path, Sentinel<IPath>());
    EXPECT_EQ(door, Sentinel<Door>());
    EXPECT_EQ(anchor, Sentinel<BaseAnchor>());
    EXPECT_EQ(value.Type, Variant::VARIANT_TYPE_INT);
    EXPECT_EQ(value.GetWord(0), 7u);
}

TEST(SaveReferenceCodecs, ThePayloadsOfAKindWithoutItsCodecFailWithItsName)
{
    SaveReferenceCodecs& codecs = SaveReferenceCodecs::Get();
    const std::vector<uint8_t> present = {1, 1, 0, 0, 0};
    const auto expectText = [](const char* error, const char* kind)
    { EXPECT_EQ(std::string(error), std::string("WARNING: No save codec for ") + kind + " references"); };
    test::SerialSave save;
    char error[SERIALIZER_ERROR_TEXT_SIZE] = {};
    {
        Unregistered out(codecs.object);
        Object* object = Sentinel<Object>();
        EXPECT_FALSE(WriteObjectPayload(&save, error, object, nullptr));
        expectText(error, "object");
        test::MemoryLoad load(present);
        EXPECT_FALSE(ReadObjectPayload(&load, error, object, nullptr, 0));
        expectText(error, "object");
        EXPECT_EQ(object, Sentinel<Object>());
    }
    {
        Unregistered out(codecs.path);
        IPath* path = Sentinel<IPath>();
        EXPECT_FALSE(WritePathPayload(&save, error, path, nullptr));
        expectText(error, "path");
        test::MemoryLoad load(present);
        EXPECT_FALSE(ReadPathPayload(&load, error, path, nullptr));
        expectText(error, "path");
        EXPECT_EQ(path, Sentinel<IPath>());
    }
    EXPECT_TRUE(save.bytes.empty());
    // Given back, the codecs are the level AI's again.
    EXPECT_NE(codecs.object.GetRead(), nullptr);
    EXPECT_NE(codecs.path.GetWrite(), nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
