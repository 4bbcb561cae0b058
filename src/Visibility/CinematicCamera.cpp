/*
 * Reads a camera from a stream, puts a scene camera into its start state and then drives that
 * camera over time. Load fills the start values and the tracks, ApplyTo writes the start values
 * into a Camera, and Update evaluates the tracks on top of what that Camera holds by then. The
 * track cursors belong to the caller, so one loaded camera can drive several views. Fixed points
 * and blends share m_Position and m_Target with the start values, so they also change what a later
 * ApplyTo sets.
 */
#include "Visibility/CinematicCamera.h"

#include <cstring>

#include "Animation/AnimationTrack.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "Visibility/Camera.h"
#include "resvault/resvault.h"

namespace Vesk
{


namespace
{

// 'M' is the lowest byte, so a little-endian read of the file bytes M, A, C, V gives this value.
constexpr uint32_t kMagic = 'M' | ('A' << 8) | ('C' << 16) | (uint32_t('V') << 24);
constexpr float kDegToRad = 0.0174532925f;

// The position of a camera; in look-direction mode it keeps looking at its target.
void PlaceCamera(Camera& camera, const Vector3& p)
{
    camera.SetPosition(p);
    // Free axes carry their own direction, so only the look mode is turned here. The direct writes
    // below rely on SetPosition having marked the view dirty. From (0, 0, 4) with the target at
    // (0, 0, 10) the direction is (0, 0, 1) and the distance 6.
    if (camera.m_FreeAxes == 0)
    {
        Vector3 d = camera.m_Target - p;
        const float len = d.GetLength();
        // On top of its target the camera keeps its old direction, as there is no length to divide
        // by.
        if (len > 0.0f)
        {
            camera.m_Direction = d * (1.0f / len);
            camera.m_TargetDistance = len;
        }
    }
}

// Free axes from a rotation: right = (1, 0, 0)·M, up = (0, 0, 1)·M, direction = -(0, 1, 0)·M.
void SetAxes(Camera& camera, const Quaternion& q)
{
    // The identity rotation gives right (1, 0, 0), up (0, 0, 1) and direction (0, -1, 0).
    Matrix4 m;
    q.ToMatrix(m);
    camera.m_Right = m.GetRow(0);
    camera.m_Up = m.GetRow(2);
    camera.m_Direction = -m.GetRow(1);
    camera.m_PrevAngles = camera.m_Angles;
    camera.SetFreeAxes(true);
}

template <typename T> bool ReadValue(IFileStream* stream, T& out)
{
    // The raw bytes go straight into out, so T must be trivially copyable. An array is read whole:
    // float[3] takes 12 bytes.
    return stream->Read(&out, sizeof(T)) == 1;
}

} // namespace

CinematicCamera::~CinematicCamera()
{
    ReleaseTracks();
}

void CinematicCamera::ReleaseTracks()
{
    for (AnimationTrack*& t : m_Tracks)
    {
        if (t != nullptr)
            t->Release();
        // A null slot lets Load and the destructor both call this without releasing a track twice.
        t = nullptr;
    }
}

void CinematicCamera::SetName(const char* name)
{
    m_Name = name != nullptr ? name : "";
}

bool CinematicCamera::Load(const char* name)
{
    if (name == nullptr || name[0] == '\0')
    {
        LogWarning("WARNING: Cinematic camera without a name");
        return false;
    }
    BufString<32, 0> path;
    ResolvePathTo(name, path);
    IFileStream* stream = VFS_OpenFile(path.Get(), VFS_OPEN_EXISTING);
    if (stream == nullptr)
    {
        LogWarning("WARNING: Cinematic camera <%s> not found", name);
        return false;
    }
    // The result is held back so that the stream is closed on success and on failure alike.
    const bool ok = Load(stream);
    VFS_CloseFile(stream);
    if (!ok)
    {
        LogWarning("WARNING: Cinematic camera <%s> refused", name);
        return false;
    }
    SetName(name);
    return true;
}

bool CinematicCamera::Load(IFileStream* stream)
{
    if (stream == nullptr)
        return false;
    uint32_t magic = 0, chunkSize = 0, version = 0;
    if (!ReadValue(stream, magic) || !ReadValue(stream, chunkSize) || magic != kMagic || chunkSize == 0)
    {
        LogWarning("WARNING: Not a cinematic camera file (magic or size)");
        return false;
    }
    // A wrong version is a warning and a refused file: a failed assertion would end the game.
    if (!ReadValue(stream, version) || version != kVersion)
    {
        LogWarning("WARNING: Incorrect cinematic camera version! (%u)", version);
        return false;
    }
    uint8_t lookAt = 0;
    float fov = 0.0f;
    float pos[3], target[3], rot[4];
    // Values are read one by one because the flag takes a single byte and a struct would be
    // padded. With the three words before them they make 57 bytes ahead of the first track.
    if (!ReadValue(stream, lookAt) || !ReadValue(stream, fov) || !ReadValue(stream, pos) ||
        !ReadValue(stream, target) || !ReadValue(stream, rot))
    {
        LogWarning("WARNING: Cinematic camera file is cut short");
        return false;
    }
    // The header's values are kept only once every track is read; of a failed load the camera
    // keeps just the tracks read before the failure.
    ReleaseTracks();
    for (int32_t t = 0; t < NUM_TRACKS; ++t)
    {
        uint8_t present = 0;
        if (!ReadValue(stream, present))
        {
            LogWarning("WARNING: Cinematic camera file is cut short");
            return false;
        }
        // ReleaseTracks has left this slot null, which is how Update knows that a track is absent.
        if (present == 0)
            continue;
        auto* track = new AnimationTrack;
        if (!track->Load(stream))
        {
            // A track that cannot be read leaves the camera without it and ends the load.
            track->Release();
            LogWarning("WARNING: Cinematic camera track %d cannot be read", t);
            return false;
        }
        m_Tracks[t] = track;
    }
    // This replaces the whole flag word, so a fixed position or target set before the load is
    // dropped.
    m_CamFlags = lookAt != 0 ? uint32_t(CAM_LOOK_AT) : 0u;
    // The file holds radians and the field degrees: 0.7854 becomes 45, and ApplyTo converts it
    // back.
    m_FovDeg = fov * kRadToDeg;
    m_Position = Vector3(pos[0], pos[1], pos[2]);
    m_Target = Vector3(target[0], target[1], target[2]);
    m_Rotation = Quaternion(rot[0], rot[1], rot[2], rot[3]);
    return true;
}

float CinematicCamera::VideoAspect(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return 0.75f;
    // 1280 x 1024 gives 0.8 and is taken as 0.75, while 1920 x 1080 gives 0.5625 and is returned
    // as it is.
    const float aspect = float(height) / float(width);
    return aspect >= 0.75f && aspect < 0.81f ? 0.75f : aspect;
}

void CinematicCamera::ApplyTo(Camera& camera, int32_t* cursors) const
{
    const float fov = m_FovDeg * kDegToRad;
    const float aspect =
        g_pRenderSg != nullptr ? VideoAspect(g_pRenderSg->GetWidth(), g_pRenderSg->GetHeight()) : camera.m_Aspect;
    const float farPlane = r_farclip.GetFloat();
    // The setters mark both dirty flags without comparing, so this test spares a rebuild when
    // nothing differs.
    if (camera.m_Far != farPlane || camera.m_Fov != fov || camera.m_Aspect != aspect || camera.m_Near != 1.0f ||
        camera.m_ProjectionMode != 1)
    {
        camera.SetProjection(fov, aspect, 1.0f, farPlane);
        camera.SetProjectionMode(1);
    }
    if ((m_CamFlags & CAM_LOOK_AT) != 0)
    {
        // The mode must change first, since PlaceCamera turns the camera only without free axes.
        // SetTarget ignores an unchanged target, and then the direction from PlaceCamera is the
        // one that counts.
        camera.SetFreeAxes(false);
        PlaceCamera(camera, m_Position);
        camera.SetTarget(m_Target);
    }
    else
    {
        // SetAxes comes last because PlaceCamera may still aim at the old target, and the rotation
        // has to win.
        PlaceCamera(camera, m_Position);
        SetAxes(camera, m_Rotation);
    }
    if (cursors != nullptr)
        for (int32_t t = 0; t < NUM_TRACKS; ++t)
            cursors[t] = -1;
}

void CinematicCamera::Update(Camera& camera, float time, int32_t* cursors, float frameTime)
{
    int32_t scratch[NUM_TRACKS] = {-1, -1, -1, -1, -1};
    int32_t* hint = cursors != nullptr ? cursors : scratch;
    // Each update adds the mean frame time since the blend began, times the rate, which evens out
    // single long frames. At rate 0.5 and steady frames of 0.02 the factor grows by 0.01, so the
    // blend takes about 100 updates. The count is raised before the division and is never zero
    // there.
    if (m_BlendRate != 0.0f)
    {
        ++m_BlendFrames;
        m_BlendTime += frameTime;
        m_BlendFactor += (m_BlendTime / float(m_BlendFrames)) * m_BlendRate;
        // A zero rate ends the blend, but the lines below still run once more with factor 1 to
        // reach the end point.
        if (m_BlendFactor > 1.0f)
        {
            m_BlendFactor = 1.0f;
            m_BlendRate = 0.0f;
        }
        const float f = m_BlendFactor;
        m_Position = m_BlendFromPos + (m_BlendToPos - m_BlendFromPos) * f;
        m_Target = m_BlendFromTarget + (m_BlendToTarget - m_BlendFromTarget) * f;
    }
    // Without a fixed position or a track the camera stays where it is.
    Vector3 position = camera.m_Position;
    if ((m_CamFlags & CAM_FIXED_POSITION) != 0)
        position = m_Position;
    else if (m_Tracks[TRACK_POSITION] != nullptr)
        hint[TRACK_POSITION] = m_Tracks[TRACK_POSITION]->EvaluateVector3(time, position, hint[TRACK_POSITION]);
    if (std::memcmp(&position, &camera.m_Position, sizeof(Vector3)) != 0)
        PlaceCamera(camera, position);
    if (m_Tracks[TRACK_FOV] != nullptr)
    {
        float fov = camera.m_Fov;
        hint[TRACK_FOV] = m_Tracks[TRACK_FOV]->EvaluateFloat(time, fov, hint[TRACK_FOV]);
        // A track value of 1.2 at aspect 0.75 is stored as 0.9.
        fov *= camera.m_Aspect;
        if (fov != camera.m_Fov)
            camera.SetProjection(fov, camera.m_Aspect, camera.m_Near, camera.m_Far);
    }
    // The camera's own mode decides here, not CAM_LOOK_AT, so SetLookAt shows only after the next
    // ApplyTo.
    if (camera.m_FreeAxes != 0)
    {
        if (m_Tracks[TRACK_ROTATION] == nullptr)
            return;
        Quaternion q = m_Rotation;
        hint[TRACK_ROTATION] = m_Tracks[TRACK_ROTATION]->EvaluateQuat(time, q, hint[TRACK_ROTATION]);
        SetAxes(camera, q);
    }
    else
    {
        if ((m_CamFlags & CAM_FIXED_TARGET) != 0)
            camera.SetTarget(m_Target);
        else if (m_Tracks[TRACK_TARGET] != nullptr)
        {
            Vector3 target = camera.m_Target;
            hint[TRACK_TARGET] = m_Tracks[TRACK_TARGET]->EvaluateVector3(time, target, hint[TRACK_TARGET]);
            camera.SetTarget(target);
        }
        if (m_Tracks[TRACK_ROLL] != nullptr)
        {
            float roll = 0.0f;
            hint[TRACK_ROLL] = m_Tracks[TRACK_ROLL]->EvaluateFloat(time, roll, hint[TRACK_ROLL]);
            const Vector3 angles(0.0f, 0.0f, roll);
            // An unchanged roll ends the update early; a new position or field of view has marked
            // the view dirty by itself.
            if (std::memcmp(&angles, &camera.m_Angles, sizeof(Vector3)) == 0)
                return;
            camera.SetAngles(angles);
        }
    }
    camera.m_ViewDirty = true;
}

void CinematicCamera::SetFixedPosition(const Vector3* point)
{
    // Null hands control back to the position track, but m_Position keeps the last fixed point.
    if (point != nullptr)
    {
        m_Position = *point;
        m_CamFlags |= CAM_FIXED_POSITION;
    }
    else
        m_CamFlags &= ~uint32_t(CAM_FIXED_POSITION);
}

void CinematicCamera::SetFixedTarget(const Vector3* point)
{
    if (point != nullptr)
    {
        m_Target = *point;
        m_CamFlags |= CAM_FIXED_TARGET;
    }
    else
        m_CamFlags &= ~uint32_t(CAM_FIXED_TARGET);
}

void CinematicCamera::SetLookAt(bool on)
{
    if (on)
        m_CamFlags |= CAM_LOOK_AT;
    else
        m_CamFlags &= ~uint32_t(CAM_LOOK_AT);
}

void CinematicCamera::BlendTo(float rate, const Vector3& position, const Vector3& target)
{
    // Starting from the current values lets a new blend take over from a running one without a
    // jump. Update passes the blended values on only under CAM_FIXED_POSITION and
    // CAM_FIXED_TARGET, which are not set here.
    m_BlendFromPos = m_Position;
    m_BlendFromTarget = m_Target;
    m_BlendToPos = position;
    m_BlendToTarget = target;
    m_BlendFactor = 0.0f;
    m_BlendTime = 0.0f;
    m_BlendFrames = 0;
    m_BlendRate = rate;
}

void CinematicCamera::SetDof(uint32_t mode, const float* values)
{
    m_DofMode = mode;
    // Null changes the mode alone; otherwise values must point to four floats.
    if (values != nullptr)
        std::memcpy(m_DofValues, values, sizeof(m_DofValues));
}

} // namespace Vesk
