// A projector's parameters: its camera (position, direction, aspect, field of view, rotation,
// near plane, range, perspective), its texture, colour, flicker, on/off state and video, set
// and read by the level through the world interface.
#include <cstring>

#include "Core/Log.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{
// Applies a masked parameter block to a projector and reads one back. The mask chooses the groups:
// the camera groups are written first and raise the camera's dirty flags, then come texture,
// colour or flicker, on/off and video. When the mask holds a camera bit, the camera, the box, the
// receivers and the room placement are brought up to date at the end, in that order. Both
// directions find the projector through the same handle lookup and do nothing when it fails.
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979f;
// Flicker stops only when both x and y are below this: (0.0005, 0) stops it, (0.0005, 2) starts or
// restarts it.
constexpr float kBlinkStop = 0.001f;

// Exact comparison without a tolerance: the smallest difference counts as a change and makes the
// camera dirty.
bool Differs(const Vector3& a, const Vector3& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// The camera groups in their order; answers whether the view or the projection changed.
void ApplyCameraGroups(Camera& c, const WorldProjectorParams& p)
{
    // The order matters when several groups come in one call: range moves the target, position
    // then aims at that target, and an explicit direction comes last and overrides the aim.
    const uint32_t m = p.Mask;
    bool projection = false, view = false;
    if ((m & WorldProjectorParams::PRJ_ASPECT) != 0 && p.Aspect != c.m_Aspect)
    {
        c.m_Aspect = p.Aspect;
        projection = true;
    }
    // Degrees come in and radians are stored (90 becomes about 1.5708), so the comparison converts
    // first.
    if ((m & WorldProjectorParams::PRJ_FOV) != 0 && p.Fov * kDegToRad != c.m_Fov)
    {
        c.m_Fov = p.Fov * kDegToRad;
        projection = view = true;
    }
    // Only the z angle carries the rotation. The whole vector is compared, so leftover x or y
    // angles also count as a change and are reset to 0.
    if ((m & WorldProjectorParams::PRJ_ROTATION) != 0 && Differs(c.m_Angles, Vector3(0.0f, 0.0f, p.Rotation)))
    {
        c.m_Angles = Vector3(0.0f, 0.0f, p.Rotation);
        view = true;
    }
    if ((m & WorldProjectorParams::PRJ_NEAR) != 0 && p.Near != c.m_Near)
    {
        c.m_Near = p.Near;
        projection = true;
    }
    // The target is set again even when the range is unchanged, because an earlier move may have
    // left another target distance. Only a new far distance touches the projection.
    if ((m & WorldProjectorParams::PRJ_RANGE) != 0)
    {
        c.m_TargetDistance = p.Range;
        c.m_Target = c.m_Position + c.m_Direction * p.Range;
        if (p.Range != c.m_Far)
        {
            c.m_Far = p.Range;
            projection = true;
        }
    }
    if ((m & WorldProjectorParams::PRJ_POSITION) != 0 && Differs(p.Position, c.m_Position))
    {
        c.m_Position = p.Position;
        // Without free axes the camera keeps looking at its target while it moves. With the target
        // at (10,0,0), a move from the origin to (0,0,10) gives the direction (0.71,0,-0.71) and a
        // target distance of about 14.14, while m_Far stays 10.
        if (c.m_FreeAxes == 0)
        {
            const Vector3 d = c.m_Target - c.m_Position;
            const float length = d.GetLength();
            // A position exactly on the target gives no direction, so the old direction and
            // distance stay and nothing is divided by zero.
            if (length > 0.0f)
            {
                c.m_Direction = d * (1.0f / length);
                c.m_TargetDistance = length;
            }
        }
        view = true;
    }
    if ((m & WorldProjectorParams::PRJ_PERSPECTIVE) != 0)
    {
        // Every value other than 1 selects mode 0.
        const uint32_t mode = p.Perspective == 1 ? 1u : 0u;
        if (mode != c.m_ProjectionMode)
        {
            c.m_ProjectionMode = mode;
            projection = true;
        }
    }
    // The direction is stored as passed, not normalised, and the target is placed along it at the
    // current target distance, so a unit vector is expected.
    if ((m & WorldProjectorParams::PRJ_DIRECTION) != 0 && Differs(p.Direction, c.m_Direction))
    {
        c.m_Direction = p.Direction;
        c.m_Target = c.m_Position + c.m_Direction * c.m_TargetDistance;
        view = true;
    }
    if (projection)
        c.m_ProjectionDirty = true;
    // A new projection changes the view volume's planes too.
    if (view || projection)
        c.m_ViewDirty = true;
}
} // namespace

