// The event script system on the real script host: which events reach which functions of the
// table "Level", with which arguments and in which order; delayed commands; the save record.
#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Script/ScriptManager.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using utility::Variant;

// Stand-ins for AI objects: addresses the component keeps and hands to scripts, never reads.
alignas(16) unsigned char g_Senders[3][16];
// Slots 0 and 1 are the ones the script knows, as S0 and S1.
Object* Sender(int i)
{
    return static_cast<Object*>(static_cast<void*>(g_Senders[i]));
}

class EventScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the system exists, because the delays below count from this time: a 2 second
        // command falls due after 102.
        SetAITime(100.0f);
        m_Script = std::make_unique<ScriptManager>();
        // The scripts get the same addresses that the tests post, so who() can tell the senders
        // apart by comparing identity.
        m_Script->SetUserData("S0", Sender(0));
        m_Script->SetUserData("S1", Sender(1));
        // Each function appends its name and arguments to the global "log", so one string shows
        // which functions ran, with what, and in which order.
        m_Script->RunString("log = ''\n"
                            "function who(o) if o == S0 then return 'S0' elseif o == S1 then return 'S1' "
                            "elseif o == nil then return 'nil' else return type(o) end end\n"
                            "Level = {}\n"
                            "function Level.OnStopMove(id, s, p, zone) log = log .. 'stop(' .. id .. ',' .. who(s) .. ',' .. who(p) .. ')' end\n"
                            "function Level.OnSeePlayer(s, p) log = log .. 'see(' .. who(s) .. ',' .. who(p) .. ')' end\n"
                            "function Level.Mine(s, p) log = log .. 'mine(' .. who(s) .. ',' .. who(p) .. ')' end\n"
                            "function Level.Other(s, p) log = log .. 'other(' .. who(s) .. ',' .. who(p) .. ')' end\n"
                            "function Level.OnTurnOffLight(id) log = log .. 'off(' .. id .. ')' end\n"
                            "function Level.OnTurnSwitchLight(id, on) log = log .. 'switch(' .. id .. ',' .. tostring(on) .. ')' end\n"
                            "function Level.Code(s, c) log = log .. 'code(' .. who(s) .. ',' .. c .. ')' end\n"
                            "function Level.Alarm(s, t) log = log .. 'alarm(' .. who(s) .. ',' .. t .. ')' end\n"
                            "Tools = {}\n"
                            "function Tools.Note(x) log = log .. 'note(' .. tostring(x) .. ')' end\n",
                            false);
        m_System = std::make_unique<EventScriptSystem>(nullptr);
        ASSERT_TRUE(m_System->Initialize());
    }
    void TearDown() override
    {
        // The system goes before the script host it calls into. The clock is set back at the end
        // because it outlives the test.
        m_System.reset();
        m_Script.reset();
        SetAITime(0.0f);
    }

    // Returns what was logged since the last call and empties the log, so each check sees only its
    // own events. The text is copied into the result while the lock is still held.
    std::string Log()
    {
        ScriptLock lock;
        ScriptValue r = ScriptValue::OfType(SVT_STRING);
        m_Script->RunString("function getlog() local l = log; log = ''; return l end", false);
        m_Script->CallFunction("getlog", nullptr, 0, &r, 1);
        return r.s != nullptr ? r.s : "";
    }
    Variant Player(int i) { return Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, Sender(i)); }

    std::unique_ptr<ScriptManager> m_Script;
    std::unique_ptr<EventScriptSystem> m_System;
};

