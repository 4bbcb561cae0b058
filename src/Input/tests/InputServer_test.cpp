// The input server over the scripted keyboard and mouse: queues, the wheel, motion and the
// cursor, buttons, key names and codes, control states, reset, loss and acquisition.
#include "InputTestSupport.h"

#include "support/FatalTrap.h"

#include <cstring>

using namespace Vesk;
using namespace Vesk::test;
namespace script = Vesk::input::script;
using Vesk::input::DeviceKind;

TEST_F(InputTest, KeysAreQueuedOnTheirFirstDownOnly)
{
    script::PressKey(DIK_A);
    script::PressKey(DIK_A); // a second down without an up
    Frame();
    EXPECT_EQ(m_Server->m_nNumKeys, 1);
    EXPECT_EQ(m_Server->GetKey(0), DIK_A);
    EXPECT_EQ(Status(DIK_A), 1);
    script::PressKey(DIK_A);
    Frame();
    EXPECT_EQ(m_Server->m_nNumKeys, 1); // still held: not queued again
    script::ReleaseKey(DIK_A);
    Frame();
    EXPECT_EQ(Status(DIK_A), 0);
    script::PressKey(DIK_A);
    Frame();
    EXPECT_EQ(m_Server->m_nNumKeys, 2);
    EXPECT_FATAL(m_Server->GetKey(2), "k >= 0 && k < m_nNumKeys");
}

TEST_F(InputTest, FullQueuesDropTheOldestAndDrainOnePerFrame)
{
    // 33 keys and 33 characters in one frame: the last 32 stay, newest last.
    for (uint8_t i = 0; i < 33; ++i)
    {
        script::PressKey(uint8_t(DIK_Q + i));
        m_Server->PushChar(uint16_t('a' + i));
    }
    Frame();
    ASSERT_EQ(m_Server->m_nNumKeys, 32);
    ASSERT_EQ(m_Server->m_nNumChars, 32);
    EXPECT_EQ(m_Server->GetKey(0), DIK_Q + 1);
    EXPECT_EQ(m_Server->GetKey(31), DIK_Q + 32);
    EXPECT_EQ(m_Server->m_CharQueue[0], 'b');
    EXPECT_EQ(m_Server->m_CharQueue[31], 'a' + 32);
    for (int frame = 1; frame <= 33; ++frame)
    {
        m_Server->EndFrame();
        EXPECT_EQ(m_Server->m_nNumKeys, std::max(32 - frame, 0));
        EXPECT_EQ(m_Server->m_nNumChars, std::max(32 - frame, 0));
    }
}

TEST_F(InputTest, WheelStepsAreTruncatedPerEvent)
{
    struct Case
    {
        std::vector<int32_t> deltas;
        int32_t steps;
    };
    const Case cases[] = {
        {{-240}, -2}, {{60, 60}, 0}, {{120}, 1}, {{119}, 0}, {{-119}, 0}, {{360, -120}, 2}, {{-130, -130}, -2},
    };
    for (const Case& c : cases)
    {
        for (int32_t d : c.deltas)
            script::TurnWheel(d);
        Frame();
        EXPECT_EQ(m_Server->m_MouseWheel, c.steps) << c.deltas.size() << " deltas from " << c.deltas[0];
    }
    Frame();
    EXPECT_EQ(m_Server->m_MouseWheel, 0); // the frame's value only
}

