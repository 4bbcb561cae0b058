// Cut-scene cameras loaded from "MACV" files: a start position, target and rotation, optional
// animation tracks of position, rotation, target, field of view and roll, a linear blend towards
// a new position and target, and the depth-of-field values the level reads when it renders. A
// cinematic camera draws nothing: it writes its state into a scene camera when applied and on
// every update.
#pragma once

#include <bit>
#include <cstdint>

#include "Core/BufString.h"
#include "Math/Vector4.h"

class IFileStream;

namespace Vesk
{

class AnimationTrack;
class Camera;
class ConVar;

// The far clipping distance of the world's views.
extern ConVar r_farclip;

class CinematicCamera
{
public:
    static constexpr uint32_t kVersion = 256;
    static constexpr float kRadToDeg = 57.2957763671875f;

    // Camera flags.
    enum : uint32_t
    {
        CAM_FIXED_POSITION = 1, // m_Position instead of the position track
        CAM_FIXED_TARGET = 2,   // m_Target instead of the target track
        CAM_LOOK_AT = 4,
    };
    // The tracks, in file and cursor order.
    enum Track : int32_t
    {
        TRACK_POSITION = 0,
        TRACK_ROTATION = 1,
        TRACK_TARGET = 2,
        TRACK_FOV = 3,
        TRACK_ROLL = 4,
        NUM_TRACKS = 5,
    };

    CinematicCamera() = default;
    virtual ~CinematicCamera();
    CinematicCamera(const CinematicCamera&) = delete;
    CinematicCamera& operator=(const CinematicCamera&) = delete;

    void SetName(const char* name);
    const char* GetName() const { return m_Name.Get(); }
    // Reads the file through the resolved path; false (with a warning) when it cannot be opened or
    // read, or has a wrong magic, size or version. Tracks already read are kept.
    bool Load(const char* name);
    bool Load(IFileStream* stream);

    // Sets the camera to this one's state; every cursor goes back to -1.
    void ApplyTo(Camera& camera, int32_t* cursors) const;
    void Update(Camera& camera, float time, int32_t* cursors, float frameTime);

    void SetFixedPosition(const Vector3* point);
    void SetFixedTarget(const Vector3* point);
    void SetLookAt(bool on);
    void BlendTo(float rate, const Vector3& position, const Vector3& target);
    void SetDof(uint32_t mode, const float* values);

    // Video-mode height over width, with 0.75 up to 0.81 taken as 0.75.
    static float VideoAspect(uint32_t width, uint32_t height);
    const AnimationTrack* GetTrack(int32_t t) const { return t >= 0 && t < NUM_TRACKS ? m_Tracks[t] : nullptr; }
    bool IsBlending() const { return m_BlendRate != 0.0f; }

    BufString<32, 0> m_Name;
    float m_FovDeg = 45.0f;
    uint32_t m_CamFlags = 0;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Target{0.0f, 0.0f, 1.0f};
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    AnimationTrack* m_Tracks[NUM_TRACKS] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    uint32_t m_DofMode = std::bit_cast<uint32_t>(-1.0f);
    float m_DofValues[4] = {0.0f, 0.0f, 1.0f, 255.0f};
    float m_BlendRate = 0.0f;
    float m_BlendFactor = 0.0f;
    Vector3 m_BlendFromPos{0.0f, 0.0f, 0.0f};
    Vector3 m_BlendFromTarget{0.0f, 0.0f, 0.0f};
    Vector3 m_BlendToPos{0.0f, 0.0f, 0.0f};
    Vector3 m_BlendToTarget{0.0f, 0.0f, 0.0f};
    float m_BlendTime = 0.0f;
    int32_t m_BlendFrames = 0;

private:
    void ReleaseTracks();
};

} // namespace Vesk
