// The listener of the XAudio2-shaped back-end.
#include "Audio/AudioListener2.h"

namespace Vesk
{

// Starts the listener at the origin facing +z with +y up, perpendicular unit vectors as X3DAudio
// requires. The listener record points at the m_Cone member, so a member-wise copy would still
// refer to the cone of the object it was copied from.
AudioListener2::AudioListener2()
{
    m_X3DListener.OrientFront = {0.0f, 0.0f, 1.0f};
    m_X3DListener.OrientTop = {0.0f, 1.0f, 0.0f};
    m_X3DListener.Position = {0.0f, 0.0f, 0.0f};
    m_X3DListener.Velocity = {0.0f, 0.0f, 0.0f};
    m_X3DListener.pCone = &m_Cone;
    const float pi = 3.14159265358979f;
    // Angles are full widths in radians: 5 * pi / 6 is 150 degrees and 11 * pi / 6 is 330.
    // X3DAudio blends from the inner to the outer values between them.
    m_Cone.InnerAngle = 5.0f * pi / 6.0f;
    m_Cone.OuterAngle = 11.0f * pi / 6.0f;
    m_Cone.InnerVolume = 1.0f;
    m_Cone.OuterVolume = 0.75f;
    m_Cone.InnerLPF = 0.0f;
    m_Cone.OuterLPF = 0.25f;
    m_Cone.InnerReverb = 0.708f;
    m_Cone.OuterReverb = 1.0f;
}

void AudioListener2::SetDopplerFactor(float factor)
{
    m_DopplerFactor = factor;
    m_Changed = 1;
}

void AudioListener2::SetVelocity(float x, float y, float z)
{
    m_X3DListener.Velocity = {x, y, z};
    m_Changed = 1;
}

void AudioListener2::SetPosition(float x, float y, float z)
{
    m_X3DListener.Position = {x, y, z};
    m_Changed = 1;
}

void AudioListener2::SetOrientFront(float x, float y, float z)
{
    m_X3DListener.OrientFront = {x, y, z};
    m_Changed = 1;
}

void AudioListener2::SetOrientTop(float x, float y, float z)
{
    m_X3DListener.OrientTop = {x, y, z};
    m_Changed = 1;
}

void AudioListener2::SetRolloffFactor(float factor)
{
    m_RolloffFactor = factor;
    m_Changed = 1;
}

namespace
{
void Out(const audio::X3DAUDIO_VECTOR& v, float* x, float* y, float* z)
{
    // A null output is skipped, so a caller can ask for a single component.
    if (x != nullptr)
        *x = v.x;
    if (y != nullptr)
        *y = v.y;
    if (z != nullptr)
        *z = v.z;
}
} // namespace

void AudioListener2::GetVelocity(float* x, float* y, float* z)
{
    Out(m_X3DListener.Velocity, x, y, z);
}

void AudioListener2::GetPosition(float* x, float* y, float* z)
{
    Out(m_X3DListener.Position, x, y, z);
}

void AudioListener2::GetOrientFront(float* x, float* y, float* z)
{
    Out(m_X3DListener.OrientFront, x, y, z);
}

void AudioListener2::GetOrientTop(float* x, float* y, float* z)
{
    Out(m_X3DListener.OrientTop, x, y, z);
}

bool AudioListener2::Commit(bool deferred)
{
    (void)deferred;
    // The setters have already stored their values, so committing just raises the changed mark,
    // deferred or not.
    m_Changed = 1;
    return true;
}

} // namespace Vesk
