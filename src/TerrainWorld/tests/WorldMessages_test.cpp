// The messages the world sends the level's listener: 'LHSW' when a lamp changes a light's state,
// 'WOAS' when an object's animation is switched off.
#include <gtest/gtest.h>

#include <vector>

#include "Core/RootServer.h"
#include "TerrainWorld/TWorldAnimationController.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"

namespace Vesk::test
{
namespace
{

// One call to the listener, kept whole so that a test can check the message, its sender and its
// value after the fact.
struct Heard
{
    uint32_t message;
    void* sender;
    uint32_t value;
};

// Records in order and never clears, so the tests compare running totals: a step that must stay
// silent leaves the size as it was.
class RecordingListener : public IMessageListener
{
public:
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        m_Heard.push_back({message, sender, value});
    }
    std::vector<Heard> m_Heard;
};

class WorldMessagesTest : public BrushWorldTest
{
protected:
    // The listener is set only after the first update, so nothing sent while loading or updating
    // can count towards a test's totals.
    void Load()
    {
        ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {50, 2, 30})})));
        m_World->Update(0.0f, 0.0f, 0);
        m_World->SetMessageListener(&m_Listener);
    }
    void TearDown() override
    {
        // The world stays null when the server did not start. Otherwise it lets go of the listener
        // before the base class takes it down.
        if (m_World != nullptr)
            m_World->SetMessageListener(nullptr);
        BrushWorldTest::TearDown();
    }
    WorldObject Obj() { return m_World->GetObjectHandle(BySaveId(1)); }
    RecordingListener m_Listener;
};

// The lamp is a switch built on the stack and hung on the crate. A message is due only when the
// light itself changes, not each time the lamp does.
TEST_F(WorldMessagesTest, ALampThatChangesALightTellsTheLevel)
{
    Load();
    TWorldLight light;
    light.m_Flags = TWorldLight::F_ENABLED;
    light.m_SwitchCount = 2; // two lamps keep it on
    ProjectorLight projector;
    TWorldLightSwitch sw;
    sw.Lights[0] = &light;
    BySaveId(1)->m_LightSwitch = &sw;
    const WorldObject o = Obj();

    struct Case
    {
        int32_t state;
        size_t heard; // messages heard so far
        const char* why;
    };
    const Case cases[] = {
        {1, 0, "already on: no switch"},
        {0, 0, "the other lamp keeps the light on"},
        {1, 0, "on again: the light was on all along"},
    };
    for (const Case& c : cases)
    {
        // Option 2 switches the object's lamp: 1 is on, 0 is off.
        m_World->SetObjectOption(o, 2, c.state);
        EXPECT_EQ(m_Listener.m_Heard.size(), c.heard) << c.why;
    }
    // With a count of 1 this lamp is the last one holding the light, so switching it off puts the
    // light out and sends value 0.
    light.m_SwitchCount = 1;
    m_World->SetObjectOption(o, 2, 0);
    ASSERT_EQ(m_Listener.m_Heard.size(), 1u) << "the light went out";
    EXPECT_EQ(m_Listener.m_Heard[0].message, TWorldTag("LHSW"));
    EXPECT_EQ(m_Listener.m_Heard[0].value, 0u);
    EXPECT_EQ(reinterpret_cast<WorldObject>(m_Listener.m_Heard[0].sender), o);

    // A projector switched by the lamp counts as a light.
    sw.Lights[0] = &projector;
    // The mark says that entry 0 holds a projector rather than a world light, so it has to change
    // together with the pointer.
    sw.ProjectorMarks[0] = 1;
    projector.m_Flags = ProjectorLight::F_OFF;
    // The lamp was left off above and the projector starts off, so this is a real change and sends
    // value 1.
    m_World->SetObjectOption(o, 2, 1);
    ASSERT_EQ(m_Listener.m_Heard.size(), 2u);
    EXPECT_EQ(m_Listener.m_Heard[1].value, 1u);

    // Without a listener nothing is sent, and nothing breaks.
    m_World->SetMessageListener(nullptr);
    m_World->SetObjectOption(o, 2, 0);
    EXPECT_EQ(m_Listener.m_Heard.size(), 2u);
    // The switch is a local of this test while the crate lives until teardown, so the pointer must
    // not outlast it.
    BySaveId(1)->m_LightSwitch = nullptr;
}

TEST_F(WorldMessagesTest, SwitchingAnAnimationOffTellsItsListener)
{
    Load();
    const WorldObject o = Obj();
    ASSERT_TRUE(m_World->EnableObjectAnim(o, true, 0, 10, 1, false, -1, false, nullptr));
    auto* ctrl = static_cast<TWorldAnimationController*>(BySaveId(1)->m_AnimationController);
    ASSERT_NE(ctrl, nullptr);
    // The controller holds a listener pointer of its own, taken from the world when the animation
    // is attached.
    EXPECT_EQ(ctrl->m_MessageListener, &m_Listener);

    // Paused (a negative start): the controller stays and nobody is told.
    ASSERT_TRUE(m_World->EnableObjectAnim(o, false, -1, 0, 0, false, -1, false, nullptr));
    EXPECT_TRUE(m_Listener.m_Heard.empty());
    // A start of 0 instead of -1 removes the animation, which sends the one message.
    ASSERT_TRUE(m_World->EnableObjectAnim(o, false, 0, 0, 0, false, -1, false, nullptr));
    ASSERT_EQ(m_Listener.m_Heard.size(), 1u);
    EXPECT_EQ(m_Listener.m_Heard[0].message, TWorldTag("WOAS"));
    EXPECT_EQ(reinterpret_cast<WorldObject>(m_Listener.m_Heard[0].sender), o);
    ASSERT_TRUE(m_World->EnableObjectAnim(o, false, 0, 0, 0, false, -1, false, nullptr));
    EXPECT_EQ(m_Listener.m_Heard.size(), 1u) << "no animation left to switch off";

    // A controller attached while the level had no listener tells nobody.
    m_World->SetMessageListener(nullptr);
    ASSERT_TRUE(m_World->EnableObjectAnim(o, true, 0, 10, 1, false, -1, false, nullptr));
    m_World->SetMessageListener(&m_Listener);
    // Setting the world's listener again does not reach a controller that is already attached, so
    // the total stays at 1.
    ASSERT_TRUE(m_World->EnableObjectAnim(o, false, 0, 0, 0, false, -1, false, nullptr));
    EXPECT_EQ(m_Listener.m_Heard.size(), 1u);
}

} // namespace
} // namespace Vesk::test