TEST_F(EventScriptTest, OnlyStopMoveReachesTheLevelUntilTheScriptRegisters)
{
    EXPECT_EQ(m_System->GetGlobalMask(), 1u);
    EXPECT_STREQ(m_System->GetEventName(ESS_SEE_PLAYER), "EssSeePlayer");
    EXPECT_STREQ(m_System->GetEventName(12), "");
    // Starts at 1 to leave out ESS_STOP_MOVE, whose bit is the only one set in the mask. Kinds
    // nobody registered are dropped when posted, not when the queue runs, which is why the count
    // below is 1.
    for (uint32_t kind = 1; kind < ESS_NUM_KINDS; ++kind)
        m_System->PostEvent(kind, Sender(0), Player(1));
    // Without a sender the value passed is the event's argument, so the script sees nil for the
    // sender. The id comes out empty.
    m_System->PostEvent(ESS_STOP_MOVE, Player(1));
    EXPECT_EQ(m_System->NumQueuedEvents(), 1u);
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "stop(,nil,S1)");
    EXPECT_EQ(m_System->NumQueuedEvents(), 0u);

    // Registering without a function gives the kind's default; every sender then reaches it.
    m_System->RegisterEventHandler("EssSeePlayer", nullptr, nullptr);
    EXPECT_STREQ(m_System->GetCallbackName(ESS_SEE_PLAYER), "OnSeePlayer");
    m_System->PostEvent(ESS_SEE_PLAYER, Sender(0), Player(1));
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "see(S0,S1)");

    // A kind without a default function takes "OnDefaultCallback" when none is given.
    m_System->RegisterEventHandler("EssSeeBody", nullptr, nullptr);
    EXPECT_STREQ(m_System->GetCallbackName(ESS_SEE_BODY), "OnDefaultCallback");

    // Names are exact.
    m_System->RegisterEventHandler("esstURNoFFlIGHT", nullptr, nullptr);
    // Three bits: the wrongly spelt name added none and did not disturb the others.
    EXPECT_EQ(m_System->GetGlobalMask(), (1u << ESS_STOP_MOVE) | (1u << ESS_SEE_PLAYER) | (1u << ESS_SEE_BODY));
}

TEST_F(EventScriptTest, ArgumentsFollowTheKind)
{
    m_System->RegisterEventHandler("EssTurnOffLight", nullptr, nullptr);
    m_System->RegisterEventHandler("EssSwitchLight", nullptr, nullptr);
    m_System->RegisterEventHandler("EssSeeCustomObject", nullptr, "Code");
    m_System->RegisterEventHandler("EssAttentionAlarm", nullptr, "Alarm");
    m_System->PostEvent(ESS_TURN_OFF_LIGHT, Variant::MakeDWORD(StringToFourCC("LMP1")));
    // The second number becomes a Lua boolean, 0 as false and 7 as true. Four-character codes
    // reach the script as text.
    m_System->PostEvent(ESS_SWITCH_LIGHT, Variant::MakeDWORD2(StringToFourCC("LMP2"), 0));
    m_System->PostEvent(ESS_SWITCH_LIGHT, Variant::MakeDWORD2(StringToFourCC("LMP2"), 7));
    m_System->PostEvent(ESS_SEE_CUSTOM_OBJECT, Sender(0), Variant::MakeDWORD(StringToFourCC("CRAT")));
    m_System->PostEvent(ESS_ATTENTION_ALARM, Sender(1), Variant::MakeString("shot"));
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "off(LMP1)switch(LMP2,false)switch(LMP2,true)code(S0,CRAT)alarm(S1,shot)");
}

TEST_F(EventScriptTest, GlobalComesBeforeLocalAndLocalsStayWithTheirSender)
{
    // A registration without an object sets the global callback and also adds an entry under the
    // null object, which is why two local handlers are counted below.
    m_System->RegisterEventHandler("EssSeePlayer", nullptr, nullptr);
    m_System->RegisterEventHandler("EssSeePlayer", Sender(0), "Other");
    m_System->RegisterEventHandler("EssSeePlayer", Sender(0), "Mine"); // the second name wins
    EXPECT_EQ(m_System->NumLocalHandlers(ESS_SEE_PLAYER), 2u);       // no object, and S0
    EXPECT_STREQ(m_System->GetLocalFunction(ESS_SEE_PLAYER, Sender(0)), "Mine");

    m_System->PostEvent(ESS_SEE_PLAYER, Sender(0), Player(1));
    m_System->PostEvent(ESS_SEE_PLAYER, Sender(1), Player(1));
    m_System->UpdateMain();
    // The event from S0 runs the global function and then its own; S1 has no function of its own
    // and gets only the global one. "Other" was replaced and never runs.
    EXPECT_EQ(Log(), "see(S0,S1)mine(S0,S1)see(S1,S1)");

    // Kind 0 unregisters like any other.
    m_System->RegisterLocal(ESS_STOP_MOVE, Sender(0), "Mine");
    m_System->UnRegisterEventHandler("EssStopMove", Sender(0));
    EXPECT_EQ(m_System->GetLocalFunction(ESS_STOP_MOVE, Sender(0)), nullptr);
    // The mask bit goes out together with the kind's last local function.
    EXPECT_EQ(m_System->GetLocalMask() & 1u, 0u);

    // Unregistering removes the local function and its queued events; the global one stays.
    m_System->PostEvent(ESS_SEE_PLAYER, Sender(0), Player(1));
    // Called between posting and updating, so it has to reach into the queue as well as the
    // registrations.
    m_System->UnRegisterEventHandler("EssSeePlayer", Sender(0));
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "see(S0,S1)");
}

