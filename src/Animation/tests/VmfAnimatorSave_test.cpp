// Saving and restoring animator contexts: round trips of a busy context, callbacks by id with their
// parameters remapped, names that no longer resolve, and damaged records; writes the fuzz seeds of
// the context's record.
#include "AnimatorTestSupport.h"

#include "Core/ILoad.h"
#include "Core/ISave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

namespace Vesk::test
{
namespace
{

namespace fs = std::filesystem;
using Context = VmfAnimator::Context;
using Slot = Context::AnimSlot;

// Written wraps each record in one chunk with this tag. Stored low byte first, the value gives the
// bytes 41 4E 49 43, which read "ANIC" in a hex dump. Loaded only tests that BeginChunk gives a
// true value and does not compare the tag itself.
constexpr uint32_t kTag = 0x43494E41; // "ANIC"

uint32_t Id(const char* text)
{
    return StringToFourCC(text);
}

// Carries a context through a real save file and back: Saved runs Context::Save inside a chunk and
// returns the file's bytes, and Loaded serves those bytes as a file in memory and runs
// Context::Load on them. Both directions use the same m_Table, so an id written for a callback
// leads back to that callback.
class AnimatorSaveTest : public AnimatorTest
{
protected:
    void SetUp() override
    {
        AnimatorTest::SetUp();
        // The directory carries the name of the running test, so two tests never write the same
        // out.sav.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "animator" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        // Both entries name the same function and differ in the user pointer, so a save has to
        // match the pair of function and user to tell STEP from WAVE.
        m_Table[0] = {CallbackLog::OnStop, &m_Calls, Id("STEP"), m_Remap};
        m_Table[1] = {CallbackLog::OnStop, &m_Other, Id("WAVE"), nullptr};
    }

    // A chunk file of what the body writes.
    Bytes Written(const std::function<void(ISave&)>& body)
    {
        const std::string path = (m_Dir / "out.sav").string();
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        // An EXPECT with an explicit return, because the ASSERT macros expand to a plain return
        // and do not compile in a function that returns a value.
        EXPECT_NE(nullptr, save);
        if (save == nullptr)
            return {};
        save->BeginChunk(kTag);
        body(*save);
        save->EndChunk();
        // The file is read only after Close and Release, when the stream has finished with it.
        // Each call overwrites out.sav, which is fine because the bytes are copied out before
        // returning.
        EXPECT_TRUE(save->Close());
        save->Release();
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators copy every byte, whitespace included; with the binary flag the
        // record arrives unchanged on Windows too.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    Bytes Saved(const Context& context)
    {
        return Written([&](ISave& s) { EXPECT_TRUE(context.Save(s, m_Table, 2)); });
    }
    // Loads the record into the context through the file system library's load stream.
    bool Loaded(Context& context, const Bytes& bytes)
    {
        MemoryFile file("anim\\record.sav", bytes);
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_VFS, "anim\\record.sav");
        if (load == nullptr)
            return false;
        // Context::Load is not tried when the chunk does not open. The result is kept in a
        // variable so that the stream is released on success and on failure alike.
        const bool ok = load->BeginChunk() && context.Load(*load, m_Table, 2);
        load->Release();
        return ok;
    }

