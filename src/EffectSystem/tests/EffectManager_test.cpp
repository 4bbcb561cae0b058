// The effect manager: effect files from the writer, refused and cut-short files, the limit of six
// particle systems, libraries and their broken entries, names and identifiers, the pool of 256
// effects, removing definitions, particle clips, transform callbacks and the start-up folder.
#include "EffectSystem/EffectManager.h"

#include "EffectSystem/IParticleSystem.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "EffectSystem/tests/EffectTestSupport.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Vesk
{
namespace
{

using test::EffectManagerTest;
using test::SimpleSystem;
using test::StdDesc;
namespace ew = effectwriters;

// Each field gets a value that differs from its default or its neighbours, so a value read from
// the wrong place shows up in the checks below.
TEST_F(EffectManagerTest, LoadsAStandardEffectFileFromTheWriter)
{
    ew::StdEffectDesc desc = StdDesc({SimpleSystem(), SimpleSystem(2.0f)}, 45, true);
    // The first and the last of the six floats. They must arrive as min.x and max.z, which fixes
    // the order as the three minimums, then the three maximums.
    desc.box[0] = -2.0f;
    desc.box[5] = 3.0f;
    // The loader multiplies by 10 and squares, hence 125 * 125 below.
    desc.cullDistance = 12.5f;
    desc.reserved = 77;
    desc.fileFlags = EFFECT_FILE_CULL_BOX | EFFECT_FILE_CLIP_PARTICLES;
    const ew::Bytes file = ew::StdEffectFile(ew::EffectID("PLM"), desc);
    // Asked before the first load, so the check after it shows that loading made the pools.
    EXPECT_FALSE(m_Manager->ArePoolsReady());

    EffectInterfaceStd* def = Load(file, "Plume");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(m_Manager->ArePoolsReady()) << "the first definition makes the pools";
    EXPECT_EQ(def->m_ID, ew::EffectID("PLM"));
    EXPECT_EQ(def->m_ID, 0x504C4D20u) << "first character in the top byte, a blank pads";
    EXPECT_STREQ(def->GetName(), "Plume");
    EXPECT_EQ(def->GetLibraryTag(), EFFECT_TAG_FILE);
    EXPECT_EQ(def->GetClassID(), EFFECT_CLASSID_STD);
    EXPECT_EQ(def->GetNumParticleSystems(), 2);
    EXPECT_EQ(def->m_Duration, 45);
    EXPECT_EQ(def->m_Reserved, 77u);
    EXPECT_TRUE(def->m_Loop);
    EXPECT_FLOAT_EQ(def->m_CullDistanceSq, 125.0f * 125.0f);
    EXPECT_EQ(def->m_Box.min.x, -2.0f);
    EXPECT_EQ(def->m_Box.max.z, 3.0f);
    // Compares the whole word, so an extra bit fails too. RESTART is there without any file flag,
    // and LOOP comes from the loop word.
    EXPECT_EQ(def->m_Flags, uint32_t(EFFECT_FLAG_RESTART | EFFECT_FLAG_LOOP | EFFECT_FLAG_CULL_BOX |
                                     EFFECT_FLAG_CLIP_PARTICLES));
    EXPECT_EQ(m_Manager->FindDefinition(ew::EffectID("PLM")), def);
    EXPECT_EQ(m_Manager->GetNumDefinitions(), 1);
}

TEST(EffectFlagsTest, FileBitsMapToEffectFlags)
{
    // Each known bit is tested alone. The last row sets all bits except the lowest five and must
    // add nothing to RESTART.
    const struct
    {
        uint32_t file;
        bool loop;
        uint32_t flags;
    } cases[] = {
        {0, false, EFFECT_FLAG_RESTART},
        {0, true, EFFECT_FLAG_RESTART | EFFECT_FLAG_LOOP},
        {0x1, false, EFFECT_FLAG_RESTART | EFFECT_FLAG_CULL_BOX},
        {0x2, false, EFFECT_FLAG_RESTART | EFFECT_FLAG_CULL_DISTANCE},
        {0x4, false, EFFECT_FLAG_RESTART | EFFECT_FLAG_CULL_SIMULATE},
        {0x8, false, EFFECT_FLAG_RESTART | EFFECT_FLAG_BOX_CENTRE},
        {0x10, false, EFFECT_FLAG_RESTART | EFFECT_FLAG_CLIP_PARTICLES},
        {0xFFFFFFE0u, false, EFFECT_FLAG_RESTART},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EffectFlagsFromFile(c.file, c.loop), c.flags) << std::hex << c.file;
}

TEST_F(EffectManagerTest, RefusedFilesLeaveNoDefinition)
{
    // One good file serves as the base, and most cases spoil a single field of it, so each refusal
    // has one possible cause.
    const ew::Bytes good = ew::StdEffectFile(1, StdDesc({SimpleSystem()}));
    // Overwrites four bytes of a copy; the good file stays as it is for the next case.
    auto with = [&](size_t at, const char* bytes)
    {
        ew::Bytes f = good;
        std::memcpy(f.data() + at, bytes, 4);
        return f;
    };
    // Wraps valid standard class data in another class identifier, so nothing but the identifier
    // can be the reason for the refusal.
    auto classFile = [&](uint32_t classID) { return ew::EffectFile(classID, 1, ew::StdEffectClassData(StdDesc({}))); };
    ew::StdEffectDesc badVersion = StdDesc({});
    badVersion.version = 0x102;
    // Offsets count from the file's start: 16 bytes of file header, then the class data. There the
    // version, six box floats and five words put the PSYS tag at 48; two more words follow it, so
    // the first chunk starts at 60 and its own tag at 64. The missing PSYS tag gives no warning in
    // the class loader, so the general one is expected.
    const struct
    {
        const char* what;
        ew::Bytes file;
        const char* warning;
    } cases[] = {
        {"magic", with(0, "VEFX"), "WARNING: Unrecognized effect file <case>"},
        {"file version", with(4, "V002"), "WARNING: Unsupported effect file version <case>"},
        {"class 0", classFile(0), "WARNING: Failed to create effect, classID(0), file(case)"},
        {"class 2", classFile(2), "WARNING: Failed to create effect, classID(2), file(case)"},
        {"class 3", classFile(3), "WARNING: Failed to create effect, classID(3), file(case)"},
        {"class 0xFFFFFFFF", classFile(0xFFFFFFFFu), "WARNING: Failed to create effect, classID(-1), file(case)"},
        {"class data version", ew::StdEffectFile(1, badVersion), "WARNING: Unsupported EffectStd version"},
        {"no PSYS", with(16 + 48, "PSYZ"), "WARNING: Failed to load effect, file <case>"},
        {"no PSDT", with(16 + 60 + 4, "PSDX"), "WARNING: Unknown particle system data chunk"},
    };
    for (const auto& c : cases)
    {
        // A new log for each case, so a warning from an earlier case cannot satisfy this one.
        test::LogLines log;
        LogWarning("case: %s", c.what); // the log folds a warning repeated at once
        EXPECT_EQ(Load(c.file, "case"), nullptr) << c.what;
        EXPECT_TRUE(log.Contains(c.warning)) << c.what;
    }
    // All the files carried identifier 1, so a definition left behind by any of them would be
    // found here.
    EXPECT_EQ(m_Manager->GetNumDefinitions(), 0);
    EXPECT_EQ(m_Manager->FindDefinition(1), nullptr);
}

TEST_F(EffectManagerTest, EveryCutShortImageIsRefused)
{
    const ew::Bytes file = ew::StdEffectFile(7, StdDesc({SimpleSystem(), SimpleSystem()}));
    test::LogLines log;
    // Tries each length from 0 to one byte short, so the cut falls in the file header, the effect
    // header, both chunk headers and the systems' data in turn.
    for (size_t size = 0; size < file.size(); ++size)
    {
        // Each prefix in a block of its own, so that a read past it is caught.
        ew::Bytes prefix(file.begin(), file.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(Load(prefix), nullptr) << "size " << size;
    }
    EXPECT_EQ(m_Manager->GetNumDefinitions(), 0);
    // A null block is refused even when it comes with a size that is not zero.
    EXPECT_EQ(m_Manager->LoadEffect("null", nullptr, 100, "null", -1), nullptr);
    // The uncut file loads, which shows that the refusals came from the cutting and not from the
    // file itself.
    EXPECT_NE(Load(file), nullptr);
}

TEST_F(EffectManagerTest, SixParticleSystemsLoadAndLaterOnesAreSkipped)
{
    test::LogLines log;
    // Exactly at the limit: all six are kept.
    EffectInterfaceStd* six = Load(ew::StdEffectFile(6, StdDesc(std::vector<ew::ParticleSystemDesc>(6, SimpleSystem()))));
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->GetNumParticleSystems(), 6);
    EXPECT_FALSE(log.Contains("WARNING: ")) << "six systems are allowed";

    std::vector<ew::ParticleSystemDesc> eight(8, SimpleSystem());
    // Index 6 is the first system past the limit. Its odd particle count would show up below if it
    // had taken the place of one of the first six.
    eight[6].numParticles = 99;
    EffectInterfaceStd* more = Load(ew::StdEffectFile(8, StdDesc(eight)));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->GetNumParticleSystems(), 6);
    EXPECT_TRUE(log.Contains("WARNING: Effect with 8 particle systems: only the first 6 are kept"));
    // The kept systems still have their 16 particles each.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(more->GetParticleSystem(i)->m_NumParticles, 16);
}

TEST_F(EffectManagerTest, ParticleSystemsThatFailAreSkipped)
{
    // Each of the first two systems fails in a way of its own, and the third is good, so loading
    // must step over both failures to reach it.
    ew::StdEffectDesc desc = StdDesc({SimpleSystem(), SimpleSystem(), SimpleSystem()});
    desc.systems[0].classID = 2;
    desc.systems[1].data.resize(5); // cut inside its header
    desc.systems[2].data = ew::ParticleSystemData(SimpleSystem(3.0f));
    test::LogLines log;
    EffectInterfaceStd* def = Load(ew::StdEffectFile(3, desc));
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to create particle system, classID <2>"));
    // Chunks are numbered from 1 in the warning, and ones that failed count too, so the system at
    // index 1 is reported as 2.
    EXPECT_TRUE(log.Contains("WARNING: Failed to load particle system 2, classID <1>"));
    // Kept systems are packed, so the third chunk ends up at index 0; its emit rate of 3
    // identifies it.
    ASSERT_EQ(def->GetNumParticleSystems(), 1);
    EXPECT_EQ(def->GetParticleSystem(0)->m_EmitRate, 3.0f);

    // A chunk whose size passes the end of the image fails the whole effect.
    ew::StdEffectDesc past = StdDesc({SimpleSystem()});
    ew::Bytes file = ew::StdEffectFile(4, past);
    const uint32_t huge = 0x7FFFFFF0u;
    // Overwrites the size word of the first chunk: 16 bytes of file header, 60 of effect header,
    // then 8 for the chunk's class and tag. With a size beyond the data there is no next chunk to
    // go to, so the load returns null.
    std::memcpy(file.data() + 16 + 60 + 8, &huge, 4);
    EXPECT_EQ(Load(file), nullptr);
}

TEST_F(EffectManagerTest, NamesAndIdentifiers)
{
    // Both files carry the same identifier, and both must load; the duplicate is reached by its
    // name.
    const ew::Bytes a = ew::StdEffectFile(ew::EffectID("SAME"), StdDesc({}));
    const ew::Bytes b = ew::StdEffectFile(ew::EffectID("SAME"), StdDesc({}, 10));
    EffectInterfaceStd* first = Load(a, "first");
    EffectInterfaceStd* second = Load(b, "An_effect_name_of_30_chars_xx");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_Manager->FindDefinition(ew::EffectID("SAME")), first) << "the first loaded wins";
    EXPECT_STREQ(second->GetName(), "An_effect_name_of_30_ch") << "23 characters are kept";
    // Lookup ignores case but does not shorten the name it is given, so the shortened form is
    // found and the full one is not.
    EXPECT_EQ(m_Manager->FindDefinitionByName("an_EFFECT_name_of_30_CH"), second);
    EXPECT_EQ(m_Manager->FindDefinitionByName("An_effect_name_of_30_chars_xx"), nullptr);
    EXPECT_EQ(m_Manager->FindDefinitionByName("FIRST"), first);
    EXPECT_EQ(m_Manager->FindDefinitionByName("first "), nullptr);
    // 0xC9 is the code of 'I', 0x49, with the top bit set. A comparison that dropped that bit
    // while folding case would wrongly match "first".
    EXPECT_EQ(m_Manager->FindDefinitionByName("f\xC9rst"), nullptr);

    const Matrix4 at = Matrix4::IDENTITY;
    IEffect* e = m_Manager->CreateEffectByName("First", &at, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetDefinition(), first);
    EXPECT_EQ(m_Manager->CreateEffectByID(ew::EffectID("NONE"), &at, nullptr), nullptr);
    EXPECT_EQ(m_Manager->CreateEffectByName("none", &at, nullptr), nullptr);
    // The identifier is known here, so the null comes from the missing placement and not from the
    // lookup.
    EXPECT_EQ(m_Manager->CreateEffectByID(ew::EffectID("SAME"), nullptr, nullptr), nullptr)
        << "neither a transform nor a node";
    // Just the one successful creation is counted; the refused one leaves the number alone.
    EXPECT_EQ(first->GetNumCreatedEffects(), 1);
    e->DeleteThis();
}

