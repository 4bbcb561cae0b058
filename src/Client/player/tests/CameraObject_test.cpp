// Camera objects through the headless input: the free camera's flying, rolling and turning and its
// freeze, the target camera's placement behind its character and out of walls, its closing by
// time, key, pad and mouse, the listener position of every kind, and the saved records.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
#include "Client/player/LookDoorControl.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Input/InputXPad.h"
#include "Input/tests/InputTestSupport.h"
#include "Platform/input/KeyCodes.h"
#include "UI/ConVar.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Vesk::kavrel
{

extern ConVar cl_dcamoff;

namespace
{

void WriteFuzzSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The memory stream, which reads the object names too.
using RecordLoad = ai::test::MemoryLoad;

// A wall: every sweep stops at the given point.
class WallTrace : public ITraceCollision
{
public:
    bool CheckSphere(float radius, const Vector3& start, const Vector3& end, Vector3* out, int32_t mask,
                     ISweepTouchCallback*, const TraceFilter*) override
    {
        lastRadius = radius;
        lastStart = start;
        lastMask = mask;
        if (out != nullptr)
            *out = hit ? stop : end;
        return true;
    }
    bool hit = false;
    Vector3 stop{0.0f, 0.0f, 0.0f};
    float lastRadius = 0.0f;
    Vector3 lastStart{0.0f, 0.0f, 0.0f};
    int32_t lastMask = 0;
};

class TraceWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    WallTrace trace;
};

class Cameras : public test::InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        m_Config = std::make_unique<Config>();
        level = std::make_unique<Level>();
        level->Initialize();
        level->m_World = &world;
        target.m_Level = level.get();
        cl_dcamoff.SetBool(false);
    }
    void TearDown() override
    {
        SetPlayerPad(nullptr);
        pad.reset();
        level->m_World = nullptr;
        level.reset();
        m_Config.reset();
        m_Root.reset();
        cl_dcamoff.SetBool(false);
        InputTest::TearDown();
    }
    // One frame of input, then the camera's input step.
    void Step(CameraObject& camera, float dt)
    {
        Frame();
        camera.ProcessInput(m_Server.get(), dt);
        m_Server->EndFrame();
    }
    CameraTargetActor& TargetCamera() { return level->m_TargetCamera; }
    // The target camera made active on the character, as the script function does.
    void StartTargetCamera(float time = 1000000.0f, float distance = 25.0f)
    {
        CameraTargetActor& camera = TargetCamera();
        camera.SetTargetActor(&target);
        camera.SetTime(time);
        camera.SetDistance(distance);
        camera.SetAngles(0.0f, 0.0f);
        level->SetActiveCamera(&camera);
        camera.Initialize();
    }
    void PlugPad()
    {
        input::script::PlugPad(0);
        pad = std::make_unique<InputXPad>(0);
        SetPlayerPad(pad.get());
    }
    void PressPadButton(uint16_t button)
    {
        input::XINPUT_GAMEPAD state{};
        state.wButtons = button;
        input::script::MovePad(0, state);
        InputXPad::PollPads(0.016f);
        input::script::MovePad(0, input::XINPUT_GAMEPAD{});
        InputXPad::PollPads(0.016f);
    }

    std::unique_ptr<RootServer> m_Root;
    std::unique_ptr<Config> m_Config;
    std::unique_ptr<Level> level;
    std::unique_ptr<InputXPad> pad;
    TraceWorld world;
    BaseCombatActor target;
};