    // A busy context: fades, a loop, a transition armed and queued, the pending request and
    // callbacks of both table entries and of none.
    void MakeBusy()
    {
        VmfAnimator::Animation& walk = m_Animator.GetAnimation(Anim("walk"));
        walk.m_ForwardNotify = m_Steps;
        m_Steps[0] = {1, 0, 4.0f, &m_Steps[1]};
        m_Steps[1] = {2, 0, 19.0f, nullptr};
        m_Context.SetEventCallback(CallbackLog::OnEvent, &m_Calls);
        m_Context.SetSpeed(1.5f);
        // The callback set here is attached to the plays that follow, up to the next
        // SetNotifyCallback. Hence the walk gets STEP's callback with 3, the idle WAVE's with 5,
        // and the loop and still slots none.
        m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &m_Calls, 3);
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.5f, 0));
        m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &m_Other, 5);
        ASSERT_TRUE(m_Context.PlayAnimationWithTransition(0, Anim("idle"), 0.2f, 0, Anim("loop"), 0.3f, 1, 1));
        m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, Context::PLAY_REVERSE, 0.5f, 2));
        // At speed 1.5 a 25 frame animation runs at 37.5 frames a second, so this update moves
        // 11.25 frames and the last one below brings the walk to 15. That is past the notification
        // at 4 and before the one at 19, which leaves its cursor on m_Steps[1].
        m_Context.Update(0.3f);
        // Takes the fourth and last slot of the blender, so the next play cannot start and becomes
        // the pending request.
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("still"), 0.0f, 0, 1.0f, 3));
        m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &m_Calls, 4);
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.25f, 0, 0.75f)); // pending
        m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
        // A synchronised start takes time, rate and notification cursor from the walk running on
        // blender 0, so blender 1 also has a cursor inside the list to save.
        ASSERT_TRUE(m_Context.PlayAnimation(1, Anim("walk"), 0.0f, Context::PLAY_SYNCHRONIZE));
        // No slot runs on channel 2 of this blender, so the queued transition has to be saved
        // apart from any slot.
        m_Context.SetChannelTransition(1, 2, Anim("idle"), 1);
        m_Context.Update(0.1f);
    }
    void TearDown() override
    {
        // The list consists of m_Steps, a member of this fixture, so the animation must let go of
        // it before the fixture is destroyed. For tests that never called MakeBusy this changes
        // nothing.
        m_Animator.GetAnimation(Anim("walk")).m_ForwardNotify = nullptr;
        AnimatorTest::TearDown();
    }
    // A failed ASSERT here returns from Bind only; the calling test is marked as failed but runs
    // on.
    void Bind(Context& context) { ASSERT_TRUE(m_Animator.InitializeContext(context, m_Containers.get(), true)); }
    // Within the fixture this name hides the function that counts log lines, which is why the
    // tests call that one as test::Count.
    static int32_t Count(const Context& c, int32_t blender)
    {
        int32_t n = 0;
        for (const Slot* s = c.GetBlenderContext(blender).AnimsStart; s != nullptr; s = s->m_Next)
            ++n;
        return n;
    }

    fs::path m_Dir;
    CallbackLog m_Calls, m_Other;
    // Pairs of old and new parameter, ended by a -1 in the place of an old one: 3 becomes 30, 4
    // becomes -1, which removes the callback, and 9 becomes 90. The list has to be read two at a
    // time, or the -1 belonging to 4 would look like its end.
    int32_t m_Remap[7] = {3, 30, 4, -1, 9, 90, -1};
    Context::NotifyEntry m_Table[2];
    // Members and not locals of MakeBusy, because the slots' cursors point at these nodes for the
    // rest of the test.
    VmfAnimator::Notification m_Steps[2];
};

// Compares a saved slot (a) with its restored copy (b). Floats must match exactly, and pointers
// can be compared because both contexts are bound to the same animator. m_StopParam is left out
// since the remap list may change it; the tests check it on its own.
void ExpectSameSlot(const Slot& a, const Slot& b, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(a.m_AnimID, b.m_AnimID);
    EXPECT_EQ(a.m_Anim, b.m_Anim);
    EXPECT_EQ(a.m_FadeTime, b.m_FadeTime);
    EXPECT_EQ(a.m_FadeElapsed, b.m_FadeElapsed);
    EXPECT_EQ(a.m_StartWeight, b.m_StartWeight);
    EXPECT_EQ(a.m_Weight, b.m_Weight);
    EXPECT_EQ(a.m_EffectiveWeight, b.m_EffectiveWeight);
    EXPECT_EQ(a.m_InLoop, b.m_InLoop);
    EXPECT_EQ(a.m_Reverse, b.m_Reverse);
    EXPECT_EQ(a.m_State, b.m_State);
    EXPECT_EQ(a.m_Time, b.m_Time);
    EXPECT_EQ(a.m_Rate, b.m_Rate);
    EXPECT_EQ(a.m_Transition, b.m_Transition);
    EXPECT_EQ(a.m_TransitionFade, b.m_TransitionFade);
    EXPECT_EQ(a.m_TransitionPoint, b.m_TransitionPoint);
    EXPECT_EQ(a.m_Channel, b.m_Channel);
    EXPECT_EQ(a.m_StopNotify, b.m_StopNotify);
    EXPECT_EQ(a.m_StopUser, b.m_StopUser);
    EXPECT_EQ(a.m_NotifyCursor, b.m_NotifyCursor);
    // Not compared with the saved slot: a restored one must start with its hints marked invalid,
    // whatever the original held.
    EXPECT_EQ(-1, b.m_HintsValid);
}