TEST_F(InputTest, MotionIsScaledAndTheCursorFollowsOnlyAMovingMouse)
{
    m_Server->m_CursorRect = {10, 20, 300, 200};
    m_Server->m_MouseSensitivity = 2.5f;
    m_Server->SetCursorPosition(50, 60, false);
    EXPECT_EQ(m_Server->m_CursorX, 50);

    // The system cursor moves without the mouse: the server's cursor stays.
    window::SetCursorPos(kWindowX + 400, kWindowY + 5);
    Frame();
    EXPECT_EQ(m_Server->m_CursorX, 50);
    EXPECT_EQ(m_Server->m_CursorY, 60);

    // With motion it takes the system cursor in client coordinates, clamped to the rectangle.
    script::MoveMouse(4, -2);
    Frame();
    EXPECT_FLOAT_EQ(m_Server->m_MouseX, 10.0f);
    EXPECT_FLOAT_EQ(m_Server->m_MouseY, -5.0f);
    EXPECT_EQ(m_Server->m_CursorX, 300);
    EXPECT_EQ(m_Server->m_CursorY, 20);
    window::SetCursorPos(kWindowX + 150, kWindowY + 120);
    script::MoveMouse(0, 1);
    Frame();
    EXPECT_EQ(m_Server->m_CursorX, 150);
    EXPECT_EQ(m_Server->m_CursorY, 121);
    Frame();
    EXPECT_EQ(m_Server->m_MouseY, 0.0f);

    // Setting the cursor clamps it; with the flag the system cursor goes there too.
    m_Server->SetCursorPosition(-5, 500, true);
    EXPECT_EQ(m_Server->m_CursorX, 10);
    EXPECT_EQ(m_Server->m_CursorY, 200);
    window::POINT p;
    ASSERT_TRUE(window::GetCursorPos(&p));
    EXPECT_EQ(p.x, kWindowX + 10);
    EXPECT_EQ(p.y, kWindowY + 200);
}

TEST_F(InputTest, MouseButtonsAndTheirChanges)
{
    struct Step
    {
        int button; // pressed (+) or released (-), 1-based; 0 = nothing
        uint8_t down0, down1, changed0, changed1;
    };
    const Step steps[] = {
        {+1, 1, 0, 1, 0}, {0, 1, 0, 0, 0}, {+2, 1, 1, 0, 1}, {-1, 0, 1, 1, 0}, {-2, 0, 0, 0, 1}, {+4, 0, 0, 0, 0},
    };
    for (const Step& s : steps)
    {
        if (s.button > 0)
            script::PressButton(uint32_t(s.button - 1));
        else if (s.button < 0)
            script::ReleaseButton(uint32_t(-s.button - 1));
        Frame();
        SCOPED_TRACE(s.button);
        EXPECT_EQ(m_Server->m_bMouseButton0, s.down0);
        EXPECT_EQ(m_Server->m_bMouseButton1, s.down1);
        EXPECT_EQ(m_Server->m_bMouseButton0Changed, s.changed0);
        EXPECT_EQ(m_Server->m_bMouseButton1Changed, s.changed1);
        EXPECT_EQ(Status(DIK_MOUSEBUTT0), s.down0);
    }
    EXPECT_EQ(Status(DIK_MOUSEBUTT0 + 3), 1);
    m_Server->ClearStatus();
    EXPECT_EQ(Status(DIK_MOUSEBUTT0 + 3), 0);
}

