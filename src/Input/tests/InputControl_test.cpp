// Bindings evaluated by the input server's frame: either or both keys, consumption, notification
// in list order, disabled controls, finding, removing, and key codes outside the code space.
#include "InputTestSupport.h"

#include "support/FatalTrap.h"

#include <utility>

using namespace Vesk;
using namespace Vesk::test;
namespace script = Vesk::input::script;

namespace
{

// The notifications a control's callback received: (command, state) in order.
struct Notes
{
    std::vector<std::pair<int, int>> seen;
    static void Callback(InputControl*, _INPUTCONTROL* b, void* user)
    {
        static_cast<Notes*>(user)->seen.emplace_back(b->command, b->state);
    }
    void Clear() { seen.clear(); }
};

using Seen = std::vector<std::pair<int, int>>;

class InputControlTest : public InputTest
{
protected:
    InputControl* Control(const char* name, Notes& notes)
    {
        InputControl* c = m_Server->NewCtrl(name, 0);
        c->SetCallback(&Notes::Callback, &notes);
        return c;
    }
};

} // namespace

TEST_F(InputControlTest, BothKeysConsumedAndNotified)
{
    Notes notes;
    InputControl* c = Control("game", notes);
    c->AddBinding(7, DIK_LCONTROL, DIK_S, INPUTCONTROL_BOTH_KEYS | INPUTCONTROL_CONSUME | INPUTCONTROL_NOTIFY,
                  nullptr);
    c->AddBinding(8, DIK_S, 0, INPUTCONTROL_NOTIFY, nullptr); // a later binding on S
    Notes laterNotes;
    InputControl* later = Control("later", laterNotes);
    later->AddBinding(9, DIK_LCONTROL, 0, INPUTCONTROL_NOTIFY, nullptr);

    script::PressKey(DIK_S);
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{8, 1}})); // S alone: the chord does not change
    notes.Clear();

    script::PressKey(DIK_LCONTROL);
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{7, 1}, {8, 0}})); // the press takes S from the binding after it
    EXPECT_TRUE(laterNotes.seen.empty());          // and Ctrl from the later control
    EXPECT_EQ(Status(DIK_S), 0);
    EXPECT_EQ(Status(DIK_LCONTROL), 0);
    notes.Clear();

    Frame();
    EXPECT_EQ(notes.seen, (Seen{{7, 0}})); // the consumed keys read released: the chord lets go
    EXPECT_EQ(c->m_Controls[0].prevState, 1);
    Frame();
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{7, 0}})); // nothing until a key is pressed again
    EXPECT_TRUE(laterNotes.seen.empty());

    script::ReleaseKey(DIK_LCONTROL);
    script::PressKey(DIK_LCONTROL);
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{7, 0}})); // S was consumed: Ctrl alone is no chord
    EXPECT_EQ(laterNotes.seen, (Seen{{9, 1}}));
}

TEST_F(InputControlTest, EitherKeyAndANotifiedSingleKey)
{
    Notes notes;
    InputControl* c = Control("game", notes);
    c->AddBinding(1, DIK_UP, DIK_W, 0, nullptr);
    c->AddBinding(2, DIK_MOUSEBUTT0 + 3, 0, INPUTCONTROL_NOTIFY, nullptr);
    script::PressKey(DIK_W);
    script::PressButton(3);
    Frame();
    EXPECT_EQ(c->m_Controls[0].state, 1);
    EXPECT_EQ(notes.seen, (Seen{{2, 1}})); // no notify flag, no callback
    script::PressKey(DIK_UP);
    script::ReleaseKey(DIK_W);
    script::ReleaseButton(3);
    Frame();
    EXPECT_EQ(c->m_Controls[0].state, 1);
    EXPECT_EQ(c->m_Controls[0].prevState, 1);
    EXPECT_EQ(notes.seen, (Seen{{2, 1}, {2, 0}}));
    EXPECT_EQ(Status(DIK_UP), 1); // not consumed
}

TEST_F(InputControlTest, AConsumingBindingHidesItsKeysFromLaterOnes)
{
    Notes notes;
    InputControl* c = Control("game", notes);
    c->AddBinding(1, DIK_SPACE, 0, INPUTCONTROL_CONSUME | INPUTCONTROL_NOTIFY, nullptr);
    c->AddBinding(2, DIK_SPACE, 0, INPUTCONTROL_NOTIFY, nullptr);
    script::PressKey(DIK_SPACE);
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{1, 1}}));
    EXPECT_EQ(c->m_Controls[1].state, 0);
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{1, 1}, {1, 0}}));
}

TEST_F(InputControlTest, ADisabledControlKeepsItsStatesFrozen)
{
    Notes notes;
    InputControl* c = Control("game", notes);
    c->AddBinding(1, DIK_A, 0, INPUTCONTROL_NOTIFY, nullptr);
    script::PressKey(DIK_A);
    Frame();
    notes.Clear();
    c->m_bEnabled = 0;
    script::ReleaseKey(DIK_A);
    Frame();
    m_Server->ResetState(); // only enabled controls are reset
    EXPECT_EQ(c->m_Controls[0].state, 1);
    EXPECT_EQ(c->m_Controls[0].prevState, 0);
    EXPECT_TRUE(notes.seen.empty());
    c->m_bEnabled = 1;
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{1, 0}})); // compared with the frozen state
}