TEST_F(AnimatorSaveTest, BusyContextRoundTripsWithCallbacksByIdAndRemappedParameters)
{
    MakeBusy();
    const Bytes record = Saved(m_Context);
    WriteSeed("mesh_animctx", "busy", record);
    Context loaded;
    Bind(loaded);
    ASSERT_TRUE(loaded.PlayAnimation(1, Anim("idle"), 0.0f, 0)); // cleared by the load
    LogLines log;
    ASSERT_TRUE(Loaded(loaded, record)) << All(log);
    EXPECT_EQ(1.5f, loaded.GetSpeed());
    EXPECT_FALSE(loaded.IsPaused());
    for (int32_t b = 0; b < 2; ++b)
    {
        const Context::BlenderContext& want = m_Context.GetBlenderContext(b);
        const Context::BlenderContext& got = loaded.GetBlenderContext(b);
        // The loop below ends on the saved list alone, so equal lengths must be certain before the
        // two lists are walked side by side.
        ASSERT_EQ(Count(m_Context, b), Count(loaded, b));
        for (const Slot *x = want.AnimsStart, *y = got.AnimsStart; x != nullptr; x = x->m_Next, y = y->m_Next)
            ExpectSameSlot(*x, *y, x->m_Anim->GetID());
        for (int32_t c = 0; c < Context::MAX_TRANSITION_CHANNELS; ++c)
        {
            EXPECT_EQ(want.m_QueuedTransition[c], got.m_QueuedTransition[c]) << b << c;
            EXPECT_EQ(want.m_QueuedFlags[c], got.m_QueuedFlags[c]) << b << c;
        }
        EXPECT_EQ(want.m_PendingAnim, got.m_PendingAnim);
        EXPECT_EQ(want.m_PendingFade, got.m_PendingFade);
        EXPECT_EQ(want.m_PendingWeight, got.m_PendingWeight);
        EXPECT_EQ(want.m_PendingSpeed, got.m_PendingSpeed);
        EXPECT_EQ(want.m_Active, got.m_Active);
    }
    EXPECT_EQ(4, Count(loaded, 0));
    EXPECT_EQ(Anim("idle"), loaded.GetBlenderContext(0).m_PendingAnim);
    // Parameter 3 of the walk became 30; 4 of the pending request removed its callback.
    const Slot* walk = loaded.GetBlenderContext(0).AnimsStart;
    EXPECT_EQ(30, walk->m_StopParam);
    EXPECT_EQ(&m_Steps[1], walk->m_NotifyCursor);
    EXPECT_EQ(5, walk->m_Next->m_StopParam); // no remap list: kept
    // The saved pending request had parameter 4, which the remap list removes.
    EXPECT_EQ(nullptr, loaded.GetBlenderContext(0).m_PendingNotify);
    // The restored context goes on as the saved one does.
    m_Context.SetEventCallback(nullptr, nullptr);
    // Twenty steps of 0.07 are 1.4 seconds. The idle stands at frame 15 of 30 and has 0.4 seconds
    // left at 37.5 frames a second, so the armed transition falls inside this run. Both contexts
    // take the same steps, which lets the results be compared exactly.
    for (int i = 0; i < 20; ++i)
    {
        m_Context.Update(0.07f);
        loaded.Update(0.07f);
    }
    for (int32_t b = 0; b < 2; ++b)
    {
        ASSERT_EQ(Count(m_Context, b), Count(loaded, b));
        for (const Slot *x = m_Context.GetBlenderContext(b).AnimsStart, *y = loaded.GetBlenderContext(b).AnimsStart;
             x != nullptr; x = x->m_Next, y = y->m_Next)
        {
            EXPECT_EQ(x->m_AnimID, y->m_AnimID);
            EXPECT_EQ(x->m_Time, y->m_Time);
            EXPECT_EQ(x->m_Weight, y->m_Weight);
        }
    }

    // An idle context: the header values, no slots and four empty transition names per blender.
    Context idle;
    Bind(idle);
    const Bytes empty = Saved(idle);
    WriteSeed("mesh_animctx", "idle", empty);
    // The target is the context that has just been playing, so the empty result shows that a load
    // replaces the slots instead of adding to them.
    ASSERT_TRUE(Loaded(loaded, empty));
    EXPECT_EQ(0, Count(loaded, 0));
    EXPECT_EQ(-1, loaded.GetBlenderContext(0).m_PendingAnim);
}