// Follows the pool from full to empty. The definition's count of created effects and the pool's
// unused count have to agree at each stage, because removal of the definition depends on the
// former.
TEST_F(EffectManagerTest, TheTwoHundredFiftySeventhEffectIsNotMade)
{
    EffectInterfaceStd* def = Load(ew::StdEffectFile(1, StdDesc({SimpleSystem(1.0f, 4)})));
    ASSERT_NE(def, nullptr);
    const Matrix4 at = Matrix4::IDENTITY;
    std::vector<IEffect*> effects;
    for (int i = 0; i < 256; ++i)
    {
        IEffect* e = def->CreateEffect(&at, nullptr);
        ASSERT_NE(e, nullptr) << i;
        effects.push_back(e);
    }
    // With the pool used up, creation returns null and the count stays at 256.
    EXPECT_EQ(def->CreateEffect(&at, nullptr), nullptr);
    EXPECT_EQ(def->GetNumCreatedEffects(), 256);
    EXPECT_EQ(EffectStdPoolUnused(), 0);

    test::LogLines log;
    EXPECT_FALSE(m_Manager->RemoveDefinition(def)) << "live instances keep their definition";
    EXPECT_TRUE(log.Contains("WARNING: "));

    effects.back()->DeleteThis();
    // Has to come before the next CreateEffect: once the pool has handed the object out again,
    // this call would give back the new effect.
    effects.back()->DeleteThis(); // a second give-back changes nothing
    // The effect given back must not be in the list when the loop at the end gives back the rest.
    effects.pop_back();
    EXPECT_EQ(EffectStdPoolUnused(), 1);
    // The one free place can be used again, which fills the pool a second time.
    IEffect* again = def->CreateEffect(&at, nullptr);
    EXPECT_NE(again, nullptr);
    effects.push_back(again);
    for (IEffect* e : effects)
        e->DeleteThis();
    EXPECT_EQ(def->GetNumCreatedEffects(), 0);
    // With no instances left the definition goes; asking a second time finds nothing and returns
    // false.
    EXPECT_TRUE(m_Manager->RemoveDefinitionByID(1));
    EXPECT_EQ(m_Manager->GetNumDefinitions(), 0);
    EXPECT_FALSE(m_Manager->RemoveDefinitionByID(1));
}