TEST_F(InputTest, KeyNames)
{
    m_Server->SetMouseButtonName(0, "Left button");
    struct Case
    {
        int32_t code;
        const char* name; // null: no name
    };
    const Case cases[] = {
        {257, "Left button"}, {258, "Mouse button 2"}, {260, "Mouse button 4"}, {270, "Mouse button 14"},
        {2, "1"},             {10, "9"},               {11, "0"},              {DIK_A, "A"},
        {DIK_UP, "Up"},       {DIK_NUMPADENTER, "Num Enter"}, {DIK_NUMPAD5, "Num 5"}, {DIK_ESCAPE, "Esc"},
        {84, nullptr},        {256, nullptr},          {-1, nullptr},
    };
    LogLines log;
    for (const Case& c : cases)
    {
        char name[64] = "unchanged";
        EXPECT_EQ(m_Server->GetKeyName(c.code, name, sizeof(name)), c.name != nullptr) << c.code;
        EXPECT_STREQ(name, c.name ? c.name : "unchanged") << c.code;
    }
    EXPECT_TRUE(log.Contains("WARNING: Failed m_opDeviceKeyboard->GetObjectInfo() -> 0x80070002"));

    char small[4];
    EXPECT_TRUE(m_Server->GetKeyName(DIK_RSHIFT, small, sizeof(small)));
    EXPECT_STREQ(small, "Rig");
    EXPECT_TRUE(m_Server->GetKeyName(270, small, sizeof(small)));
    EXPECT_STREQ(small, "Mou");

    // The system name is asked for twice before giving up.
    char name[64];
    script::FailKeyNameText(1, 5);
    EXPECT_TRUE(m_Server->GetKeyName(DIK_SPACE, name, sizeof(name)));
    EXPECT_STREQ(name, "Space");
    script::FailKeyNameText(2, 5);
    EXPECT_FALSE(m_Server->GetKeyName(DIK_SPACE, name, sizeof(name)));
    EXPECT_TRUE(log.Contains("WARNING: Failed GetKeyNameText() -> 0x5"));

    // Without a keyboard there are no names at all.
    m_Server.reset();
    InputServer bare;
    EXPECT_FALSE(bare.GetKeyName(258, name, sizeof(name)));
}

TEST_F(InputTest, InitialisationOnceAndItsFailures)
{
    EXPECT_FALSE(m_Server->Initialize(nullptr, m_Window, false, true)); // already initialised
    EXPECT_EQ(m_Server->m_CursorRect.right, 1280);
    EXPECT_EQ(m_Server->m_CursorRect.bottom, 720);
    EXPECT_TRUE(m_Server->m_bKeyboardAcquired && m_Server->m_bMouseAcquired);
    EXPECT_EQ(g_sgInputServer, m_Server.get());
    EXPECT_FATAL(InputServer(), "g_sgInputServer==NULL");
    EXPECT_EQ(g_sgInputServer, m_Server.get());

    m_Server.reset();
    EXPECT_EQ(g_sgInputServer, nullptr);
    InputServer noWindow;
    EXPECT_FALSE(noWindow.Initialize(nullptr, nullptr, false, true));
    noWindow.Update(0.0f); // nothing to read and nothing to evaluate
}

TEST_F(InputTest, InitialisedInTheBackgroundItAcquiresLater)
{
    m_Server.reset();
    input::SetForeground(false);
    auto server = std::make_unique<InputServer>();
    ASSERT_TRUE(server->Initialize(nullptr, m_Window, false, true));
    EXPECT_FALSE(server->m_bKeyboardAcquired || server->m_bMouseAcquired);
    input::SetForeground(true);
    script::PressKey(DIK_E); // not acquired yet: lost
    server->Update(0.0f);
    EXPECT_TRUE(server->m_bKeyboardAcquired && server->m_bMouseAcquired);
    EXPECT_EQ(server->m_arStatusBuffer[DIK_E], 0);
    script::PressKey(DIK_E);
    server->Update(0.0f);
    EXPECT_EQ(server->m_arStatusBuffer[DIK_E], 1);
}