TEST_F(AnimatorSaveTest, NamesAndCallbacksThatNoLongerResolveAreDroppedWithWarnings)
{
    // Same function as the table entries but another user pointer, so no entry matches: the save
    // warns, and the slot comes back without a callback and with parameter 0.
    CallbackLog stranger;
    m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &stranger, 2);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, 0));
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, Context::PLAY_REVERSE));
    // A reverse slot's cursor points into the reverse list: saved as none.
    VmfAnimator::Notification back{7, 0, 25.0f, nullptr};
    m_Context.GetBlenderContext(0).AnimsEnd->m_NotifyCursor = &back;
    // Nothing plays on channel 1, so this name reaches the record only as a queued transition, and
    // its loss is reported with a warning of its own.
    m_Context.SetChannelTransition(0, 1, Anim("walk"), 0);
    LogLines log;
    const Bytes record = Saved(m_Context);
    // The callback's address, in upper-case hexadecimal.
    char func[96];
    // The cast to unsigned long long fits %llX whether pointers have 32 or 64 bits.
    std::snprintf(func, sizeof(func), "WARNING: Failed to find vmfanimator serialize notify func (0x%llX)",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&CallbackLog::OnStop)));
    EXPECT_EQ(1, test::Count(log, func)) << All(log);
    EXPECT_EQ(1, test::Count(log, "WARNING: StartNotification not found for <walk>..")) << All(log);
    WriteSeed("mesh_animctx", "renamed", record);

    VmfAnimator::Animation& loop = m_Animator.GetAnimation(Anim("loop"));
    // Renamed after saving, so the record still holds "loop" and "walk" while the animator no
    // longer knows them. The old names are put back at the end.
    SafeStrCopy(loop.m_Name, "loop2", sizeof(loop.m_Name));
    VmfAnimator::Animation& walk = m_Animator.GetAnimation(Anim("walk"));
    SafeStrCopy(walk.m_Name, "walk2", sizeof(walk.m_Name));
    Context loaded;
    Bind(loaded);
    ASSERT_TRUE(Loaded(loaded, record)) << All(log);
    EXPECT_EQ(1, test::Count(log, "WARNING: Failed to find serialize anim <loop>..")) << All(log);
    EXPECT_EQ(1, test::Count(log, "WARNING: Failed to restore transition anim <walk>..")) << All(log);
    ASSERT_EQ(1, Count(loaded, 0));
    const Slot* idle = loaded.GetBlenderContext(0).AnimsStart;
    EXPECT_EQ(Anim("idle"), idle->m_AnimID);
    EXPECT_EQ(nullptr, idle->m_StopNotify);
    EXPECT_EQ(0, idle->m_StopParam);
    EXPECT_EQ(-1, loaded.GetBlenderContext(0).m_QueuedTransition[1]);
    // Three slots were saved and two dropped; of the four places one is used, so a dropped slot
    // must not keep its place.
    EXPECT_EQ(3, loaded.GetBlenderContext(0).NumFreeAnimations);
    SafeStrCopy(loop.m_Name, "loop", sizeof(loop.m_Name));
    SafeStrCopy(walk.m_Name, "walk", sizeof(walk.m_Name));
}

