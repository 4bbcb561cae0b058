// The listener of the XAudio2-shaped back-end: a plain record of 3D listener values that the
// server's frame update reads under the listener's busy counter.
#pragma once

#include "Audio/AudioServer.h"
#include "Platform/audio/X3DAudio.h"

namespace Vesk
{

class AudioListener2 final : public IAudioListener
{
public:
    AudioListener2();

    void SetDopplerFactor(float factor) override;
    void SetVelocity(float x, float y, float z) override;
    void SetPosition(float x, float y, float z) override;
    void SetOrientFront(float x, float y, float z) override;
    void SetOrientTop(float x, float y, float z) override;
    void SetRolloffFactor(float factor) override;
    void GetVelocity(float* x, float* y, float* z) override;
    void GetPosition(float* x, float* y, float* z) override;
    void GetOrientFront(float* x, float* y, float* z) override;
    void GetOrientTop(float* x, float* y, float* z) override;
    float GetRolloffFactor() override { return m_RolloffFactor; }
    float GetDopplerFactor() override { return m_DopplerFactor; }
    bool Commit(bool deferred) override;

    const audio::X3DAUDIO_LISTENER& GetX3DListener() const { return m_X3DListener; }
    const audio::X3DAUDIO_CONE& GetCone() const { return m_Cone; }

private:
    float m_RolloffFactor = 1.0f;
    float m_DopplerFactor = 1.0f;
    audio::X3DAUDIO_LISTENER m_X3DListener;
    audio::X3DAUDIO_CONE m_Cone;
};

} // namespace Vesk