TEST_F(Cameras, TheFreeCameraFliesRollsAndTurnsWithTheMouseAndKeys)
{
    struct Case
    {
        const char* what;
        int button;      // mouse button held, -1 none
        uint8_t key;     // key held, 0 none
        int32_t mouseX;  // counts moved
        Vector3 move;    // expected position change
        float roll, yaw; // expected angle changes
    };
    const float dt = 0.5f;
    const Case cases[] = {
        {"left button", 0, 0, 0, {0, 0, 25}, 0, 0},
        {"right button", 1, 0, 0, {0, 0, -25}, 0, 0},
        {"T", -1, uint8_t(DIK_T), 0, {0, 0, 0}, 1.0f, 0},
        {"R", -1, uint8_t(DIK_R), 0, {0, 0, 0}, -1.0f, 0},
    };
    for (const Case& c : cases)
    {
        CameraFirstPerson camera;
        camera.GetCamera()->SetFreeAxes(true);
        const Vector3 before = camera.GetCamera()->m_Position;
        const Vector3 angles = camera.GetCamera()->m_Angles;
        if (c.button >= 0)
            input::script::PressButton(uint32_t(c.button));
        if (c.key != 0)
            input::script::PressKey(c.key);
        Step(camera, dt);
        if (c.button >= 0)
            input::script::ReleaseButton(uint32_t(c.button));
        if (c.key != 0)
            input::script::ReleaseKey(c.key);
        Frame();
        m_Server->EndFrame();
        const Vector3 moved = camera.GetCamera()->m_Position - before;
        EXPECT_NEAR(moved.z, c.move.z, 1e-4f) << c.what;
        EXPECT_NEAR(camera.GetCamera()->m_Angles.z - angles.z, c.roll, 1e-5f) << c.what;
    }
    // The mouse turns it: 400 counts a radian, each axis only when it moved.
    CameraFirstPerson camera;
    input::script::MoveMouse(40, 0);
    Step(camera, 0.016f);
    EXPECT_NEAR(camera.GetCamera()->m_Angles.y, 40.0f * m_Server->m_MouseSensitivity / 400.0f, 1e-5f);
    EXPECT_EQ(camera.GetCamera()->m_Angles.x, 0.0f);
}

TEST_F(Cameras, TheFreeCameraFreezesWithItsConsoleVariableAndTypingKeepsItsRoll)
{
    CameraFirstPerson camera;
    const Vector3 at = camera.GetCamera()->m_Position;
    cl_dcamoff.SetBool(true);
    input::script::MoveMouse(200, 120);
    input::script::PressButton(0);
    Step(camera, 0.5f);
    EXPECT_EQ(camera.GetCamera()->m_Position.z, at.z);
    EXPECT_EQ(camera.GetCamera()->m_Angles.y, 0.0f);
    EXPECT_EQ(camera.GetCamera()->m_Angles.x, 0.0f);
    input::script::ReleaseButton(0);
    Step(camera, 0.016f);

    cl_dcamoff.SetBool(false);
    m_Server->m_bTextCapture = 1;
    input::script::PressKey(uint8_t(DIK_T));
    Step(camera, 0.5f);
    EXPECT_EQ(camera.GetCamera()->m_Angles.z, 0.0f);
    m_Server->m_bTextCapture = 0;
    input::script::ReleaseKey(uint8_t(DIK_T));
}

TEST_F(Cameras, EveryKindPlacesTheListenerAtAPointAndSaysWhetherItIsAtTheCamera)
{
    // The plain base gave no point (the level only asserted); now it gives its camera's.
    CameraFirstPerson free;
    free.GetCamera()->SetPosition(Vector3(1, 2, 3));
    ASSERT_NE(free.GetListenerPosition(), nullptr);
    EXPECT_EQ(free.GetListenerPosition()->y, 2.0f);
    EXPECT_TRUE(free.IsListenerAtCamera());
    EXPECT_EQ(free.GetClassId(), 0u);
    EXPECT_TRUE(TargetCamera().IsListenerAtCamera());
    EXPECT_EQ(TargetCamera().GetClassId(), 0x43544152u);
    LookDoorControl look;
    EXPECT_NE(look.GetListenerPosition(), nullptr);
    EXPECT_FALSE(look.IsListenerAtCamera());
    look.m_LookFlags = LookDoorControl::LOOK_LISTENATCAMERA;
    EXPECT_TRUE(look.IsListenerAtCamera());
    EXPECT_EQ(look.GetClassId(), 0x4C444F52u);
    // The player's control listens at its camera's pivot.
    ActorControl& control = level->m_PlayerControls.As<ActorControl>(0);
    control.m_CameraTarget = Vector3(7, 8, 9);
    ASSERT_NE(control.GetListenerPosition(), nullptr);
    EXPECT_EQ(control.GetListenerPosition()->z, 9.0f);
    EXPECT_FALSE(control.IsListenerAtCamera());
    EXPECT_EQ(control.GetClassId(), 0x41435452u);
}