TEST_F(AnimatorSaveTest, NotifyIdsResolveThroughTheTable)
{
    // found is the return value, callback tells whether function and user are both set afterwards,
    // and result is the parameter after the call.
    struct Case
    {
        uint32_t id;
        int32_t parameter;
        bool found;
        bool callback;
        int32_t result;
    };
    // Ids 0 and 0xFFFFFFFF stand for no callback and count as resolved, with the parameter reset
    // to 0. With STEP, 3 becomes 30, 4 loses its callback yet still resolves, 8 is not listed and
    // stays, and -1 stays because the end mark is not an entry. Only NONE fails.
    const Case cases[] = {
        {0, 5, true, false, 0},         {0xFFFFFFFFu, 5, true, false, 0}, {Id("STEP"), 3, true, true, 30},
        {Id("STEP"), 4, true, false, 0}, {Id("STEP"), 8, true, true, 8},   {Id("STEP"), -1, true, true, -1},
        {Id("WAVE"), 3, true, true, 3}, {Id("NONE"), 3, false, false, 0},
    };
    for (const Case& c : cases)
    {
        Context::StopCallback callback = nullptr;
        void* user = nullptr;
        int32_t parameter = c.parameter;
        LogLines log;
        EXPECT_EQ(c.found, Context::ResolveNotifyId(c.id, m_Table, 2, callback, user, parameter)) << c.id;
        EXPECT_EQ(c.callback, callback != nullptr) << c.id;
        EXPECT_EQ(c.callback, user != nullptr) << c.id;
        EXPECT_EQ(c.result, parameter) << c.id;
        EXPECT_EQ(c.found ? 0 : 1, test::Count(log, "WARNING: Failed to find vmfanimator serialize notify id (NONE)"));
    }
}

// The fields of a record as the tests write it by hand: one running slot on the first blender.
struct RecordFields
{
    // The defaults form a record that loads; each damaged case changes a single field, so a
    // refusal can be traced to that field.
    int32_t version = 256;
    uint32_t blenders = 2;
    const char* firstName = "main";
    uint32_t slots = 1;
    std::string slotName = "idle";
    float time = 4.0f;
    int32_t state = Context::STATE_PLAYING;
    uint8_t channel = 1;
    int32_t cursor = -1;
    std::string queued = "";
    bool cutShort = false;
};

// The record is a bare sequence of values without names or lengths per field, so this order must
// follow Context::Load exactly. A change to the saved format has to be repeated here.
void WriteRecord(ISave& s, const RecordFields& f)
{
    s.WriteInt(f.version);
    s.WriteFloat(1.0f);
    s.WriteInt(0);
    s.WriteDword(f.blenders);
    // Two blenders are written whatever count the header claims, so the count of 3 disagrees with
    // the context and with the data.
    for (uint32_t b = 0; b < 2; ++b)
    {
        s.WriteString(b == 0 ? f.firstName : "upper");
        s.WriteBool(true);
        s.WriteInt(0);
        s.WriteInt(0);
        s.WriteFloat(0.0f);
        s.WriteInt(0);
        s.WriteFloat(1.0f);
        s.WriteFloat(1.0f);
        s.WriteString("");
        const uint32_t slots = b == 0 ? f.slots : 0;
        s.WriteDword(slots);
        for (uint32_t i = 0; i < slots; ++i)
        {
            s.WriteString(f.slotName.c_str());
            for (float v : {0.0f, 0.0f, 1.0f, 1.0f, 1.0f})
                s.WriteFloat(v);
            s.WriteBool(false);
            s.WriteBool(false);
            s.WriteInt(f.state);
            s.WriteFloat(f.time);
            s.WriteFloat(25.0f);
            s.WriteBool(false);
            s.WriteFloat(0.0f);
            s.WriteFloat(0.0f);
            s.WriteChar(f.channel);
            s.WriteInt(0);
            s.WriteInt(0);
            s.WriteInt(f.cursor);
        }
        // Stops after the second blender's slot count, leaving out its transition names. The chunk
        // is still closed properly, so the load meets the end of the data only at its last fields.
        if (f.cutShort && b == 1)
            return;
        for (int c = 0; c < 4; ++c)
        {
            s.WriteString(c == 0 ? f.queued.c_str() : "");
            // The flags follow only a name that is not empty; writing them after an empty one
            // would shift everything behind it.
            if (c == 0 && !f.queued.empty())
                s.WriteInt(0);
        }
    }
}