// Handles 0 and VESK_INVALID give null silently; any other handle that is not found also logs a
// warning with the caller's name in op. Callers must test for null.
ProjectorLight* TerrainWorld::GetProjector(WorldHandle handle, const char* op)
{
    if (handle == 0 || handle == VESK_INVALID)
        return nullptr;
    ProjectorLight* projector = m_ProjectorHandles.Get(handle);
    if (projector == nullptr)
        LogWarning("WARNING: TerrainWorld::%s() -> no projector <0x%X>", op, unsigned(handle));
    return projector;
}

// Starts, restarts or stops the flicker. DeleteProjector passes a default block to stop it, which
// gives the state back to the pool.
void TerrainWorld::SetProjectorBlink(ProjectorLight& projector, const TWorldFloat4& p)
{
    if (p.x < kBlinkStop && p.y < kBlinkStop)
    {
        // Only a state that this pool holds is handed back to it; in either case the pointer is
        // cleared.
        if (projector.m_Blink != nullptr && m_BlinkPool.Contains(projector.m_Blink))
            m_BlinkPool.Delete(projector.m_Blink);
        projector.m_Blink = nullptr;
        return;
    }
    if (projector.m_Blink == nullptr)
    {
        TWorldLight::BlinkEffect* b = m_BlinkPool.New();
        TWORLD_REPORT_UNLESS(b != nullptr, "0");
        if (b == nullptr)
            return; // the pool is shared with the lights: this projector stays steady
        // The colour is copied once, when the state is made; later colour changes reach BaseColor
        // through SetProjectorParams.
        b->BaseColor = projector.m_Color;
        b->ColorScale = 1.0f;
        projector.m_Blink = b;
    }
    projector.m_Blink->Restart(p);
}

void TerrainWorld::RunProjectorVideo(ProjectorLight& projector, const WorldProjectorParams& params)
{
    projector.m_VideoCommand = params.VideoCommand;
    if (params.VideoCommand != WorldProjectorParams::VIDEO_BIND)
        return;
    const char* name = params.VideoName != nullptr ? params.VideoName : "";
    // strncpy writes no terminator when the name fills the space, so the last byte is set
    // separately; longer names are cut.
    std::strncpy(projector.m_VideoName, name, sizeof(projector.m_VideoName) - 1);
    projector.m_VideoName[sizeof(projector.m_VideoName) - 1] = 0;
    // This system plays no videos: the projector keeps its texture, reports no bound video, and
    // the name is kept only to be read back.
    if (name[0] != 0)
        LogWarning(
            "WARNING: TerrainWorld::SetProjectorParams() -> projector <%s>: no video player for \"%s\"",
            projector.GetName(), projector.m_VideoName);
}

