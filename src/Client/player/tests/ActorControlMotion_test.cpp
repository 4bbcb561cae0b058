/*
 * Exercises the character's motion rules: choice of turn and stop animations, camera view, height
 * and placement, and reading of keys and stick. Most tests call a function with plain values and
 * compare the result, so a table row is one situation and its expected answer. Camera placement
 * runs against WallWorld, a small collision world that also counts its traces. The binding tests
 * need more setup: a window, then an InputServer on it, then a control whose callback records
 * events while scripted key presses are played frame by frame.
 */
#include "Client/player/ActorControlMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Client/app/GameConfig.h"
#include "Core/Types.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "Platform/window/Window.h"
#include "World/ITraceCollision.h"
#include "mesh/StateMachineWriters.h"

namespace Vesk::kavrel::motion
{
namespace
{

namespace script = input::script;

// The functions under test take their angles in radians, while the tables here are written in
// degrees.
float Deg(float d) { return d * kRadians; }

// ---- locomotion names ----

TEST(LocomotionNames, TableAndFemaleVariants)
{
    struct Case
    {
        int32_t index;
        bool female;
        const char* name;
    };
    const Case cases[] = {
        {1, false, "Stand_Walk_L_Turn180"},
        {3, true, "Stand_Walk_L_Turn90_Female"},
        {4, true, "Stand_Walk_R_Turn90_Female"},
        {8, true, "Stand_Bat_Walk_R_Turn90"}, // the bat turns have no female variant
        {9, true, "Stand_Run_L_Stop_Female"},
        {10, true, "Stand_Run_R_Stop_Female"},
        {11, true, "Stand_Bat_Run_L_Stop"},
        {13, false, "Stand_Idle_L_Turn180_Run"},
        {28, false, "Crouch_Knife_Run_R_Turn180"},
        {29, true, "Fall_Idle"},
        {43, false, "Hang_Idle"},
    };
    for (const Case& c : cases)
    {
        // The buffer starts uninitialised, so the build is checked with ASSERT: after a refusal
        // EXPECT_STREQ could read garbage.
        char name[kAnimNameSize];
        ASSERT_TRUE(BuildLocomotionAnimName(c.index, c.female, name, sizeof(name))) << c.index;
        EXPECT_STREQ(c.name, name) << c.index;
    }
    char name[kAnimNameSize];
    // The table runs from 1 to 43. Index 0 stays free, which lets StopAnimIndex return 0 for no
    // animation.
    EXPECT_FALSE(BuildLocomotionAnimName(0, false, name, sizeof(name)));
    EXPECT_FALSE(BuildLocomotionAnimName(44, false, name, sizeof(name)));
    // Index 3 with the female suffix is Stand_Walk_L_Turn90_Female, 26 characters, so it needs 27
    // bytes with the terminator and 10 are too few.
    EXPECT_FALSE(BuildLocomotionAnimName(3, true, name, 10)) << "a name that does not fit is refused";
    // The next test builds a std::string from these pointers, which is undefined for null, so a
    // gap in the table has to show up here.
    for (int32_t i = 1; i <= kNumLocomotionAnims; ++i)
        EXPECT_NE(nullptr, LocomotionAnimName(i)) << i;
}

TEST(LocomotionNames, TheDemoFigureCarriesTableNames)
{
    // A misspelt name in the figure's data would silently skip its turn or stop.
    const writers::StateMachineDesc figure = writers::DemoFigureMachineDesc();
    // Counts matches over all the figure's animations. A name missing from the figure lowers the
    // total and one listed twice raises it, so the total should equal the length of the name list.
    int found = 0;
    for (const char* name : writers::kFigLocomotionNames)
    {
        bool inTable = false;
        for (int32_t i = 1; i <= kNumLocomotionAnims; ++i)
            inTable = inTable || std::string(LocomotionAnimName(i)) == name;
        EXPECT_TRUE(inTable) << name;
        for (const auto& a : figure.animator.animations)
            found += a.name == name ? 1 : 0;
    }
    EXPECT_EQ(int(std::size(writers::kFigLocomotionNames)), found);
    // Ties the start index to the list: the first locomotion name has to sit at
    // kFigLocomotionFirst, so inserting animations before it means moving that constant as well.
    EXPECT_EQ(std::string(writers::kFigLocomotionNames[0]),
              figure.animator.animations[writers::kFigLocomotionFirst].name);
}

// ---- turns ----

TEST(LocomotionTurns, ChoiceByAngleStanceAndHands)
{
    struct Case
    {
        const char* what;
        float degrees; // wanted yaw relative to the character's (negative: the other side)
        TurnSituation s;
        // Kind 0 is no turn, 1 and 2 are half turns to the negative and positive side, 3 and 4 the
        // quarter turns likewise. The index is the row of the locomotion name table.
        int32_t kind, index;
        float rate, startFrames;
    };
    // walk is left at its defaults, so upright walking without any special condition is the
    // baseline the other situations depart from.
    TurnSituation walk, run, crouch, crouchRun, knife, rifle, female, bat, body, wall, reversal;
    run.Running = true;
    crouch.Crouched = true;
    crouchRun.Crouched = crouchRun.Running = true;
    knife.Crouched = knife.KnifeLike = true;
    rifle.WeaponForbids = true;
    female.Female = true;
    bat.PickupItem = true;
    body.CarryingBody = true;
    wall.WallSnap = true;
    // A reversal needs both flags. At 130.01 degrees it picks animation 16 from frame 23, where
    // plain running picks 14 from frame 12.
    reversal.Running = reversal.RunEndedRecently = true;
    // Rows sit a hundredth of a degree either side of the limits: walking, a quarter turn begins
    // at 70 degrees and a half turn at 110, while running has no turn below 130. Crouched, 100
    // degrees gives nothing, although the same angle upright would be a quarter turn.
    const Case cases[] = {
        {"69.99 walking", 69.99f, walk, 0, 0, 0, 0},
        {"70.01 walking", 70.01f, walk, 4, 4, 324.0f / 7.0f, 0},
        {"-70.01 walking", -70.01f, walk, 3, 3, 324.0f / 7.0f, 0},
        {"109.99 walking", 109.99f, walk, 4, 4, 324.0f / 7.0f, 0},
        {"110.01 walking", 110.01f, walk, 2, 2, 36, 8},
        {"-110.01 walking", -110.01f, walk, 1, 1, 36, 8},
        {"129.99 running", 129.99f, run, 0, 0, 0, 0},
        {"130.01 running", 130.01f, run, 2, 14, 36, 12},
        {"130.01 run reversal", 130.01f, reversal, 2, 16, 36, 23},
        {"100 crouched", 100, crouch, 0, 0, 0, 0},
        {"120 crouched", 120, crouch, 2, 22, 23.22f, 20},
        {"140 crouched running", 140, crouchRun, 2, 24, 34.812f, 10},
        {"120 crouched knife", 120, knife, 2, 26, 23.22f, 10},
        {"170 rifle", 170, rifle, 0, 0, 0, 0},
        {"170 carrying a body", 170, body, 0, 0, 0, 0},
        {"170 at a wall", 170, wall, 0, 0, 0, 0},
        {"120 female", 120, female, 2, 2, 36, 4},
        {"80 female", 80, female, 4, 4, 324.0f / 7.0f, 0},
        {"120 with a picked-up item", 120, bat, 2, 6, 36, 4},
        {"80 with a picked-up item", 80, bat, 4, 8, 324.0f / 7.0f, 0},
    };
    for (const Case& c : cases)
    {
        TurnSituation s = c.s;
        // A yaw other than zero proves that the difference is what counts. For 69.99 the wanted
        // yaw is 79.99, which would start a turn if it were taken on its own.
        s.Yaw = Deg(10.0f);
        s.WantedYaw = Deg(10.0f + c.degrees);
        const TurnChoice t = ChooseTurn(s);
        EXPECT_EQ(c.kind, t.Kind) << c.what;
        // Without a turn the zeros for index, rate and start frame are placeholders and are not
        // compared.
        if (c.kind == 0)
            continue;
        EXPECT_EQ(c.index, t.Index) << c.what;
        EXPECT_FLOAT_EQ(c.rate, t.Rate) << c.what;
        EXPECT_FLOAT_EQ(c.startFrames, t.StartFrames) << c.what;
        // Degrees is the unsigned size of the angle. The tolerance absorbs the rounding of the
        // trip through radians and still stays below the 0.01 between a row and its limit.
        EXPECT_NEAR(std::fabs(c.degrees), t.Degrees, 0.005f) << c.what;
    }
}

TEST(LocomotionTurns, AngleIsTakenTheShortWayRound)
{
    TurnSituation s;
    s.Yaw = Deg(170.0f);
    s.WantedYaw = Deg(-170.0f); // 20 degrees apart across the seam
    EXPECT_EQ(0, ChooseTurn(s).Kind);
    // The angle is reported even when it is too small for a turn.
    EXPECT_NEAR(20.0f, ChooseTurn(s).Degrees, 0.01f);
    // -100 - 170 is -270, and adding 360 gives +90, so the turn goes to the positive side and is
    // kind 4.
    s.WantedYaw = Deg(-100.0f); // 90 degrees
    const TurnChoice t = ChooseTurn(s);
    EXPECT_EQ(4, t.Kind);
    // Angle has the opposite sign to the side turned to: it is the yaw minus the wanted yaw, 170 +
    // 100 = 270, wrapped to -90.
    EXPECT_NEAR(-Deg(90.0f), t.Angle, 1e-4f);
}

TEST(LocomotionTurns, RephaseOnlyForCrouchedTurnsAndReversals)
{
    TurnSituation s;
    s.WantedYaw = Deg(150.0f);
    // A negative result means that the turn asks for no rephasing, as with this upright walking
    // half turn.
    EXPECT_LT(ChooseTurn(s).RephaseFrames(), 0.0f);
    s.Crouched = true;
    EXPECT_FLOAT_EQ(29.0f, ChooseTurn(s).RephaseFrames());
    // RephaseFrame and RephaseFrames() differ by one letter but are separate values, 28 and 29 for
    // the same turn. The knife case below halves the second to 14.5.
    EXPECT_FLOAT_EQ(28.0f, ChooseTurn(s).RephaseFrame);
    s.KnifeLike = true;
    EXPECT_FLOAT_EQ(14.5f, ChooseTurn(s).RephaseFrames());
    // Clears the crouch and knife flags, so that the reversal is judged upright.
    s = TurnSituation{};
    s.WantedYaw = Deg(150.0f);
    s.Running = s.RunEndedRecently = true;
    EXPECT_TRUE(ChooseTurn(s).Reversal);
    EXPECT_FLOAT_EQ(35.0f, ChooseTurn(s).RephaseFrames());
}

TEST(LocomotionTurns, RotationCurve)
{
    EXPECT_FLOAT_EQ(0.0f, TurnCurveDegrees(0.0f));
    // The curve reaches the half turn at frame 18 only approximately, hence the wide tolerance,
    // whereas the remaining share below has to be exactly 0 at the end.
    EXPECT_NEAR(180.0f, TurnCurveDegrees(18.0f), 0.05f);
    EXPECT_FLOAT_EQ(1.0f, TurnCurveRemain(0.0f));
    EXPECT_FLOAT_EQ(0.0f, TurnCurveRemain(kTurnFrames)) << "the curve never gives back more than the turn";
    float previous = 1.0f;
    // The remaining share has to fall strictly at each half frame, so a turn neither stalls nor
    // swings back. Steps of 0.5 are exact in a float, so the loop really does reach 18.
    for (float p = 0.5f; p <= 18.0f; p += 0.5f)
    {
        const float r = TurnCurveRemain(p);
        EXPECT_LT(r, previous) << p;
        previous = r;
    }
}

// ---- stops ----

TEST(LocomotionStops, WindowsOfTheCycles)
{
    struct Case
    {
        bool running, inLoop;
        float phase;
        StopSide side;
    };
    // Running in the loop, side A holds from 0 to 0.2 and side B from 0.5 to 0.7, with these ends
    // included. Outside the loop the sides alternate: A at 0.1, B at 0.4, A at 0.6, B at 0.8. The
    // walking rows answer A or None, without a B.
    const Case cases[] = {
        {true, true, 0.0f, StopSide::A},     {true, true, 0.2f, StopSide::A},     {true, true, 0.21f, StopSide::None},
        {true, true, 0.5f, StopSide::B},     {true, true, 0.7f, StopSide::B},     {true, true, 0.71f, StopSide::None},
        {true, false, 0.09f, StopSide::None}, {true, false, 0.1f, StopSide::A},   {true, false, 0.6f, StopSide::A},
        {true, false, 0.4f, StopSide::B},    {true, false, 0.8f, StopSide::B},    {true, false, 0.9f, StopSide::None},
        {false, true, 0.137f, StopSide::None}, {false, true, 0.2f, StopSide::A},  {false, true, 0.7f, StopSide::A},
        {false, true, 0.5f, StopSide::None}, {false, false, 0.4f, StopSide::A},   {false, false, 0.8f, StopSide::A},
        {false, false, 0.6f, StopSide::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.side, StopWindow(c.running, c.inLoop, c.phase))
            << c.running << " " << c.inLoop << " " << c.phase;
}

TEST(LocomotionStops, PhaseAndFootOfTheStop)
{
    bool inLoop = false;
    // Frame 5 gives 5 / 20 = 0.25 outside the loop. Frame 20 is measured within the loop from 10
    // to 30, so it gives (20 - 10) / (30 - 10) = 0.5.
    EXPECT_FLOAT_EQ(0.25f, CyclePhase(5.0f, 0.0f, 20.0f, 10.0f, 30.0f, &inLoop));
    EXPECT_FALSE(inLoop);
    EXPECT_FLOAT_EQ(0.5f, CyclePhase(20.0f, 0.0f, 20.0f, 10.0f, 30.0f, &inLoop));
    EXPECT_TRUE(inLoop);

    EXPECT_TRUE(IsPlainCycleName("Stand_Run", false));
    EXPECT_TRUE(IsPlainCycleName("Stand_Walk_Female", false));
    EXPECT_FALSE(IsPlainCycleName("stand_run", false)) << "the names compare with case";
    // The flag selects the bat cycles: with it set the plain run no longer counts, and
    // Stand_Bat_Walk does.
    EXPECT_FALSE(IsPlainCycleName("Stand_Run", true));
    EXPECT_TRUE(IsPlainCycleName("Stand_Bat_Walk", true));

    // The same side means different feet by gait: A gives 10, the right foot stop, when running,
    // but 9, the left foot stop, when walking. The bat versions lie two rows further on.
    EXPECT_EQ(10, StopAnimIndex(StopSide::A, true, false));
    EXPECT_EQ(9, StopAnimIndex(StopSide::B, true, false));
    EXPECT_EQ(9, StopAnimIndex(StopSide::A, false, false));
    EXPECT_EQ(12, StopAnimIndex(StopSide::A, true, true));
    EXPECT_EQ(11, StopAnimIndex(StopSide::B, true, true));
    EXPECT_EQ(0, StopAnimIndex(StopSide::None, true, false));
}

// ---- the camera ----

TEST(PlayerCamera, PitchLimits)
{
    // The flag raises the upper limit from 55 to 65 degrees and leaves the lower one at -40. The
    // 60 degree row passes unchanged because it lies between the two upper limits.
    EXPECT_FLOAT_EQ(Deg(55.0f), ClampCameraPitch(Deg(80.0f), false));
    EXPECT_FLOAT_EQ(Deg(65.0f), ClampCameraPitch(Deg(80.0f), true));
    EXPECT_FLOAT_EQ(Deg(60.0f), ClampCameraPitch(Deg(60.0f), true));
    EXPECT_FLOAT_EQ(Deg(-40.0f), ClampCameraPitch(Deg(-80.0f), false));
    EXPECT_FLOAT_EQ(Deg(-40.0f), ClampCameraPitch(Deg(-80.0f), true));
}

TEST(PlayerCamera, YawWrapsOnceIntoPlusMinusPi)
{
    // 3.5 is just above pi and becomes about -2.78. Pi and -pi both stay as they are, so the two
    // ends belong to the range.
    const float cases[][2] = {
        {3.5f, 3.5f - kTwoPi}, {-3.5f, -3.5f + kTwoPi}, {kPi, kPi}, {-kPi, -kPi}, {1.0f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c[1], WrapAngle(c[0])) << c[0];
}

TEST(PlayerCamera, FieldOfViewWidensInRoomsWhileMoving)
{
    float fov = kFovOutside;
    // A hundred steps of 0.01 make one second, so the expected changes below can be read as
    // degrees per second.
    for (int i = 0; i < 100; ++i)
        fov = StepCameraFov(fov, true, false, false, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(kFovOutside, fov) << "standing still keeps the view";
    for (int i = 0; i < 100; ++i)
        fov = StepCameraFov(fov, true, true, false, 0.0f, 0.01f);
    EXPECT_NEAR(48.5f, fov * kDegrees, 0.01f) << "3.5 degrees a second";
    // Another second at 3.5 degrees would lead to 52, but the view stops at the room's 50.
    for (int i = 0; i < 100; ++i)
        fov = StepCameraFov(fov, true, true, false, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(kFovRoom, fov);
    for (int i = 0; i < 100; ++i)
        fov = StepCameraFov(fov, false, true, false, 0.0f, 0.01f);
    EXPECT_NEAR(46.5f, fov * kDegrees, 0.01f);
    // Half zoomed, the view lies midway between the room's 50 degrees and the 45 outside: 47.5.
    EXPECT_NEAR(47.5f, StepCameraFov(kFovRoom, true, true, true, 0.5f, 0.01f) * kDegrees, 0.001f)
        << "the aim zoom blends the room's view";
    EXPECT_FLOAT_EQ(kFovRoom, StepCameraFov(kFovRoom, false, false, true, 0.5f, 0.01f))
        << "outside rooms the zoom does not change it";
    // Fully zoomed in a room the view narrows to 45 degrees; once there, only a zoom below 0.99
    // opens it again.
    EXPECT_FLOAT_EQ(kFovOutside, StepCameraFov(kFovRoom, true, false, true, 1.0f, 0.01f));
    EXPECT_FLOAT_EQ(kFovOutside, StepCameraFov(kFovOutside, true, false, true, 0.99f, 0.01f));
    // By the same blend a zoom of 0.98 gives 50 - 5 * 0.98 = 45.1, just wider than 45. At 0.99 it
    // would give 45.05, yet the row above holds the view at 45.
    EXPECT_GT(StepCameraFov(kFovOutside, true, false, true, 0.98f, 0.01f), kFovOutside);
}

TEST(PlayerCamera, ZoomTakesAThirdOfASecondAndDimsTheRimLight)
{
    float zoom = 0.0f;
    int frames = 0;
    // The frame limit ends the loop if the zoom never reaches 1, so a broken step fails the test
    // and does not hang it.
    while (zoom < 1.0f && frames < 1000)
    {
        zoom = StepAimZoom(zoom, true, 0.001f);
        ++frames;
    }
    EXPECT_NEAR(333, frames, 1);
    EXPECT_FLOAT_EQ(0.15f, RimLightPower(0.0f, true));
    // Full zoom leaves a quarter of the light, 0.0375. The flag picks the unzoomed level, 0.15 or
    // 0.17.
    EXPECT_FLOAT_EQ(0.15f * 0.25f, RimLightPower(1.0f, true));
    EXPECT_FLOAT_EQ(0.17f, RimLightPower(0.0f, false));
    EXPECT_FLOAT_EQ(0.0f, StepAimZoom(0.1f, false, 0.1f));
}

TEST(PlayerCamera, HeightTargets)
{
    struct Case
    {
        const char* what;
        HeightSituation s;
        float target, rate;
    };
    HeightSituation stand, crouch, crouchZoom, coverStand, coverCrouch, coverCrouchAim, wallCrouch, own, stance;
    crouch.Crouched = true;
    crouchZoom.Crouched = crouchZoom.Zooming = true;
    crouchZoom.Zoom = 1.0f;
    coverStand.InCover = true;
    coverCrouch.InCover = coverCrouch.WallCrouch = true;
    // Copied once the cover flags are set, so this case differs from coverCrouch in the aimed
    // weapon alone.
    coverCrouchAim = coverCrouch;
    coverCrouchAim.AimedWeapon = true;
    wallCrouch.WallCrouch = true;
    own.OwnRate = true;
    own.OwnRateValue = 2.0f;
    stance.StanceChange = stance.Zooming = true;
    // A partial zoom moves the target part of the way: 18 - 2.5 * 0.4 = 17, where 15.5 is the
    // fully zoomed height in the crouched case.
    stance.Zoom = 0.4f;
    // Cover takes precedence over the wall crouch: the same WallCrouch flag gives height 18 at
    // rate 20 on its own, but 8 at rate 15 in cover. An own rate replaces the rate and leaves the
    // target alone.
    const Case cases[] = {
        {"standing", stand, 18, 10},
        {"crouched", crouch, 16, 5},
        {"crouched zoomed", crouchZoom, 15.5f, 5},
        {"cover standing", coverStand, 15, 15},
        {"cover crouched", coverCrouch, 8, 15},
        {"cover crouched aiming", coverCrouchAim, 4, 35},
        {"crouched at a wall", wallCrouch, 18, 20},
        {"own rate", own, 18, 2},
        {"stance change zooming", stance, 17, 13.5f},
    };
    for (const Case& c : cases)
    {
        const HeightTarget h = CameraHeightTarget(c.s);
        EXPECT_FLOAT_EQ(c.target, h.Target) << c.what;
        EXPECT_FLOAT_EQ(c.rate, h.Rate) << c.what;
    }
}

TEST(PlayerCamera, Distances)
{
    EXPECT_FLOAT_EQ(30.0f, PlainCameraDistance(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(24.0f, PlainCameraDistance(0.3f, 0.0f));
    EXPECT_FLOAT_EQ(27.0f, PlainCameraDistance(0.0f, 1.0f));
    // With the second argument at 0 the aim distance equals the plain 30 even at a steep pitch, so
    // there is no jump when aiming begins.
    EXPECT_FLOAT_EQ(30.0f, AimCameraDistance(Deg(40.0f), 0.0f, 1.0f).Distance);
    EXPECT_NEAR(9.5f, AimCameraDistance(Deg(10.0f), 1.0f, 1.0f).Distance, 1e-4f);
    // Looking steeply the other way changes the result: a pitch of 75 pulls the camera in to 5
    // with a Back of 3, while -40 leaves it at 15 with an Up of 3.
    EXPECT_NEAR(5.0f, AimCameraDistance(Deg(75.0f), 1.0f, 1.0f).Distance, 1e-4f);
    EXPECT_NEAR(3.0f, AimCameraDistance(Deg(75.0f), 1.0f, 1.0f).Back, 1e-4f);
    EXPECT_NEAR(15.0f, AimCameraDistance(Deg(-40.0f), 1.0f, 1.0f).Distance, 1e-4f);
    EXPECT_NEAR(3.0f, AimCameraDistance(Deg(-40.0f), 1.0f, 1.0f).Up, 1e-4f);
    // 20.5 is the way from 30 to the aimed 9.5. Three quarters of it leaves 14.625.
    EXPECT_NEAR(30.0f - 20.5f * 0.75f, AimCameraDistance(Deg(10.0f), 1.0f, 0.75f).Distance, 1e-4f);
    EXPECT_FLOAT_EQ(kFovOutside, LowPitchFov(kFovOutside, Deg(-10.0f), 0.0f));
    EXPECT_NEAR(47.5f, LowPitchFov(kFovOutside, Deg(-40.0f), 0.0f) * kDegrees, 1e-4f);
    // The 47.5 degree view that a low pitch produces goes with a shorter distance, 26 in place of
    // 30.
    EXPECT_NEAR(26.0f, FovCorrectedDistance(30.0f, Deg(47.5f), 0.0f), 1e-3f);
    // Yaw counts from the z axis, so a quarter turn puts the whole distance on x.
    const Vector3 o = OrbitOffset(kPi / 2.0f, 0.0f, 10.0f);
    EXPECT_NEAR(10.0f, o.x, 1e-4f);
    EXPECT_NEAR(0.0f, o.z, 1e-4f);
}

// A world of walls across the z axis: a sphere moving towards +z stops its radius short of the
// first wall it meets; one that starts within its radius of a wall cannot move at all.
class WallWorld : public ITraceCollision
{
public:
    std::vector<float> m_Walls;
    // Counts traces over the object's lifetime, so a test that reuses a world has to allow for
    // earlier placements.
    int m_Calls = 0;
    bool CheckSphere(float radius, const Vector3& start, const Vector3& end, Vector3* out, int32_t mask,
                     ISweepTouchCallback*, const TraceFilter*) override
    {
        ++m_Calls;
        // Checked inside the fake, so a placement that traces with another mask fails whichever
        // test runs it.
        EXPECT_EQ(kCameraTraceMask, mask);
        *out = end;
        for (float w : m_Walls)
        {
            // Compares z alone, so a start anywhere beyond the wall is blocked too.
            if (start.z > w - radius)
            {
                *out = start;
                return false;
            }
            if (end.z > w - radius)
            {
                // The start is at or before the stopping plane here and the end beyond it, so the
                // divisor is positive. With a wall at 10, radius 0.8, start 0 and end 30, t is 9.2
                // / 30 and the sphere stops at z 9.2.
                const float t = (w - radius - start.z) / (end.z - start.z);
                *out = start + (end - start) * t;
            }
        }
        // A shortened move still returns true. False is kept for a start that is blocked, so the
        // caller has to look at the end point to learn how far the sphere got.
        return true;
    }
};

// Walks through the fallbacks in order: trace from the base point, then from the pivot unless
// zoomed, and finally a spot close to the look-at point with the character hidden.
TEST(PlayerCamera, PlacementKeepsOutOfWalls)
{
    const Vector3 base(0, 20, 0), pivot(0, 18, 0), lookAt(0, 17, 0), wanted(0, 20, 30);
    WallWorld open;
    CameraPlacement p = PlaceCamera(open, base, pivot, lookAt, wanted, false);
    EXPECT_TRUE(p.ShowActor);
    EXPECT_FLOAT_EQ(30.0f, p.Position.z);

    WallWorld wall;
    wall.m_Walls = {10.0f};
    p = PlaceCamera(wall, base, pivot, lookAt, wanted, false);
    EXPECT_TRUE(p.ShowActor);
    EXPECT_FALSE(p.TracedFromPivot);
    EXPECT_NEAR(9.2f, p.Position.z, 1e-4f) << "the sphere stops at the wall";

    // The base point is in the wall, the plain pivot is not: the camera is placed from the pivot.
    const Vector3 inWall(0, 20, 9.5f);
    // The base at z 9.5 lies past the 9.2 where the sphere has to stop, so its trace fails, while
    // the pivot at z 0 is free.
    p = PlaceCamera(wall, inWall, pivot, lookAt, wanted, false);
    EXPECT_TRUE(p.TracedFromPivot);
    EXPECT_TRUE(p.ShowActor);
    EXPECT_NEAR(9.2f, p.Position.z, 1e-4f);
    // The placement before this one made a single trace on the same world. The other two are the
    // failed one from the base and the one from the pivot.
    EXPECT_EQ(2, wall.m_Calls - 1);

    // Zoomed, the pivot is not tried.
    p = PlaceCamera(wall, inWall, pivot, lookAt, wanted, true);
    EXPECT_FALSE(p.TracedFromPivot);
    EXPECT_FALSE(p.ShowActor);

    // No room anywhere: half a unit from the look-at point, the character hidden.
    WallWorld tight;
    // With radius 0.8 the sphere would have to stay below z -0.3, so both the base and the pivot
    // at z 0 are blocked.
    tight.m_Walls = {0.5f};
    p = PlaceCamera(tight, base, pivot, lookAt, wanted, false);
    EXPECT_FALSE(p.ShowActor);
    EXPECT_NEAR(0.5f, (p.Position - lookAt).GetLength(), 1e-4f);
    EXPECT_GT(p.Position.z, 0.0f) << "on the line towards the wanted position";

    // A move that succeeds but ends within sqrt(0.1) of its start does not count.
    WallWorld close;
    // The sphere may go to z 1.1 - 0.8 = 0.3, and sqrt(0.1) is about 0.316. Base and pivot are the
    // same point here, so the second trace gets no further than the first.
    close.m_Walls = {1.1f};
    p = PlaceCamera(close, Vector3(0, 18, 0), pivot, lookAt, wanted, false);
    EXPECT_FALSE(p.ShowActor);
}

// ---- the readers ----

TEST(PlayerReaders, KeyboardMoveMasksAndAngles)
{
    struct Case
    {
        bool f, b, l, r;
        // The bits are 2 forward, 4 back, 8 left and 16 right, and a diagonal is their sum, such
        // as 10 for forward and left.
        uint32_t mask;
        float angle;
    };
    const float q = kPi / 4.0f;
    // Opposite keys are settled separately in the two functions: forward with back gives mask 2
    // but angle pi, while left with right keeps both bits and leaves the angle as it was.
    const Case cases[] = {
        {true, false, false, false, 2, 0},          {false, true, false, false, 4, kPi},
        {false, false, true, false, 8, -2 * q},     {false, false, false, true, 16, 2 * q},
        {true, false, true, false, 10, -q},         {true, false, false, true, 18, q},
        {false, true, true, false, 12, kPi + q},    {false, true, false, true, 20, kPi - q},
        {true, true, false, false, 2, kPi},         {false, false, false, false, 0, 0.3f},
        {false, false, true, true, 24, 0.3f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.mask, KeyboardMoveMask(c.f, c.b, c.l, c.r)) << c.f << c.b << c.l << c.r;
        // 0.3 stands for the angle held so far. It comes back when no key decides a direction, so
        // releasing the keys does not swing the character to zero.
        EXPECT_NEAR(c.angle, KeyboardMoveAngle(0.3f, c.f, c.b, c.l, c.r), 1e-5f) << c.f << c.b << c.l << c.r;
    }
}

TEST(PlayerReaders, StickSectorsAndLook)
{
    struct Case
    {
        int32_t x, y;
        uint32_t mask;
    };
    // Uses the keyboard's bits, with positive y forward. A slight lean such as -5000 by 30000,
    // under 10 degrees off the axis, still counts as straight ahead.
    const Case cases[] = {
        {0, 30000, 2},      {21000, 21000, 18}, {30000, 0, 16},  {21000, -21000, 20}, {0, -30000, 4},
        {-21000, -21000, 12}, {-30000, 0, 8},   {-21000, 21000, 10}, {-5000, 30000, 2},
        {0, 13000, kMoveIdle}, // the dead zone's edge does not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mask, StickSectorMask(StickSector(c.x, c.y))) << c.x << "," << c.y;
    // Sector 0 is straight ahead, a real direction, so it must not be taken to mean that the stick
    // is at rest.
    EXPECT_EQ(0, StickSector(0, 13001));
    // The response is squared with the sign kept: 16384 / 32768 = 0.5 gives 0.25, which makes
    // small deflections finer. Full deflection still reaches 1.
    EXPECT_FLOAT_EQ(0.25f, StickLook(16384));
    EXPECT_FLOAT_EQ(-0.25f, StickLook(-16384));
    EXPECT_FLOAT_EQ(1.0f, StickLook(-32768) * -1.0f);
}

// ---- the action bindings, through the headless input ----

class ActionBindingsTest : public ::testing::Test
{
protected:
    // The window has to exist before InputServer is initialised on it, and the server before it
    // can hand out a control. InitKeys comes before any test builds bindings from the config.
    void SetUp() override
    {
        script::Reset();
        window::RegisterClassEx("ActionBindingsTest", window::DefWindowProc);
        m_Window = window::CreateWindow("ActionBindingsTest", "bindings", window::WS_CAPTION, 0, 0, 320, 240);
        ASSERT_NE(nullptr, m_Window);
        m_Input = std::make_unique<InputServer>();
        ASSERT_TRUE(m_Input->Initialize(nullptr, m_Window, false, true));
        m_Config = std::make_unique<Config>();
        m_Config->InitKeys();
        m_Control = m_Input->NewCtrl("actorcontrol", 0);
        ASSERT_NE(nullptr, m_Control);
        m_Control->SetCallback(&Record, this);
    }
    void TearDown() override
    {
        // Takes things down in reverse: the control goes while its server still exists, and the
        // window outlives the server that was given it. m_Control dangles from here on.
        m_Input->DeleteCtrl("actorcontrol");
        m_Config.reset();
        m_Input.reset();
        window::MSG m;
        // Drains what is still queued for the window before it is destroyed.
        while (window::PeekMessageA(&m, m_Window, 0, 0, window::PM_REMOVE))
        {
        }
        window::DestroyWindow(m_Window);
        window::UnregisterClass("ActionBindingsTest");
        script::Reset();
    }
    void Frame()
    {
        m_Input->Update(0.016f);
        m_Input->EndFrame();
    }
    // Press and release get a frame each, so the input sees the key down in one update and up in
    // the next. Both in one frame could cancel out.
    void Tap(uint8_t key)
    {
        script::PressKey(key);
        Frame();
        script::ReleaseKey(key);
        Frame();
    }
    // Writes through the entry's key pointer into the config itself. An id that matches no entry
    // changes nothing.
    void SetKey(uint32_t id, uint16_t code)
    {
        for (int32_t i = 0; i < m_Config->GetNumKeys(); ++i)
            if (m_Config->GetKeyEntry(i).id == id)
                *m_Config->GetKeyEntry(i).key = code;
    }
    // Static because the control takes a plain function and a user pointer. The pointer registered
    // has to be the fixture, since it is cast back without a check.
    static void Record(InputControl*, _INPUTCONTROL* binding, void* self)
    {
        static_cast<ActionBindingsTest*>(self)->m_Events.push_back({binding->command, binding->state != 0});
    }
    struct Event
    {
        int32_t code;
        bool pressed;
        // Needed to compare whole event vectors, which checks order and count as well as content.
        bool operator==(const Event& o) const { return code == o.code && pressed == o.pressed; }
    };

    window::HWND m_Window = nullptr;
    std::unique_ptr<InputServer> m_Input;
    std::unique_ptr<Config> m_Config;
    InputControl* m_Control = nullptr;
    std::vector<Event> m_Events;
};

TEST_F(ActionBindingsTest, SixteenBindingsFromTheSettings)
{
    AddActionBindings(*m_Control, *m_Config, this);
    // ASSERT, because the loop and the lines below index the list up to position 15.
    ASSERT_EQ(16, m_Control->m_Controls.Size());
    // Commands by position in the list, not by number: position 10 holds command 8, which is why
    // the fire button is looked up at index 10 below.
    const int32_t order[16] = {1, 3, 4, 5, 6, 7, 22, 2, 10, 15, 8, 9, 18, 20, 21, 23};
    for (int32_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(order[i], m_Control->m_Controls[i].command);
        EXPECT_EQ(0, m_Control->m_Controls[i].k2);
        EXPECT_EQ(8u, m_Control->m_Controls[i].flags);
    }
    EXPECT_EQ(46, m_Control->m_Controls[0].k1);  // crouch: C
    EXPECT_EQ(257, m_Control->m_Controls[10].k1); // fire: the left mouse button
    EXPECT_EQ(258, m_Control->m_Controls[11].k1); // the right button
    Tap(46);
    // Exactly two events also shows that no other binding reacts to the crouch key.
    EXPECT_EQ((std::vector<Event>{{1, true}, {1, false}}), m_Events);
}

TEST_F(ActionBindingsTest, RefreshFollowsTheSettingsAndMakesMissingBindingsAgain)
{
    AddActionBindings(*m_Control, *m_Config, this);
    SetKey(MakeFourCC('K', 'C', 'R', 'H'), 29);
    // Command 15 is taken away to simulate a binding that has gone missing, so two separate
    // repairs wait for the refresh: a changed key and an absent binding.
    m_Control->RemoveBinding(m_Control->FindBinding(15));
    // The result counts bindings made again, not keys changed: the new crouch key does not add to
    // the 1.
    EXPECT_EQ(1, RefreshActionBindings(*m_Control, *m_Config, this));
    EXPECT_EQ(16, m_Control->m_Controls.Size());
    Tap(46);
    EXPECT_TRUE(m_Events.empty()) << "the old crouch key is free";
    Tap(29);
    Tap(15); // Tab: instinct, made again
    EXPECT_EQ((std::vector<Event>{{1, true}, {1, false}, {15, true}, {15, false}}), m_Events);
    // A second refresh finds nothing missing and returns 0, so calling it repeatedly does not pile
    // up duplicates.
    EXPECT_EQ(0, RefreshActionBindings(*m_Control, *m_Config, this));
}

} // namespace
} // namespace Vesk::kavrel::motion