TEST_F(EffectManagerTest, FreeingCachedEmittersGivesThemBackToThePool)
{
    EffectInterfaceStd* a = Load(ew::StdEffectFile(1, StdDesc({SimpleSystem(), SimpleSystem()})));
    EffectInterfaceStd* b = Load(ew::StdEffectFile(2, StdDesc({SimpleSystem()})));
    ASSERT_TRUE(a && b);
    // Taken after both loads and before any effect exists, as the level to return to.
    const int32_t free = GetNumFreeEmitters();
    const Matrix4 at = Matrix4::IDENTITY;
    // Two systems in a and one in b make three emitters. Each effect is given back at once, yet
    // its emitters do not return to the common pool, which explains the 3 below.
    for (EffectInterfaceStd* def : {a, b})
        def->CreateEffect(&at, nullptr)->DeleteThis();
    EXPECT_EQ(GetNumFreeEmitters(), free - 3) << "given-back emitters wait in their systems' caches";
    // Called on the manager, so it has to reach the caches of both definitions.
    m_Manager->FreeCachedEmitters();
    EXPECT_EQ(GetNumFreeEmitters(), free) << "every definition's cache is emptied";
}

// A library image in a memory file, opened as a stream.
IFileStream* OpenLibrary(const char* name, const ew::Bytes& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    EXPECT_TRUE(VFS_AddMemoryFile(name, block, int(bytes.size())));
    return VFS_OpenFile(name, VFS_OPEN_EXISTING);
}