TEST_F(AnimatorSaveTest, DamagedRecordsFailTheLoadAndLeaveTheContextBoundAndEmpty)
{
    {
        // Proves first that the untouched record loads. Otherwise the refusals below could come
        // from a mistake in WriteRecord.
        const Bytes good = Written([](ISave& s) { WriteRecord(s, RecordFields{}); });
        ASSERT_TRUE(Loaded(m_Context, good));
        EXPECT_EQ(1, Count(m_Context, 0));
        EXPECT_EQ(4.0f, m_Context.GetBlenderContext(0).AnimsStart->m_Time);
    }
    struct Case
    {
        const char* what;
        RecordFields fields;
        // Null where the test demands no particular message, only the refusal.
        const char* warning;
    };
    auto with = [](auto change) {
        RecordFields f;
        change(f);
        return f;
    };
    // Several values lie just past a limit: version 255 against 256, 5 slots where a blender has
    // 4, channel 4 where 0 to 3 exist, cursor -2 where -1 means none. Five slots are really
    // written, so that record is refused for its count and not for missing data.
    const Case cases[] = {
        {"version", with([](RecordFields& f) { f.version = 255; }), nullptr},
        {"blender count", with([](RecordFields& f) { f.blenders = 3; }), "WARNING: Invalid blenders stored"},
        {"blender name", with([](RecordFields& f) { f.firstName = "legs"; }),
         "WARNING: Failed to find blender mixer (legs).."},
        {"slot count", with([](RecordFields& f) { f.slots = 5; }), "WARNING: Invalid serialize slot count (5)"},
        {"channel", with([](RecordFields& f) { f.channel = 4; }), "WARNING: Invalid serialize anim <idle>"},
        {"state", with([](RecordFields& f) { f.state = 0x24; }), "WARNING: Invalid serialize anim <idle>"},
        {"cursor", with([](RecordFields& f) { f.cursor = -2; }), "WARNING: Invalid serialize anim <idle>"},
        {"long name", with([](RecordFields& f) { f.slotName = std::string(40, 'x'); }), nullptr},
        {"long queued name", with([](RecordFields& f) { f.queued = std::string(32, 'q'); }), nullptr},
        {"time", with([](RecordFields& f) { f.time = std::numeric_limits<float>::quiet_NaN(); }), nullptr},
        {"infinite time", with([](RecordFields& f) { f.time = std::numeric_limits<float>::infinity(); }), nullptr},
        {"cut short", with([](RecordFields& f) { f.cutShort = true; }), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Context.ClearAllBlenders();
        // Gives the context something to lose and something to keep: the failed load must remove
        // this slot but leave the speed of 0.5, even when the damage shows up only at the end of
        // the record.
        ASSERT_TRUE(m_Context.PlayAnimation(1, Anim("walk"), 0.0f, 0));
        m_Context.SetSpeed(0.5f);
        const Bytes bad = Written([&](ISave& s) { WriteRecord(s, c.fields); });
        std::string seed = std::string("damaged_") + c.what;
        // The case names contain spaces, so "blender count" is written as the seed
        // damaged_blender_count.
        std::replace(seed.begin(), seed.end(), ' ', '_');
        WriteSeed("mesh_animctx", seed, bad);
        LogLines log;
        EXPECT_FALSE(Loaded(m_Context, bad));
        if (c.warning != nullptr)
        {
            EXPECT_EQ(1, test::Count(log, c.warning)) << All(log);
        }
        EXPECT_EQ(0, Count(m_Context, 0));
        EXPECT_EQ(0, Count(m_Context, 1));
        EXPECT_EQ(Context::BlenderContext::MAX_ANIMATIONS, m_Context.GetBlenderContext(0).NumFreeAnimations);
        EXPECT_EQ(-1, m_Context.GetBlenderContext(0).m_PendingAnim);
        EXPECT_EQ(0.5f, m_Context.GetSpeed());
        EXPECT_EQ(m_Context.GetAnimator(), &m_Animator);
        // After the failure the context must still be usable without binding it again: it starts
        // an animation and updates. The next case clears this slot.
        EXPECT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
        m_Context.Update(0.1f);
    }
}

} // namespace
} // namespace Vesk::test