TEST_F(InputControlTest, FindingAndRemovingBindings)
{
    Notes notes;
    InputControl* c = Control("game", notes);
    for (int i = 0; i < 10; ++i) // more than one grow step of 8
        c->AddBinding(i % 5, DIK_1 + i, 0, 0, reinterpret_cast<void*>(uintptr_t(i + 1)));
    EXPECT_EQ(c->m_Controls.Size(), 10);
    EXPECT_EQ(c->m_Controls.Capacity(), 16);
    EXPECT_EQ(c->FindBinding(3), 3);
    EXPECT_EQ(c->FindBinding(0x10003), 3); // compared as 16-bit
    EXPECT_EQ(c->FindBinding(5), -1);

    c->RemoveBinding(9);
    EXPECT_EQ(c->m_Controls.Size(), 9);
    EXPECT_EQ(c->m_Controls[8].k1, DIK_1 + 8);
    c->RemoveBinding(0);
    ASSERT_EQ(c->m_Controls.Size(), 8);
    EXPECT_EQ(c->m_Controls[0].k1, DIK_1 + 1);
    EXPECT_EQ(c->m_Controls[0].userData, reinterpret_cast<void*>(uintptr_t(2)));
    EXPECT_EQ(c->FindBinding(0), 4); // the second binding of command 0, moved down

    LogLines log;
    for (int32_t bad : {8, 100, -1})
        c->RemoveBinding(bad);
    EXPECT_EQ(c->m_Controls.Size(), 8);
    EXPECT_EQ(c->m_Controls[7].k1, DIK_1 + 8);
    EXPECT_TRUE(log.Contains("WARNING: InputControl::RemoveBinding() -> Index 8 out of range in control <game>"));
    EXPECT_TRUE(log.Contains("Index -1 out of range"));
}

TEST_F(InputControlTest, KeyCodesOutsideTheCodeSpace)
{
    Notes notes;
    InputControl* c = Control("game", notes);
    LogLines log;
    struct Case
    {
        int32_t k1, k2;
        bool added;
    };
    const Case cases[] = {
        {269, 0, true}, {0, 269, true}, {270, 0, false}, {DIK_A, 270, false}, {65535, 0, false}, {-1, 0, false},
        {DIK_A, 65536 + DIK_A, false},
    };
    int32_t expected = 0;
    for (const Case& k : cases)
    {
        c->AddBinding(1, k.k1, k.k2, INPUTCONTROL_NOTIFY, nullptr);
        expected += k.added ? 1 : 0;
        EXPECT_EQ(c->m_Controls.Size(), expected) << k.k1 << "," << k.k2;
    }
    EXPECT_TRUE(log.Contains("WARNING: InputControl::AddBinding() -> Key code out of range (270, 0) in control <game>"));

    // A code the application writes into a binding from its settings: never held, and nothing
    // outside the status buffer is read or released.
    c->m_Controls.Clear();
    c->AddBinding(2, DIK_A, 0, INPUTCONTROL_CONSUME | INPUTCONTROL_NOTIFY, nullptr);
    c->AddBinding(3, 0, 0, INPUTCONTROL_NOTIFY, nullptr);
    c->m_Controls[0].k2 = 270;
    c->m_Controls[1].k1 = 60000;
    c->m_Controls[1].k2 = 275;
    m_Server->m_arStatusBuffer[270] = 1; // spare bytes: not keys
    m_Server->m_arStatusBuffer[275] = 1;
    script::PressKey(DIK_A);
    Frame();
    EXPECT_EQ(notes.seen, (Seen{{2, 1}}));
    EXPECT_EQ(Status(DIK_A), 0);
    EXPECT_EQ(m_Server->m_arStatusBuffer[270], 1);
    EXPECT_EQ(c->m_Controls[1].state, 0);
}

TEST_F(InputControlTest, ControlsAreEvaluatedInCreationOrderAndDeletedWithTheServer)
{
    Notes first, second;
    InputControl* a = Control("first", first);
    InputControl* b = Control("second", second);
    b->AddBinding(1, DIK_TAB, 0, INPUTCONTROL_CONSUME | INPUTCONTROL_NOTIFY, nullptr);
    a->AddBinding(1, DIK_TAB, 0, INPUTCONTROL_CONSUME | INPUTCONTROL_NOTIFY, nullptr);
    script::PressKey(DIK_TAB);
    Frame();
    EXPECT_EQ(first.seen, (Seen{{1, 1}}));
    EXPECT_TRUE(second.seen.empty());
    m_Server->DeleteCtrl("first");
    script::ReleaseKey(DIK_TAB);
    script::PressKey(DIK_TAB);
    Frame();
    EXPECT_EQ(second.seen, (Seen{{1, 1}}));
    m_Server.reset(); // the server deletes its controls (a leak would fail the sanitizer build)
}