// The order matters: the stream reads from the memory file, so it is closed first.
void CloseLibrary(const char* name, IFileStream* stream)
{
    VFS_CloseFile(stream);
    VFS_RemoveMemoryFile(name, 1);
}

TEST_F(EffectManagerTest, LibrariesLoadEveryEntryThatLoads)
{
    const ew::Bytes good = ew::StdEffectFile(ew::EffectID("LIB1"), StdDesc({SimpleSystem()}));
    const ew::Bytes other = ew::StdEffectFile(ew::EffectID("LIB2"), StdDesc({}));
    ew::Bytes broken = good;
    // Byte 5 lies inside the four-byte file version that starts at offset 4, so this entry fails
    // by itself while its size in the library stays right.
    broken[5] = '2';
    const ew::Bytes lib = ew::EffectLibrary({{"first", good}, {"broken", broken}, {"third", other}});
    IFileStream* s = OpenLibrary("lib.vefl", lib);
    ASSERT_NE(s, nullptr);
    test::LogLines log;
    // The result counts the entries that loaded, two of three here; the broken one in the middle
    // does not stop the third. The 9 becomes the library tag of the definitions, and true makes
    // them acquire their resources at once.
    EXPECT_EQ(m_Manager->LoadEffectLibrary(s, 9, true), 2);
    CloseLibrary("lib.vefl", s);
    EXPECT_TRUE(log.Contains("WARNING: Failed to load effect <broken> in lib <lib.vefl>.."));
    EffectInterface* third = m_Manager->FindDefinition(ew::EffectID("LIB2"));
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->GetName(), "third");
    EXPECT_EQ(third->GetLibraryTag(), 9);
    EXPECT_TRUE(static_cast<EffectInterfaceStd*>(third)->m_ResourcesAcquired);
}