TEST_F(Cameras, TheTargetCameraStandsBehindItsCharacterAndOutOfWalls)
{
    // The character at the origin facing +z, without a head bone: the focus is 18 above him.
    StartTargetCamera();
    const Camera& view = *TargetCamera().GetCamera();
    EXPECT_NEAR(view.m_Position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(view.m_Position.y, 18.0f, 1e-4f);
    EXPECT_NEAR(view.m_Position.z, -25.0f, 1e-3f); // the negative side of his z axis
    EXPECT_NEAR(view.m_TargetDistance, 25.0f, 1e-3f);
    EXPECT_EQ(world.trace.lastRadius, 1.0f);
    EXPECT_EQ(world.trace.lastMask, 0x5003);
    EXPECT_EQ(world.trace.lastStart.y, 18.0f);

    // A wall between: where the sphere stopped, unless that is within the root of 0.1.
    struct Case
    {
        float stopZ;
        float expectZ;
    };
    const float root = std::sqrt(0.1f);
    const Case cases[] = {
        {-10.0f, -10.0f},
        {-(root + 0.01f), -(root + 0.01f)},
        {-(root - 0.01f), -1.0f}, // too close: one unit towards the wanted place
        {0.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        world.trace.hit = true;
        world.trace.stop = Vector3(0.0f, 18.0f, c.stopZ);
        TargetCamera().Update(0.016f);
        EXPECT_NEAR(view.m_Position.z, c.expectZ, 1e-4f) << c.stopZ;
    }
    world.trace.hit = false;
    // A camera off its place in one coordinate only goes back to it.
    TargetCamera().Update(0.0f);
    TargetCamera().GetCamera()->m_Position.y += 1.0f;
    TargetCamera().Update(0.0f);
    EXPECT_NEAR(view.m_Position.y, 18.0f, 1e-4f);

    // Turned either way, he still has the camera on the negative side of his own z axis.
    for (const float turn : {0.6f, -0.6f, 2.5f, -2.5f})
    {
        Matrix4 rotation;
        rotation.SetRotationY(turn);
        for (int r = 0; r < 3; ++r)
            target.GetModelNode().m_LocalMatrix.SetRow(r, rotation.GetRow(r));
        TargetCamera().Update(0.0f);
        const Matrix4& m = target.GetModelNode().GetWorldMatrix();
        EXPECT_NEAR(view.m_Position.x, -25.0f * m.m[2][0], 1e-3f) << turn;
        EXPECT_NEAR(view.m_Position.z, -25.0f * m.m[2][2], 1e-3f) << turn;
    }
    Matrix4 straight;
    straight.SetRotationY(0.0f);
    for (int r = 0; r < 3; ++r)
        target.GetModelNode().m_LocalMatrix.SetRow(r, straight.GetRow(r));

    // A yaw offset and a pitch turn it about the focus.
    TargetCamera().SetAngles(3.1415927f / 2.0f, 0.5f);
    TargetCamera().Update(0.0f);
    EXPECT_NEAR(view.m_Position.y, 18.0f + 25.0f * std::sin(0.5f), 1e-3f);
    EXPECT_NEAR(view.m_Position.x, -25.0f * std::cos(0.5f), 1e-3f);
}

TEST_F(Cameras, TheTargetCameraClosesByTimeKeyPadOrTheReleaseOfTheRightButton)
{
    ActorControl& control = level->m_PlayerControls.As<ActorControl>(0);
    // Time runs only while its input is read.
    StartTargetCamera(1.0f);
    TargetCamera().Update(5.0f);
    EXPECT_EQ(TargetCamera().GetTimeLeft(), 1.0f);
    Step(TargetCamera(), 0.6f);
    EXPECT_EQ(level->GetActiveCamera(), &TargetCamera());
    Step(TargetCamera(), 0.6f);
    EXPECT_EQ(level->GetActiveCamera(), &control);

    // Escape and the switch key close it.
    for (uint8_t key : {uint8_t(DIK_ESCAPE), uint8_t(m_Config->m_KeysConfig.Player)})
    {
        StartTargetCamera();
        Tap(key);
        Step(TargetCamera(), 0.016f);
        EXPECT_EQ(level->GetActiveCamera(), &control) << int(key);
    }

    // The right button closes on its release, not on its press.
    StartTargetCamera();
    input::script::PressButton(1);
    Step(TargetCamera(), 0.016f);
    EXPECT_EQ(level->GetActiveCamera(), &TargetCamera());
    EXPECT_TRUE(TargetCamera().m_MouseArmed);
    input::script::ReleaseButton(1);
    Step(TargetCamera(), 0.016f);
    EXPECT_EQ(level->GetActiveCamera(), &control);

    // With a pad only its buttons count: Escape is ignored, B closes.
    PlugPad();
    StartTargetCamera();
    Tap(uint8_t(DIK_ESCAPE));
    Step(TargetCamera(), 0.016f);
    EXPECT_EQ(level->GetActiveCamera(), &TargetCamera());
    PressPadButton(InputXPad::BUTTON_B);
    Step(TargetCamera(), 0.016f);
    EXPECT_EQ(level->GetActiveCamera(), &control);

    // Closing while another camera is active changes nothing.
    level->SetActiveCamera(&level->m_FreeCamera);
    TargetCamera().Close();
    EXPECT_EQ(level->GetActiveCamera(), &level->m_FreeCamera);
}

TEST_F(Cameras, SavedCamerasComeBackWithTheirViewAndTarget)
{
    StartTargetCamera(42.0f, 33.0f);
    TargetCamera().SetAngles(0.25f, -0.5f);
    ai::test::MemorySave save;
    ASSERT_TRUE(TargetCamera().SaveState(&save));

    WriteFuzzSeed("target_camera", "target", save.bytes);

    // The target resolves through the load's pointer table, which starts empty as a load's does.
    ILoad::ClearPointers();
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&target), 1);
    CameraTargetActor copy;
    {
        RecordLoad load(save.bytes);
        ASSERT_TRUE(copy.LoadState(&load));
    }
    EXPECT_EQ(copy.m_TargetActor, &target);
    EXPECT_EQ(copy.m_Distance, 33.0f);
    EXPECT_EQ(copy.m_TimeLeft, 42.0f);
    EXPECT_EQ(copy.m_YawOffset, 0.25f);
    EXPECT_EQ(copy.m_Pitch, -0.5f);
    EXPECT_NEAR(copy.GetCamera()->m_Position.z, TargetCamera().GetCamera()->m_Position.z, 1e-4f);
    ILoad::ClearPointers();

    // A target that is gone is left out with a warning; the camera still loads.
    {
        test::LogLines log;
        CameraTargetActor lost;
        RecordLoad load(save.bytes);
        EXPECT_TRUE(lost.LoadState(&load));
        EXPECT_EQ(lost.m_TargetActor, nullptr);
        EXPECT_TRUE(log.Contains("WARNING: Failed to find actor <0x1> for targetcamera"));
    }
    // A wrong version and a cut record are refused.
    std::vector<uint8_t> wrong = save.bytes;
    const size_t versionAt = save.bytes.size() - 6 * 4;
    wrong[versionAt] = 0x01;
    {
        CameraTargetActor refused;
        RecordLoad load(wrong);
        EXPECT_FALSE(refused.LoadState(&load));
    }
    for (size_t cut : {size_t(3), size_t(20), save.bytes.size() - 1})
    {
        CameraTargetActor refused;
        RecordLoad load(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut)));
        EXPECT_FALSE(refused.LoadState(&load)) << cut;
    }

    // The free camera: the class identifier is the caller's to read.
    CameraFirstPerson free;
    free.GetCamera()->SetPosition(Vector3(5, 6, 7));
    free.GetCamera()->SetAngles(Vector3(0.1f, 0.2f, 0.3f));
    ai::test::MemorySave freeSave;
    ASSERT_TRUE(free.SaveState(&freeSave));
    WriteFuzzSeed("free_camera", "free", freeSave.bytes);
    CameraFirstPerson back;
    RecordLoad load(freeSave.bytes);
    uint32_t classId = 0;
    ASSERT_TRUE(load.ReadDword(classId));
    ASSERT_TRUE(back.LoadState(&load));
    EXPECT_EQ(back.GetCamera()->m_Position.y, 6.0f);
    EXPECT_EQ(back.GetCamera()->m_Angles.z, 0.3f);
    EXPECT_EQ(back.GetCamera()->m_FreeAxes, free.GetCamera()->m_FreeAxes);
}

} // namespace
} // namespace Vesk::kavrel
