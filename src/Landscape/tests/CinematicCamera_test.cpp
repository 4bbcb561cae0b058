// Cinematic cameras read from "MACV" files made by the shared writer: the file's checks, the
// state written into a scene camera, the tracks, the blend and the depth-of-field values.
#include "LandTestSupport.h"

#include "Animation/AnimationTrack.h"
#include "UI/ConVar.h"
#include "Visibility/CinematicCamera.h"
#include "landscape/LandscapeWriters.h"

#include <bit>
#include <cmath>

namespace
{

using namespace Vesk;
namespace lw = landscape;

// Each test builds a camera file in memory or sets the camera's fields directly, then checks what
// the cinematic camera writes into a scene camera. Key rows of a time and four values become the
// file's tracks, which go through the shared writer, onto disk and back in through Load. ApplyTo
// sets up the scene camera and the five track cursors, and Update then moves it by time, so the
// track test calls them in that order. The blend test needs no file and no cursors, because both
// of its ends are fixed values.
writers::TrackRecord Linear(uint8_t type, std::initializer_list<std::array<float, 5>> keys)
{
    writers::TrackRecord t;
    t.type = type;
    for (const auto& k : keys)
    {
        writers::TrackKey key;
        key.time = k[0];
        key.value = {k[1], k[2], k[3], k[4]};
        t.keys.push_back(key);
    }
    return t;
}

class CinematicTest : public LandTest::LandData
{
protected:
    // Writes the file (and a fuzz seed) and loads it.
    bool LoadFile(CinematicCamera& cam, const lw::Bytes& bytes, const char* name = "cam.macv")
    {
        Write(name, std::string(bytes.begin(), bytes.end()));
        // The same bytes are stored as a fuzz seed before the load, so the damaged files of the
        // refusal cases become seeds as well.
        RenderTest::WriteFuzzSeed("cinematic_camera", name, std::string(bytes.begin(), bytes.end()));
        return cam.Load(name);
    }
};

TEST_F(CinematicTest, FilesAreReadAndChecked)
{
    lw::CameraFile file;
    file.Fov = 0.785398163f;
    file.Position[1] = 50.0f;
    file.Target[2] = 100.0f;
    file.Rotation[0] = 0.1f;
    file.Rotation[1] = 0.2f;
    file.Rotation[2] = 0.3f;
    file.Rotation[3] = -0.9f;
    // Only tracks 0 and 4 get keys. The others stay empty in the file, and that is why the
    // rotation track is expected to be null after the load.
    file.Tracks[0] = Linear(2, {{0, 0, 0, 0, 0}, {1, 10, 0, 0, 0}});
    file.Tracks[4] = Linear(1, {{0, 0, 0, 0, 0}, {1, 0.5f, 0, 0, 0}});
    CinematicCamera cam;
    ASSERT_TRUE(LoadFile(cam, lw::CinematicCameraFile(file)));
    EXPECT_STREQ(cam.GetName(), "cam.macv");
    EXPECT_FLOAT_EQ(cam.m_FovDeg, 45.0f) << "pi/4 is kept as 45 degrees";
    EXPECT_EQ(cam.m_CamFlags, uint32_t(CinematicCamera::CAM_LOOK_AT));
    EXPECT_EQ(cam.m_Position.y, 50.0f);
    EXPECT_EQ(cam.m_Rotation.x, 0.1f) << "the rotation's four values, w last";
    EXPECT_EQ(cam.m_Rotation.y, 0.2f);
    EXPECT_EQ(cam.m_Rotation.z, 0.3f);
    EXPECT_EQ(cam.m_Rotation.w, -0.9f);
    EXPECT_NE(cam.GetTrack(CinematicCamera::TRACK_POSITION), nullptr);
    EXPECT_EQ(cam.GetTrack(CinematicCamera::TRACK_ROTATION), nullptr);
    EXPECT_NE(cam.GetTrack(CinematicCamera::TRACK_ROLL), nullptr);
    // The mode is an integer field that holds the raw bits of the float -1, so the test compares
    // bit patterns and does not convert the number.
    EXPECT_EQ(cam.m_DofMode, std::bit_cast<uint32_t>(-1.0f));
    EXPECT_EQ(cam.m_DofValues[3], 255.0f);

    const lw::Bytes good = lw::CinematicCameraFile(file);
    // Copies the good file and overwrites bytes from the given offset. The length stays the same,
    // so a case fails for the changed field alone and not for a short file.
    auto with = [&good](size_t at, std::initializer_list<uint8_t> bytes)
    {
        lw::Bytes b = good;
        size_t i = at;
        for (uint8_t v : bytes)
            b[i++] = v;
        return b;
    };
    struct Case
    {
        const char* what;
        lw::Bytes bytes;
        const char* warning;
    } cases[] = {
        {"version 255", with(8, {255, 0, 0, 0}), "WARNING: Incorrect cinematic camera version!"},
        {"wrong magic", with(0, {'M', 'A', 'C', 'X'}), "WARNING: Not a cinematic camera file"},
        {"size 0", with(4, {0, 0, 0, 0}), "WARNING: Not a cinematic camera file"},
        {"cut in the header", lw::Bytes(good.begin(), good.begin() + 20), "is cut short"},
        {"cut in a track", lw::Bytes(good.begin(), good.end() - 6), "track 4 cannot be read"},
        {"cut before a flag", lw::Bytes(good.begin(), good.begin() + 57), "is cut short"},
    };
    // The same path must refuse every case: a warning is logged, and the name and flags keep their
    // empty defaults even when the file breaks off only after its header.
    for (const Case& c : cases)
    {
        RenderTest::LogLines log;
        CinematicCamera refused;
        EXPECT_FALSE(LoadFile(refused, c.bytes, "bad.macv")) << c.what;
        EXPECT_TRUE(log.Has(c.warning)) << c.what << "\n" << log.All();
        EXPECT_STREQ(refused.GetName(), "") << c.what;
        EXPECT_EQ(refused.m_CamFlags, 0u) << c.what << ": the header is not kept";
    }
    {
        CinematicCamera cut;
        // Dropping six bytes damages track 4, the last one read, so track 0 has already been
        // stored when Load gives up. A false result therefore does not mean that the object is
        // unchanged.
        EXPECT_FALSE(LoadFile(cut, lw::Bytes(good.begin(), good.end() - 6), "bad.macv"));
        EXPECT_NE(cut.GetTrack(CinematicCamera::TRACK_POSITION), nullptr) << "a track read before the failure stays";
        EXPECT_EQ(cut.GetTrack(CinematicCamera::TRACK_ROLL), nullptr);
    }
    CinematicCamera missing;
    EXPECT_FALSE(missing.Load("none.macv"));
    EXPECT_FALSE(missing.Load(static_cast<const char*>(nullptr)));
}

TEST(CinematicAspect, VideoModesBetween075And081AreTakenAs075)
{
    // The ratio is height over width. 1280x1024 gives 0.8 and is taken as 0.75, while 1000x810
    // gives exactly 0.81 and stays, so the upper end of the band is exclusive. A zero width or
    // height gives 0.75 too, which avoids a division by zero.
    struct Case
    {
        uint32_t w, h;
        float aspect;
    } cases[] = {{1280, 1024, 0.75f}, {1024, 768, 0.75f}, {1920, 1080, 0.5625f}, {1000, 810, 0.81f}, {0, 0, 0.75f},
                 {0, 768, 0.75f}, {1024, 0, 0.75f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CinematicCamera::VideoAspect(c.w, c.h), c.aspect) << c.w << "x" << c.h;
}

TEST_F(CinematicTest, ApplyToWritesTheCameraAndResetsTheCursors)
{
    StopServer();
    ASSERT_TRUE(StartServer(RenderTest::Mode(80, 64))); // an aspect of 0.8
    CinematicCamera cam;
    cam.m_FovDeg = 60.0f;
    cam.m_CamFlags = CinematicCamera::CAM_LOOK_AT;
    cam.m_Position = Vector3(0, 10, 0);
    cam.m_Target = Vector3(0, 10, 50);
    // The far plane comes from a console variable. It is changed again right after ApplyTo, so
    // finding 2500 in the view shows that the value was read during the call.
    ConVar::Find("r_farclip")->SetFloat(2500.0f);
    Camera view;
    // Mode 0 and the cursors 3 to 7 are values ApplyTo must replace. Without them, a call that
    // left these alone could still pass.
    view.SetProjectionMode(0);
    int32_t cursors[5] = {3, 4, 5, 6, 7};
    cam.ApplyTo(view, cursors);
    EXPECT_EQ(view.m_ProjectionMode, 1u) << "a perspective projection";
    ConVar::Find("r_farclip")->SetFloat(4000.0f);
    for (int32_t c : cursors)
        EXPECT_EQ(c, -1);
    EXPECT_FLOAT_EQ(view.m_Aspect, 0.75f);
    EXPECT_FLOAT_EQ(view.m_Far, 2500.0f);
    EXPECT_FLOAT_EQ(view.m_Near, 1.0f);
    // The field is in degrees and the view's angle in radians: 60 becomes about 1.0472, with no
    // aspect factor here.
    EXPECT_NEAR(view.m_Fov, 60.0f * 3.14159265f / 180.0f, 1e-6f);
    EXPECT_EQ(view.m_FreeAxes, 0u);
    view.Update();
    EXPECT_NEAR(view.GetDirection().z, 1.0f, 1e-6f) << "looks at its target";
    // Free axes from the rotation: a quarter turn about z takes right to up.
    cam.m_CamFlags = 0;
    cam.m_Rotation = Quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f);
    cam.ApplyTo(view, cursors);
    EXPECT_EQ(view.m_FreeAxes, 1u);
    Matrix4 m;
    cam.m_Rotation.ToMatrix(m);
    // The view's axes are rows of the rotation matrix: right is row 0, up is row 2 and the
    // direction is row 1 negated.
    EXPECT_NEAR(view.m_Right.x, m.m[0][0], 1e-6f);
    EXPECT_NEAR(view.m_Up.z, m.m[2][2], 1e-6f);
    EXPECT_NEAR(view.m_Direction.y, -m.m[1][1], 1e-6f);
    StopServer();
    // 72 / 128 is 0.5625, outside the band that is rounded to 0.75.
    ASSERT_TRUE(StartServer(RenderTest::Mode(128, 72)));
    cam.ApplyTo(view, cursors);
    EXPECT_FLOAT_EQ(view.m_Aspect, 0.5625f) << "16:9 is applied unchanged";
}

TEST_F(CinematicTest, UpdatesFollowTheTracksAndTheFixedValues)
{
    lw::CameraFile file;
    // The position track runs from x 0 to 100 over ten seconds, so time 5 gives 50. The roll track
    // reaches 0.2 at the end and gives 0.1 at the same time.
    file.Tracks[0] = Linear(2, {{0, 0, 0, 0, 0}, {10, 100, 0, 0, 0}});
    file.Tracks[2] = Linear(2, {{0, 0, 0, 50, 0}, {10, 100, 0, 50, 0}});
    file.Tracks[3] = Linear(1, {{0, 1, 0, 0, 0}, {10, 1, 0, 0, 0}});
    file.Tracks[4] = Linear(1, {{0, 0, 0, 0, 0}, {10, 0.2f, 0, 0, 0}});
    CinematicCamera cam;
    ASSERT_TRUE(LoadFile(cam, lw::CinematicCameraFile(file)));
    Camera view;
    // Left uninitialised on purpose of order: ApplyTo fills them with -1 before the first Update
    // reads them.
    int32_t cursors[5];
    cam.ApplyTo(view, cursors);
    cam.Update(view, 5.0f, cursors, 0.1f);
    EXPECT_FLOAT_EQ(view.m_Position.x, 50.0f);
    EXPECT_FLOAT_EQ(view.m_Target.x, 50.0f);
    EXPECT_FLOAT_EQ(view.m_Fov, 1.0f * view.m_Aspect) << "the track's value times the aspect";
    EXPECT_FLOAT_EQ(view.m_Angles.z, 0.1f);
    EXPECT_GE(cursors[CinematicCamera::TRACK_POSITION], 0);
    // Fixed position and target win over their tracks.
    const Vector3 p(1, 2, 3), t(4, 5, 6);
    cam.SetFixedPosition(&p);
    cam.SetFixedTarget(&t);
    cam.Update(view, 7.0f, cursors, 0.1f);
    EXPECT_EQ(view.m_Position.z, 3.0f);
    EXPECT_EQ(view.m_Target.z, 6.0f);
    // Null releases the fixed position and the track takes over again: time 10 is its last key, x
    // 100. The fixed target is not touched by this.
    cam.SetFixedPosition(nullptr);
    cam.Update(view, 10.0f, cursors, 0.1f);
    EXPECT_FLOAT_EQ(view.m_Position.x, 100.0f);
    // The target stayed, the camera moved: it still looks at the target.
    const Vector3 towards = (t - view.m_Position).GetNormalized();
    EXPECT_NEAR(view.m_Direction.x, towards.x, 1e-5f);
    EXPECT_NEAR(view.m_Direction.y, towards.y, 1e-5f);
}

TEST(CinematicBlend, ARateOfOneAtATenthOfASecondEndsInTenUpdates)
{
    CinematicCamera cam;
    // With position and target both fixed, no track has to be sampled, so Update can be given null
    // cursors.
    cam.m_CamFlags = CinematicCamera::CAM_LOOK_AT | CinematicCamera::CAM_FIXED_POSITION | CinematicCamera::CAM_FIXED_TARGET;
    cam.m_Position = Vector3(0, 0, 0);
    cam.m_Target = Vector3(0, 0, 10);
    cam.BlendTo(1.0f, Vector3(100, 0, 0), Vector3(100, 0, 10));
    Camera view;
    view.SetFreeAxes(false);
    // Each update adds rate times time step, 1 x 0.1, to the factor. After nine updates it is 0.9
    // and the camera stands at x 90 on its way from 0 to 100.
    for (int32_t i = 1; i <= 9; ++i)
    {
        cam.Update(view, 0.0f, nullptr, 0.1f);
        EXPECT_TRUE(cam.IsBlending()) << i;
        EXPECT_NEAR(cam.m_BlendFactor, 0.1f * float(i), 1e-5f) << i;
    }
    EXPECT_NEAR(view.m_Position.x, 90.0f, 1e-3f);
    EXPECT_NEAR(view.m_Target.x, 90.0f, 1e-3f);
    EXPECT_NEAR(view.m_Target.z, 10.0f, 1e-4f) << "the target moves between its two ends";
    cam.Update(view, 0.0f, nullptr, 0.1f);
    EXPECT_FALSE(cam.IsBlending());
    // The tenth update must land exactly on the end. The comparisons are exact here, so rounding
    // gathered over ten additions of 0.1 may not remain in the factor or the positions.
    EXPECT_EQ(cam.m_BlendFactor, 1.0f);
    EXPECT_EQ(view.m_Position.x, 100.0f);
    EXPECT_EQ(view.m_Target.x, 100.0f);
    const float dof[4] = {1, 2, 3, 4};
    cam.SetDof(7, dof);
    EXPECT_EQ(cam.m_DofMode, 7u);
    EXPECT_EQ(cam.m_DofValues[3], 4.0f);
}

} // namespace