TEST_F(EventScriptTest, ADepartingSenderTakesItsEventsAndRegistrationsWithIt)
{
    m_System->RegisterEventHandler("EssSeePlayer", nullptr, nullptr);
    m_System->RegisterLocal(ESS_SEE_PLAYER, Sender(0), "Mine");
    m_System->RegisterLocal(ESS_ATTENTION_ALARM, Sender(0), "Alarm");
    struct Case
    {
        int32_t event;
        int32_t tag;
    };
    // A killed actor is announced with an actor pointer and a destroyed object with an object
    // pointer. Both must match the sender by its address.
    for (Case c : {Case{AI_EVENT_ACTOR_KILLED, Variant::VARIANT_TYPE_ACTOR},
                   Case{AI_EVENT_OBJECT_DESTROYED, Variant::VARIANT_TYPE_OBJECT}})
    {
        // Repeated here because the first round removes it.
        m_System->RegisterLocal(ESS_SEE_PLAYER, Sender(0), "Mine");
        m_System->PostEvent(ESS_SEE_PLAYER, Sender(0), Player(1));
        m_System->PostEvent(ESS_SEE_PLAYER, Sender(1), Player(1));
        // The post from S0 queues two entries, one for the global function and one for its own,
        // and the post from S1 queues one: 2 + 1 = 3.
        EXPECT_EQ(m_System->NumQueuedEvents(), 3u);
        EXPECT_TRUE(m_System->OnEvent(c.event, Variant::MakePointer(c.tag, Sender(0)), Variant()));
        EXPECT_EQ(m_System->GetLocalFunction(ESS_SEE_PLAYER, Sender(0)), nullptr);
        EXPECT_EQ(m_System->GetLocalFunction(ESS_ATTENTION_ALARM, Sender(0)), nullptr);
        EXPECT_EQ(m_System->GetLocalMask() & (1u << ESS_ATTENTION_ALARM), 0u);
        m_System->UpdateMain();
        // Even the entry from S0 for the global function is gone, as it would have passed a
        // departed object to the script.
        EXPECT_EQ(Log(), "see(S1,S1)") << c.event;
    }
    // Other manager events leave everything alone.
    m_System->RegisterLocal(ESS_SEE_PLAYER, Sender(0), "Mine");
    // The argument has the same address as S0, so it is the event type that decides, not the
    // pointer.
    m_System->OnEvent(AI_EVENT_PLAYER_REMOVED, Player(0), Variant());
    EXPECT_STREQ(m_System->GetLocalFunction(ESS_SEE_PLAYER, Sender(0)), "Mine");
}

TEST_F(EventScriptTest, InvokeRunsWhenItsDelayHasPassedNewestFirst)
{
    // A delay of 0 still waits for the next UpdateMain. Commands run from the newest back, so the
    // Note call comes before this text although it was added last.
    m_System->Invoke("log = log .. 'now;'", 0.0f);
    m_System->Invoke("log = log .. 'later;'", 2.0f);
    m_System->InvokeFunction("Tools", "Note", 0.0f, Variant::MakeString("arg"));
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "note(arg)now;");
    EXPECT_EQ(m_System->NumQueuedCommands(), 1u);

    // The time passed must be greater than the delay, not equal to it: 102 - 100 = 2 does not run,
    // 102.01 does.
    SetAITime(102.0f); // exactly 2 s: not yet
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "");
    SetAITime(102.01f);
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "later;");
    EXPECT_EQ(m_System->NumQueuedCommands(), 0u);

    // Global registrations made by invoked text stay.
    m_System->Invoke("function Level.Late(s) log = log .. 'late;' end", 0.0f);
    m_System->UpdateMain();
    m_System->RegisterEventHandler("EssSeeBody", nullptr, "Late");
    m_System->PostEvent(ESS_SEE_BODY, Variant());
    m_System->UpdateMain();
    EXPECT_EQ(Log(), "late;");
}