TEST_F(InputTest, KeyCodesByName)
{
    struct Case
    {
        const char* name;
        uint16_t code;
    };
    const Case cases[] = {
        {"num 5", 76}, {"NUM 5", 76}, {"-", 12},          {"\\", 43},      {"Caps Lock", 58}, {"space", 57},
        {"Esc", 1},    {"0", 11},     {"Num Enter", 156}, {"page down", 209}, {"Right Alt", 184}, {"+", 78},
        {"Num -", 0},  {"Nothing", 0}, {"", 0},           {"Num 5 ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Server->GetKeyCode(c.name), c.code) << c.name;
    EXPECT_FATAL(m_Server->GetKeyCode(nullptr), "(k)");
}

TEST_F(InputTest, ControlStatesByGroup)
{
    // Groups 0, 5, 0xFFFFFFFF; each case starts with all enabled and disables some.
    struct Case
    {
        uint32_t level, mode;
        bool disabled[3];
    };
    const Case cases[] = {
        {0, 2, {false, false, false}}, // below 0: none
        {0, 1, {true, false, false}},  // up to and including 0
        {0, 3, {true, false, false}},
        {5, 2, {true, false, false}},
        {5, 1, {true, true, false}},
        {0xFFFFFFFF, 2, {true, true, false}},
        {0xFFFFFFFF, 1, {true, true, true}},
        {0, 0, {true, true, true}},    // mode 0: every control
        {5, 4, {false, false, false}}, // neither low bit: none
        {5, 6, {true, false, false}},
    };
    InputControl* c[3] = {m_Server->NewCtrl("zero", 0), m_Server->NewCtrl("five", 5),
                          m_Server->NewCtrl("default", 0xFFFFFFFF)};
    for (const Case& k : cases)
    {
        m_Server->SetCtrlState(0, 0, true);
        m_Server->SetCtrlState(k.level, k.mode, false);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c[i]->m_bEnabled, k.disabled[i] ? 0 : 1) << k.level << " mode " << k.mode << " control " << i;
    }
}

TEST_F(InputTest, PushDisablePopRestoresTheFlags)
{
    InputControl* a = m_Server->NewCtrl("a", 0);
    InputControl* b = m_Server->NewCtrl("b", 0);
    InputControl* app = m_Server->NewCtrl("default", 0xFFFFFFFF);
    b->m_bEnabled = 0;
    m_Server->PushCtrlState(); // as the console opens
    m_Server->SetCtrlState(0, 1, false);
    EXPECT_EQ(a->m_bEnabled, 0);
    EXPECT_EQ(app->m_bEnabled, 1);
    m_Server->PushCtrlState();
    m_Server->SetCtrlState(0, 0, false);
    m_Server->PopCtrlState();
    EXPECT_EQ(app->m_bEnabled, 1);
    EXPECT_EQ(a->m_bEnabled, 0);
    m_Server->PopCtrlState(); // as it closes
    EXPECT_EQ(a->m_bEnabled, 1);
    EXPECT_EQ(b->m_bEnabled, 0);
    EXPECT_EQ(app->m_bEnabled, 1);
    EXPECT_EQ(m_Server->m_topOfStack, 0);

    EXPECT_FATAL(m_Server->PopCtrlState(), "m_topOfStack > 0");
    EXPECT_EQ(m_Server->m_topOfStack, 0);
    for (int i = 0; i < InputServer::kStackSize; ++i)
        m_Server->PushCtrlState();
    EXPECT_FATAL(m_Server->PushCtrlState(), "InputServer::PushCtrlState() -> Stack overflow.");
    EXPECT_EQ(m_Server->m_topOfStack, InputServer::kStackSize);
}

TEST_F(InputTest, PushingThirtyTwoControlsIsReported)
{
    for (int i = 0; i < 31; ++i)
        m_Server->NewCtrl("c", 0);
    m_Server->PushCtrlState();
    m_Server->NewCtrl("c", 0);
    EXPECT_FATAL(m_Server->PushCtrlState(), "i < 32");
}

TEST_F(InputTest, ControlsByName)
{
    InputControl* first = m_Server->NewCtrl("Bind_Control", 0);
    InputControl* second = m_Server->NewCtrl("bind_control", 0);
    InputControl* longName = m_Server->NewCtrl("a_control_name_longer_than_thirty_one", 0);
    EXPECT_EQ(first->m_bEnabled, 1);
    EXPECT_EQ(m_Server->FindCtrl("BIND_CONTROL"), first);
    EXPECT_STREQ(longName->m_Name, "a_control_name_longer_than_thir");
    EXPECT_EQ(m_Server->FindCtrl("a_control_name_longer_than_thir"), longName);
    m_Server->DeleteCtrl("bind_CONTROL");
    EXPECT_EQ(m_Server->FindCtrl("bind_control"), second);
    m_Server->DeleteCtrl("nothing");
    EXPECT_EQ(m_Server->FindCtrl("nothing"), nullptr);
    EXPECT_EQ(m_Server->FindCtrl(longName->m_Name), longName);
}

TEST_F(InputTest, NoEdgeAfterResetState)
{
    InputControl* c = m_Server->NewCtrl("game", 0);
    int notified = 0;
    c->SetCallback([](InputControl*, _INPUTCONTROL*, void* n) { ++*static_cast<int*>(n); }, &notified);
    c->AddBinding(1, DIK_W, 0, INPUTCONTROL_NOTIFY, nullptr);
    c->AddBinding(2, DIK_MOUSEBUTT0, 0, INPUTCONTROL_NOTIFY, nullptr);
    script::PressKey(DIK_W);
    script::PressButton(0);
    Frame();
    EXPECT_EQ(notified, 2);
    m_Server->PushChar('w');

    m_Server->ResetState();
    EXPECT_EQ(Status(DIK_W), 0);
    EXPECT_EQ(m_Server->m_nNumKeys, 0);
    EXPECT_EQ(m_Server->m_nNumChars, 0);
    EXPECT_EQ(m_Server->m_bMouseButton0, 0);
    for (const _INPUTCONTROL& b : c->m_Controls)
    {
        EXPECT_EQ(b.state, 0);
        EXPECT_EQ(b.prevState, 0);
    }
    EXPECT_EQ(notified, 2);
    Frame();
    Frame();
    EXPECT_EQ(notified, 2); // the keys are still held, but no new event came
    EXPECT_EQ(m_Server->m_bMouseButton0Changed, 0);
    script::ReleaseKey(DIK_W);
    script::PressKey(DIK_W);
    Frame();
    EXPECT_EQ(notified, 3);
}

TEST_F(InputTest, ALostDeviceIsAcquiredAgainAndReadOnceMore)
{
    Tap(DIK_R);
    script::LoseDevice(DeviceKind::Keyboard);
    script::LoseDevice(DeviceKind::Mouse);
    EXPECT_EQ(m_Server->GetKeyboardData(), 1);
    EXPECT_EQ(m_Server->GetMouseData(), 1);
    EXPECT_EQ(m_Server->m_nNumKeys, 0); // the events went with the device
    EXPECT_TRUE(m_Server->m_bKeyboardAcquired && m_Server->m_bMouseAcquired);
    Tap(DIK_R);
    script::TurnWheel(120);
    EXPECT_EQ(m_Server->GetMouseData(), 1);
    EXPECT_EQ(m_Server->m_MouseWheel, 1);
    script::TurnWheel(120);
    Frame();
    EXPECT_EQ(m_Server->m_nNumKeys, 1);
    EXPECT_EQ(m_Server->m_MouseWheel, 1);

    // A loss whose new acquire fails leaves the device unacquired until a later read.
    script::LoseDevice(DeviceKind::Keyboard);
    script::FailAcquire(DeviceKind::Keyboard, 1);
    EXPECT_EQ(m_Server->GetKeyboardData(), 0);
    EXPECT_EQ(m_Server->m_bKeyboardAcquired, 0);
    EXPECT_EQ(m_Server->m_nKeyboardFailures, 0);
    EXPECT_EQ(m_Server->GetKeyboardData(), 1);
    EXPECT_EQ(m_Server->m_bKeyboardAcquired, 1);

    // Any other read failure skips the frame's events; they come with the next read.
    script::PressKey(DIK_T);
    script::FailNextRead(DeviceKind::Keyboard, input::DIERR_GENERIC);
    EXPECT_EQ(m_Server->GetKeyboardData(), 1);
    EXPECT_EQ(Status(DIK_T), 0);
    EXPECT_EQ(m_Server->GetKeyboardData(), 1);
    EXPECT_EQ(Status(DIK_T), 1);
}

// An acquire that keeps failing (the window in the background) costs one attempt per read, so
// the frame goes on; every 256th failure asks whether to continue.
TEST_F(InputTest, FailingAcquiresAreTriedOncePerReadAndAskedAboutEvery256th)
{
    struct Device
    {
        DeviceKind kind;
        int32_t InputServer::*failures;
        int32_t InputServer::*acquired;
        int32_t (InputServer::*read)();
        const char* question;
        const char* error;
    };
    const Device devices[] = {
        {DeviceKind::Mouse, &InputServer::m_nMouseFailures, &InputServer::m_bMouseAcquired,
         &InputServer::GetMouseData, "Can't acquire mouse. Continue?",
         "InputServer::GetMouseData() -> Can't acquire device"},
        {DeviceKind::Keyboard, &InputServer::m_nKeyboardFailures, &InputServer::m_bKeyboardAcquired,
         &InputServer::GetKeyboardData, "Can't acquire keyboard. Continue?",
         "InputServer::GetKeyboardData() -> Can't acquire device"},
    };
    InputServer& server = *m_Server;
    for (const Device& d : devices)
    {
        SCOPED_TRACE(d.question);
        s_Boxes.clear();
        s_Answer = os::IDYES;
        script::LoseDevice(d.kind);
        server.*d.acquired = 0;
        script::FailAcquire(d.kind, 1000);
        for (int i = 1; i <= 255; ++i)
            ASSERT_EQ((server.*d.read)(), 0);
        EXPECT_EQ(server.*d.failures, 255);
        EXPECT_TRUE(s_Boxes.empty());
        EXPECT_EQ((server.*d.read)(), 0); // the 256th
        ASSERT_EQ(s_Boxes.size(), 1u);
        EXPECT_EQ(s_Boxes[0].text, d.question);
        EXPECT_EQ(s_Boxes[0].caption, "Warning:");
        EXPECT_EQ(s_Boxes[0].style, os::MB_YESNO | os::MB_ICONERROR | os::MB_TASKMODAL);
        EXPECT_EQ(server.*d.failures, 0);

        // No ends the program with the device's error.
        server.*d.failures = 255;
        s_Answer = os::IDNO;
        EXPECT_FATAL((server.*d.read)(), d.error);
        EXPECT_EQ(server.*d.failures, 0);

        // Once the device can be acquired it is read; the count is not reset by reads.
        server.*d.failures = 7;
        script::FailAcquire(d.kind, 0);
        EXPECT_EQ((server.*d.read)(), 1);
        EXPECT_EQ(server.*d.acquired, 1);
        EXPECT_EQ(server.*d.failures, 7);
    }
}

TEST_F(InputTest, TheSystemCursorIsShownOrHiddenForGood)
{
    m_Server->ShowMouseCursor(false);
    EXPECT_EQ(window::ShowCursor(true), 0); // the count was -1
    window::ShowCursor(false);
    m_Server->ShowMouseCursor(true);
    EXPECT_EQ(window::ShowCursor(false), -1); // it was 0
    m_Server->ShowMouseCursor(true);
}

// A key or button pressed and released between two reads (a tap shorter than a frame) reads held
// for one read and released on the next, and one let go and pressed again reads released for one
// read and held on the next, with each edge of its binding once; held and released keys keep
// their rules. The same steps for a key and a mouse button, through the scripted
// source's device buffers.
TEST_F(InputTest, ATapShorterThanAFrameIsSeenForOneRead)
{
    struct Device
    {
        const char* name;
        uint16_t code;
        void (*press)(uint16_t);
        void (*release)(uint16_t);
    };
    const Device devices[] = {
        {"key C", DIK_C, [](uint16_t c) { script::PressKey(uint8_t(c)); },
         [](uint16_t c) { script::ReleaseKey(uint8_t(c)); }},
        {"mouse button 0", DIK_MOUSEBUTT0, [](uint16_t c) { script::PressButton(c - DIK_MOUSEBUTT0); },
         [](uint16_t c) { script::ReleaseButton(c - DIK_MOUSEBUTT0); }},
    };
    struct Step
    {
        const char* events; // before the read: d = down, u = up
        uint8_t held;       // the status and the binding's state after the read
        int edge;           // +1 pressed this read, -1 released this read, 0 none
        int queued;         // keys queued by the read (keyboard only)
    };
    const Step steps[] = {
        {"du", 1, +1, 1},  // a tap: held for this read
        {"", 0, -1, 0},    // and released on the next
        {"", 0, 0, 0},     // nothing repeats
        {"d", 1, +1, 1},   // a press
        {"", 1, 0, 0},     // held
        {"u", 0, -1, 0},   // a release is up on the read after it
        {"dud", 1, +1, 2}, // pressed twice, the last one held
        {"", 1, 0, 0},
        {"u", 0, -1, 0},
        {"dudu", 1, +1, 2}, // two taps in one frame: one press
        {"", 0, -1, 0},
        {"du", 1, +1, 1},   // a tap right after a tap's release
        {"d", 0, -1, 1},    // down again after the tap's latched release: released for this read
        {"", 1, +1, 0},     // and pressed on the next
        {"u", 0, -1, 0},
        {"d", 1, +1, 1},
        {"ud", 0, -1, 1},   // a held key let go and pressed again within one frame: both edges
        {"", 1, +1, 0},
        {"udu", 0, -1, 1},  // let go, tapped and let go: released, held for one read, released
        {"", 1, +1, 0},
        {"", 0, -1, 0},
    };
    for (const Device& d : devices)
    {
        SCOPED_TRACE(d.name);
        InputControl* c = m_Server->NewCtrl("game", 0);
        int notified = 0;
        c->SetCallback([](InputControl*, _INPUTCONTROL*, void* n) { ++*static_cast<int*>(n); }, &notified);
        c->AddBinding(1, d.code, 0, INPUTCONTROL_NOTIFY, nullptr);
        int edges = 0;
        for (const Step& s : steps)
        {
            SCOPED_TRACE(::testing::Message() << "step " << (&s - steps) << " \"" << s.events << "\"");
            for (const char* e = s.events; *e; ++e)
                (*e == 'd' ? d.press : d.release)(d.code);
            const int32_t keysBefore = m_Server->m_nNumKeys;
            Frame();
            const _INPUTCONTROL& b = c->m_Controls[0];
            EXPECT_EQ(Status(d.code), s.held);
            EXPECT_EQ(b.state, s.held);
            EXPECT_EQ(int(b.state) - int(b.prevState), s.edge);
            edges += s.edge != 0;
            EXPECT_EQ(notified, edges);
            if (d.code == DIK_MOUSEBUTT0)
            {
                EXPECT_EQ(m_Server->m_bMouseButton0, s.held);
                EXPECT_EQ(m_Server->m_bMouseButton0Changed, s.edge != 0);
            }
            else
                EXPECT_EQ(m_Server->m_nNumKeys - keysBefore, s.queued);
        }
        m_Server->DeleteCtrl("game");
    }
}

// A consuming binding takes a tap once: pressed, then released, then nothing.
TEST_F(InputTest, AConsumedTapIsPressedAndReleasedOnce)
{
    InputControl* c = m_Server->NewCtrl("game", 0);
    int notified = 0;
    c->SetCallback([](InputControl*, _INPUTCONTROL*, void* n) { ++*static_cast<int*>(n); }, &notified);
    c->AddBinding(1, DIK_SPACE, 0, INPUTCONTROL_NOTIFY | INPUTCONTROL_CONSUME, nullptr);
    Tap(DIK_SPACE);
    const uint8_t states[] = {1, 0, 0, 0};
    for (uint8_t state : states)
    {
        Frame();
        EXPECT_EQ(c->m_Controls[0].state, state);
        EXPECT_EQ(Status(DIK_SPACE), 0);
    }
    EXPECT_EQ(notified, 2);
}