TEST_F(EffectManagerTest, BrokenLibrariesAndEntries)
{
    const ew::Bytes good = ew::StdEffectFile(ew::EffectID("GOOD"), StdDesc({}));
    // Both entries hold the same effect under different names, so duplicates of an identifier
    // count as loaded as well.
    const ew::Bytes two = ew::EffectLibrary({{"a", good}, {"b", good}});
    // Offsets in the library: 'VEFL', size, count, then the first entry's tag, size, name length.
    constexpr size_t kFirstEntrySize = 16, kFirstNameLength = 20;
    // Replaces one 32-bit word in a copy of the library, leaving the rest intact.
    auto patched = [&](size_t at, uint32_t value)
    {
        ew::Bytes b = two;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    ew::Bytes wrongTag = two;
    wrongTag[0] = 'X';
    ew::Bytes wrongEntryTag = two;
    wrongEntryTag[12] = 'X';
    // The entry's size counts from the name length at offset 20: 4 bytes for that length, 2 for
    // the name and then the effect file. The last case subtracts one from this.
    const uint32_t firstEntry = uint32_t(4 + 2 + good.size());
    // A result of -1 means the library itself was refused; 0 means it was opened but no entry
    // loaded. A bad entry tag or size ends the reading, so even the good second entry is lost,
    // while a name too long for its entry costs just that entry, whose size still leads to the
    // next.
    const struct
    {
        const char* what;
        ew::Bytes bytes;
        int32_t loaded;
        const char* warning;
    } cases[] = {
        {"unknown library", wrongTag, -1, "WARNING: Unknown effect library <case.vefl>.."},
        {"size past the stream", patched(4, uint32_t(two.size())), -1, "is cut short"},
        {"entry tag", wrongEntryTag, 0, "WARNING: Corrupted effect chunk.."},
        {"entry size past the library", patched(kFirstEntrySize, 0x10000), 0, "WARNING: Corrupted effect chunk.."},
        {"name past its entry: skipped, the next loads", patched(kFirstNameLength, firstEntry), 1,
         "WARNING: Corrupted effect chunk.."},
        {"count beyond the entries", patched(8, 1000), 2, "WARNING: Corrupted effect chunk.."},
        {"entry one byte short: it fails and the next is out of step", patched(kFirstEntrySize, firstEntry - 1), 0,
         "WARNING: Failed to load effect <a> in lib <case.vefl>.."},
    };
    // The same file name serves each case, so the library is closed and removed before the next
    // pass.
    for (const auto& c : cases)
    {
        IFileStream* s = OpenLibrary("case.vefl", c.bytes);
        ASSERT_NE(s, nullptr);
        test::LogLines log;
        LogWarning("case: %s", c.what); // the log folds a warning repeated at once
        EXPECT_EQ(m_Manager->LoadEffectLibrary(s, 1, false), c.loaded) << c.what;
        EXPECT_TRUE(log.Contains(c.warning)) << c.what;
        CloseLibrary("case.vefl", s);
    }
    EXPECT_EQ(m_Manager->LoadEffectLibrary(nullptr, 1, false), -1);
}

TEST_F(EffectManagerTest, ParticleClips)
{
    // Owners are told apart by address; the values of the two ints are never used.
    int ownerA = 0, ownerB = 0;
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    // One side in each array is at the open limit: the minimum of the first axis and the maximum
    // of the second. A single open side is enough to make a clip unbounded.
    const float open[3] = {1e6f, -5, -5}, openMax[3] = {5, -1e6f, 5};
    m_Manager->AddParticleClip(&ownerA, 1, lo, hi);
    m_Manager->AddParticleClip(&ownerB, 2, open, hi);
    m_Manager->AddParticleClip(&ownerA, 3, lo, openMax);
    m_Manager->AddParticleClip(&ownerB, 4, lo, hi);
    m_Manager->AddParticleClip(&ownerA, 5, lo, hi);
    ASSERT_EQ(m_Manager->GetNumParticleClips(), 5);
    EXPECT_EQ(m_Manager->GetParticleClip(0).Bounded, 1);
    EXPECT_EQ(m_Manager->GetParticleClip(1).Bounded, 0) << "a minimum at 1e6 opens the clip";
    EXPECT_EQ(m_Manager->GetParticleClip(2).Bounded, 0) << "a maximum at -1e6 opens the clip";
    // Just under the limit of 1e6, so the clip still counts as bounded, even though this minimum
    // lies above the maximum of 1.
    const float nearly[3] = {999999.0f, 0, 0};
    m_Manager->AddParticleClip(&ownerB, 6, nearly, hi);
    EXPECT_EQ(m_Manager->GetParticleClip(5).Bounded, 1);

    // The order goes from 1, 2, 3, 4, 5, 6 to 6, 2, 3, 4, 5. Indices of clips are therefore not
    // stable across a removal.
    m_Manager->RemoveParticleClip(&ownerA, 1); // the last clip takes its place
    EXPECT_EQ(m_Manager->GetParticleClip(0).ID, 6u);
    // Both the owner and the identifier must match; clip 4 belongs to ownerB.
    m_Manager->RemoveParticleClip(&ownerA, 4); // not this owner's: nothing
    EXPECT_EQ(m_Manager->GetNumParticleClips(), 5);
    // Unlike the single removal, this one closes the gaps in order: 6, 2, 3, 4, 5 becomes 6, 2, 4.
    m_Manager->RemoveParticleClips(&ownerA); // 3 and 5 go, the others keep their order
    ASSERT_EQ(m_Manager->GetNumParticleClips(), 3);
    EXPECT_EQ(m_Manager->GetParticleClip(0).ID, 6u);
    EXPECT_EQ(m_Manager->GetParticleClip(1).ID, 2u);
    EXPECT_EQ(m_Manager->GetParticleClip(2).ID, 4u);
    m_Manager->RemoveParticleClips(EFFECT_CLIP_ALL_OWNERS);
    EXPECT_EQ(m_Manager->GetNumParticleClips(), 0);
}

// Passed to the callbacks as their context. Each of the three functions adds its own number, so
// the list records who was called and in what order.
struct CallLog
{
    std::vector<int> calls;
};
void CallA(IEffect*, void* c)
{
    static_cast<CallLog*>(c)->calls.push_back(1);
}
void CallB(IEffect*, void* c)
{
    static_cast<CallLog*>(c)->calls.push_back(2);
}
void CallC(IEffect*, void* c)
{
    static_cast<CallLog*>(c)->calls.push_back(3);
}

TEST_F(EffectManagerTest, TransformCallbacks)
{
    ASSERT_NE(Load(ew::StdEffectFile(1, StdDesc({}))), nullptr);
    const Matrix4 at = Matrix4::IDENTITY;
    IEffect* e = m_Manager->CreateEffectByID(1, &at, nullptr);
    ASSERT_NE(e, nullptr);
    // Two contexts, because a callback is registered as a pair of function and context; the second
    // one must stay empty throughout.
    CallLog log, other;
    EXPECT_TRUE(e->AddTransformCallback(CallA, &log));
    EXPECT_TRUE(e->AddTransformCallback(CallB, &log));
    EXPECT_TRUE(e->AddTransformCallback(CallC, &log));
    // Refused since three are registered already, although CallA with this context would be a new
    // pair.
    EXPECT_FALSE(e->AddTransformCallback(CallA, &other)) << "three at most";
    EXPECT_FALSE(e->AddTransformCallback(nullptr, &other));
    // CallB is registered with the other context, so nothing may be removed; the 2 in the expected
    // calls proves it.
    e->RemoveTransformCallback(CallB, &other); // not this pair
    e->RemoveTransformCallback(CallA, &log);
    Matrix4 moved = Matrix4::IDENTITY;
    moved.SetTranslation({1, 2, 3});
    e->SetTransform(&moved);
    // CallA is gone, and the remaining two keep the order in which they were added.
    EXPECT_EQ(log.calls, (std::vector<int>{2, 3}));
    EXPECT_TRUE(other.calls.empty());
    // One SetTransform since creation, and placing the effect at creation does not count.
    EXPECT_EQ(e->m_TransformCount, 1);
    EXPECT_EQ(e->GetPosition().z, 3.0f);
    EXPECT_EQ(e->m_WorldID, -1) << "no world file gave it an identifier";
    // The world tells the effect's listeners with (effect, 0) when it removes the effect.
    struct Told : IEffectListener
    {
        IEffect* effect = nullptr;
        // Starts at -1, so the 0 checked below can only come from the call.
        int32_t code = -1;
        void OnEffectNotify(IEffect* x, int32_t c) override
        {
            effect = x;
            code = c;
        }
    } told;
    e->m_Listeners.AddTail(&told);
    e->NotifyListeners();
    EXPECT_EQ(told.effect, e);
    EXPECT_EQ(told.code, 0);
    // The listener lives on the test's stack, so it has to leave the list before it goes out of
    // scope.
    e->m_Listeners.Remove(&told);
    e->DeleteThis();
}

TEST_F(EffectManagerTest, StartUpLoadsTheEffectsFolder)
{
    const std::string dir = std::string(VESK_TEST_TMP_DIR) + "/effect_folder/";
    // Clears what an earlier run may have left, since a stray effect file would change the count
    // of loaded effects.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "Scripts/Effects/sub");
    auto write = [&](const std::string& name, const ew::Bytes& bytes)
    {
        std::ofstream f(dir + "Scripts/Effects/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // Of the files written here just Smoke and Spark should load. The extension's case does not
    // matter, a library is not taken for an effect, and the broken file has no more than four
    // bytes.
    write("Smoke.vef", ew::StdEffectFile(ew::EffectID("SMOK"), StdDesc({SimpleSystem()})));
    write("Spark.VEF", ew::StdEffectFile(ew::EffectID("SPRK"), StdDesc({})));
    write("notes.txt", {1, 2, 3});
    write("README", {1, 2, 3}); // no extension at all
    write("lib.vefl", ew::EffectLibrary({}));
    write("broken.vef", {'V', 'E', 'F', 'F'});
    write("sub/deep.vef", ew::StdEffectFile(ew::EffectID("DEEP"), StdDesc({})));
    VFS_AddRootPath(dir.c_str());
    test::LogLines log;
    EXPECT_EQ(m_Manager->LoadEffectFolder(), 2);
    // Removed before the checks, so that a failing ASSERT cannot leave the folder in the search
    // path for later tests.
    VFS_RemoveRootPath(dir.c_str());
    // The broken file is reported by its path under the root, and it does not stop the others from
    // loading.
    EXPECT_TRUE(log.Contains("WARNING: Failed to load effect <Scripts\\Effects\\broken.vef>"));
    EffectInterface* smoke = m_Manager->FindDefinition(ew::EffectID("SMOK"));
    ASSERT_NE(smoke, nullptr);
    EXPECT_STREQ(smoke->GetName(), "Smoke") << "the file name without folders and extension";
    EXPECT_NE(m_Manager->FindDefinitionByName("spark"), nullptr);
    EXPECT_EQ(m_Manager->FindDefinition(ew::EffectID("DEEP")), nullptr) << "sub-folders are not scanned";
    // A file that does not exist gives null, just as a broken one does.
    EXPECT_EQ(m_Manager->LoadEffectFile("Scripts\\Effects\\missing.vef", -1), nullptr);
}

TEST_F(EffectManagerTest, StartUpReadsTheScriptsArchiveWhenItIsOpen)
{
    const std::string dir = std::string(VESK_TEST_TMP_DIR) + "/effect_archive/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "Scripts/Effects");
    // On disk an effect the archive does not have: with the archive open the disk is not scanned.
    {
        const ew::Bytes disk = ew::StdEffectFile(ew::EffectID("DISK"), StdDesc({}));
        std::ofstream f(dir + "Scripts/Effects/Disk.vef", std::ios::binary);
        f.write(reinterpret_cast<const char*>(disk.data()), std::streamsize(disk.size()));
    }
    const std::string path = dir + "scripts.vfs";
    {
        IResourceFile archive;
        ASSERT_EQ(archive.CreateResource(path.c_str()), 1);
        const ew::Bytes a = ew::StdEffectFile(ew::EffectID("ARC1"), StdDesc({SimpleSystem()}));
        const ew::Bytes b = ew::StdEffectFile(ew::EffectID("ARC2"), StdDesc({}));
        ASSERT_EQ(archive.CreateFileA("Scripts\\Effects\\First.vef", a.data(), uint32_t(a.size())), 1);
        // The mixed-case extension must be accepted inside the archive too, while the text file
        // next to it is passed over.
        ASSERT_EQ(archive.CreateFileA("Scripts\\Effects\\Second.Vef", b.data(), uint32_t(b.size())), 1);
        ASSERT_EQ(archive.CreateFileA("Scripts\\Effects\\readme.txt", "x", 1), 1);
        ASSERT_EQ(archive.CloseResource(), 1);
    }
    ASSERT_EQ(VFS_AddResourceFile(path.c_str(), 0, 0), 1);
    // The root path is added as well, so Disk.vef could be reached; it is left out because the
    // archive is open.
    VFS_AddRootPath(dir.c_str());
    // Two effects from the archive; a third would mean that the disk was scanned as well.
    EXPECT_EQ(m_Manager->LoadEffectFolder(), 2);
    // Both are undone before the checks, so neither the root path nor the archive stays open for
    // other tests.
    VFS_RemoveRootPath(dir.c_str());
    VFS_RemoveResourceFile(path.c_str());
    EXPECT_NE(m_Manager->FindDefinitionByName("first"), nullptr);
    EXPECT_NE(m_Manager->FindDefinition(ew::EffectID("ARC2")), nullptr);
    EXPECT_EQ(m_Manager->FindDefinition(ew::EffectID("DISK")), nullptr);
}

} // namespace
} // namespace Vesk