TEST_F(EventScriptTest, BreakInvokeRemovesTextsAndFunctionsOfThatName)
{
    m_System->Invoke("Note", 1.0f);
    m_System->InvokeFunction("Tools", "Note", 1.0f, Variant::MakeString("kept?"));
    m_System->InvokeFunction("Tools", "Keep", 1.0f, Variant());
    m_System->BreakInvoke("note"); // case-sensitive: nothing
    EXPECT_EQ(m_System->NumQueuedCommands(), 3u);
    // Compares with the whole text of an Invoke and with the function name of an InvokeFunction,
    // so both "Note" entries go. The table name does not count: "Keep" is in Tools too and stays.
    m_System->BreakInvoke("Note");
    ASSERT_EQ(m_System->NumQueuedCommands(), 1u);
    EXPECT_STREQ(m_System->GetQueuedCommand(0).text.Get(), "Keep");
}

TEST_F(EventScriptTest, TextsBeyondTheCacheAreCutOrDroppedWithAWarning)
{
    m_System->RegisterEventHandler("EssAttentionAlarm", nullptr, "Alarm");
    ::Vesk::test::LogLines log;
    const std::string longText(100, 'x');
    m_System->PostEvent(ESS_ATTENTION_ALARM, Sender(0), Variant::MakeString(longText.c_str()));
    EXPECT_TRUE(log.Contains("WARNING: Script event text <"));
    ASSERT_EQ(m_System->NumQueuedEvents(), 1u);
    // A text that is too long loses its end, 100 characters down to 63, but its event is still
    // queued.
    EXPECT_EQ(std::string(m_System->GetQueuedEvent(0).argument.GetString()), std::string(63, 'x'));
    // Starts at 1 because the long text already holds one place. This fills the cache to 64, one
    // place for each event.
    for (uint32_t i = 1; i < EventScriptSystem::STRING_CACHE_SIZE; ++i)
        m_System->PostEvent(ESS_ATTENTION_ALARM, Sender(0), Variant::MakeString("t"));
    EXPECT_EQ(m_System->NumQueuedEvents(), 64u);
    log.Clear();
    // No place is left for the text, so the whole event is dropped instead of being queued without
    // it. The log was cleared first so that "dropped" can only come from this post.
    m_System->PostEvent(ESS_ATTENTION_ALARM, Sender(0), Variant::MakeString("65th"));
    EXPECT_EQ(m_System->NumQueuedEvents(), 64u);
    EXPECT_TRUE(log.Contains("dropped"));
    // Kinds are bits of a 32-bit mask, so 31 is the last valid one. Posting or registering beyond
    // that must have no effect apart from a warning.
    m_System->PostEvent(32, Variant());
    m_System->RegisterLocal(40, Sender(0), "Mine");
    EXPECT_TRUE(log.Contains("WARNING: Script event kind <40>"));
    m_System->UpdateMain();
    // Running the events gives their places in the cache back; otherwise it would stay full.
    EXPECT_EQ(m_System->NumCachedStrings(), 0u);
}