void TerrainWorld::SetProjectorParams(WorldHandle handle, const WorldProjectorParams* params)
{
    ProjectorLight* projector = GetProjector(handle, "SetProjectorParams");
    if (projector == nullptr || params == nullptr)
        return;
    const uint32_t m = params->Mask;
    ApplyCameraGroups(projector->m_Camera, *params);
    // Passing the texture already held leaves the counts alone, and null unbinds. The new texture
    // gains its reference before the old one is released, so it cannot vanish in between if only
    // the old one kept it alive.
    if ((m & WorldProjectorParams::PRJ_TEXTURE) != 0 && params->ProjectedTexture != projector->m_Texture)
    {
        if (params->ProjectedTexture != nullptr)
            params->ProjectedTexture->AddRef();
        if (projector->m_Texture != nullptr)
            projector->m_Texture->Release();
        projector->m_Texture = params->ProjectedTexture;
    }
    // Colour and flicker share params->Color, so only one can be read from it: with both bits set
    // it is taken as a colour and the flicker request is ignored.
    if ((m & WorldProjectorParams::PRJ_COLOR) != 0)
    {
        projector->m_Color = Vector3(params->Color.x, params->Color.y, params->Color.z);
        projector->m_ColorAlpha = params->Color.w;
        if (projector->m_Blink != nullptr)
            projector->m_Blink->BaseColor = projector->m_Color;
    }
    else if ((m & WorldProjectorParams::PRJ_BLINK) != 0)
        SetProjectorBlink(*projector, params->Color);
    // With both bits set the projector ends up on, since F_OFF is cleared after it is set.
    if ((m & WorldProjectorParams::PRJ_OFF) != 0)
        projector->m_Flags |= ProjectorLight::F_OFF;
    if ((m & WorldProjectorParams::PRJ_ON) != 0)
        projector->m_Flags &= ~uint32_t(ProjectorLight::F_OFF);
    if ((m & WorldProjectorParams::PRJ_VIDEO) != 0)
        RunProjectorVideo(*projector, *params);
    // Placement searches with the projector's box, so camera and box must be current before it
    // runs. The receivers belonged to the old view and are dropped.
    if ((m & WorldProjectorParams::PRJ_CAMERA) != 0)
    {
        projector->m_Camera.Update();
        projector->UpdateFrustumBox();
        ClearProjectorReceivers(*projector);
        PlaceProjector(*projector);
    }
}

// The caller fills Mask first; fields whose bit is clear, and the whole block when the handle
// fails, keep their contents.
void TerrainWorld::GetProjectorParams(WorldHandle handle, WorldProjectorParams* params)
{
    ProjectorLight* projector = GetProjector(handle, "GetProjectorParams");
    if (projector == nullptr || params == nullptr)
        return;
    const Camera& c = projector->m_Camera;
    const uint32_t m = params->Mask;
    if ((m & WorldProjectorParams::PRJ_POSITION) != 0)
        params->Position = c.m_Position;
    if ((m & WorldProjectorParams::PRJ_DIRECTION) != 0)
        params->Direction = c.m_Direction;
    if ((m & WorldProjectorParams::PRJ_ASPECT) != 0)
        params->Aspect = c.m_Aspect;
    if ((m & WorldProjectorParams::PRJ_FOV) != 0)
        params->Fov = c.m_Fov * kRadToDeg;
    if ((m & WorldProjectorParams::PRJ_ROTATION) != 0)
        params->Rotation = c.m_Angles.z;
    if ((m & WorldProjectorParams::PRJ_NEAR) != 0)
        params->Near = c.m_Near;
    // The range is read from the far distance, because a move can change the target distance
    // without changing the range.
    if ((m & WorldProjectorParams::PRJ_RANGE) != 0)
        params->Range = c.m_Far;
    if ((m & WorldProjectorParams::PRJ_PERSPECTIVE) != 0)
        params->Perspective = c.m_ProjectionMode == 1 ? 1u : 0u;
    // No reference is added here: the pointer is borrowed, and a caller that keeps it must take
    // its own.
    if ((m & WorldProjectorParams::PRJ_TEXTURE) != 0)
        params->ProjectedTexture = projector->m_Texture;
    if ((m & WorldProjectorParams::PRJ_COLOR) != 0)
        params->Color = {projector->m_Color.x, projector->m_Color.y, projector->m_Color.z, projector->m_ColorAlpha};
    // VideoCommand is an input here and names what is asked; for play and loop it is also
    // overwritten with the answer.
    if ((m & WorldProjectorParams::PRJ_VIDEO) != 0)
    {
        // No video ever plays: none is bound, none plays, its position is 0.
        switch (params->VideoCommand)
        {
        case WorldProjectorParams::VIDEO_BIND:
            params->Video = nullptr;
            break;
        case WorldProjectorParams::VIDEO_PLAY:
        case WorldProjectorParams::VIDEO_LOOP:
            params->VideoCommand = 0;
            break;
        case WorldProjectorParams::VIDEO_SEEK:
            params->VideoTime = 0.0f;
            break;
        default:
            break;
        }
    }
}

} // namespace Vesk