TEST_F(EventScriptTest, SaveAndLoadReproduceTheState)
{
    m_System->RegisterEventHandler("EssSwitchLight", nullptr, nullptr);
    m_System->RegisterEventHandler("EssAttentionAlarm", nullptr, "Alarm");
    m_System->PostEvent(ESS_ATTENTION_ALARM, Variant::MakeString("heard a shot"));
    m_System->PostEvent(ESS_SWITCH_LIGHT, Variant::MakeDWORD2(StringToFourCC("LMP2"), 1));
    m_System->Invoke("log = log .. 'later;'", 2.0f);
    m_System->InvokeFunction("Tools", "Note", 5.0f, Variant::MakeFloat(2.5f));
    m_System->InvokeFunction("Tools", "Where", 60.0f, Variant::MakeVector3(Vector3(1.5f, -2.0f, 30.25f)));
    test::MemorySave save;
    ASSERT_TRUE(m_System->Save(&save));

    EventScriptSystem loaded(nullptr);
    test::MemoryLoad load(save.bytes);
    // The reset comes before Load and the sync after it, so that the sync deals with the timers
    // read by this load.
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(loaded.Load(&load));
    utility::Timer::SyncConnectedTimers(); // as the manager does once the AI state is in
    EXPECT_EQ(loaded.GetGlobalMask(), m_System->GetGlobalMask());
    EXPECT_EQ(loaded.GetLocalMask(), m_System->GetLocalMask());
    EXPECT_STREQ(loaded.GetCallbackName(ESS_ATTENTION_ALARM), "Alarm");
    EXPECT_STREQ(loaded.GetLocalFunction(ESS_SWITCH_LIGHT, nullptr), "OnTurnSwitchLight");
    EXPECT_STREQ(loaded.GetEventName(ESS_BODY_CLINIC), "EssBodyClinic");
    ASSERT_EQ(loaded.NumQueuedEvents(), 2u);
    // Two events but one text: the light event carries numbers and needs no place in the cache.
    EXPECT_EQ(loaded.NumCachedStrings(), 1u);
    ASSERT_EQ(loaded.NumQueuedCommands(), 3u);
    EXPECT_EQ(loaded.GetQueuedCommand(1).timer.GetLimit(), 5.0f);
    // The start time survives along with the limit, so a loaded command keeps the time already
    // waited instead of starting over.
    EXPECT_EQ(loaded.GetQueuedCommand(1).timer.GetStartTime(), 100.0f);
    const Variant& where = loaded.GetQueuedCommand(2).first;
    ASSERT_EQ(where.Type, Variant::VARIANT_TYPE_VECTOR3);
    EXPECT_EQ(where.GetVector3(), Vector3(1.5f, -2.0f, 30.25f));

    // The saved system never ran its queue. It is removed here so that everything in the log comes
    // from the loaded one.
    m_System.reset();
    SetAITime(103.0f);
    loaded.UpdateMain();
    // At 103 the 2 second command is due and runs before the events, which follow in the order
    // they were posted. The event without a sender still arrives as nil.
    EXPECT_EQ(Log(), "later;alarm(nil,heard a shot)switch(LMP2,true)");
    // 6 seconds passed, more than 5, so Note runs. "Where" waits for 60 seconds and stays queued;
    // Tools has no function of that name.
    SetAITime(106.0f);
    loaded.UpdateMain();
    EXPECT_EQ(Log(), "note(2.5)");
}

TEST_F(EventScriptTest, LoadRefusesDamagedCounts)
{
    test::MemorySave save;
    ASSERT_TRUE(m_System->Save(&save));
    // The callback-name count follows the 4-byte header and the global mask.
    struct Case
    {
        size_t offset;
        uint32_t value;
    };
    // 33 is the first count too large for the 32 names. The second value would be -1 if read as a
    // signed number and so slip past a signed comparison.
    for (Case c : {Case{8, 33}, Case{8, 0xFFFFFFFFu}})
    {
        // Each round damages a fresh copy, which leaves the good record intact for the next case
        // and for the prefixes below.
        std::vector<uint8_t> bytes = save.bytes;
        std::memcpy(&bytes[c.offset], &c.value, 4);
        EventScriptSystem loaded(nullptr);
        test::MemoryLoad load(bytes);
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(loaded.Load(&load)) << c.value;
        EXPECT_TRUE(log.Contains("Bad size of fix array. 32 < ")) << c.value;
    }
    // Every prefix of the record fails without reading past it.
    for (size_t cut = 0; cut < save.bytes.size(); cut += 7)
    {
        std::vector<uint8_t> bytes(save.bytes.begin(), save.bytes.begin() + long(cut));
        EventScriptSystem loaded(nullptr);
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        EXPECT_FALSE(loaded.Load(&load)) << cut;
        // Runs while loaded still exists, so timers from a load that failed half-way are dealt
        // with before they go out of scope.
        utility::Timer::SyncConnectedTimers();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
