// The demo level's shot camera: a cinematic camera file whose keys are counted in frames of the
// game's run. The headless run draws the level from it in the few frames before each of its
// pictures: inside the store room, turning over the lamp's crates and their cube shadows with the
// projector's window of light on the floor beside them, then over the yard, turning towards the
// flag on its pole and the post with its sun shadow.
#include "level/LevelDemo.h"

#include "landscape/LandscapeWriters.h"

namespace Vesk::levelwriters
{

std::vector<uint8_t> DemoLevelShotCamera()
{
    landscape::CameraFile cam;
    cam.LookAt = true;
    cam.Fov = 0.9f;
    writers::TrackRecord position, target;
    position.mode = target.mode = 1; // linear: each picture's turn is its own
    position.type = target.type = 2;
    for (const DemoShotKey& k : DemoLevelShotKeys())
    {
        writers::TrackKey p, t;
        p.time = t.time = float(k.frame);
        p.value = {k.eye[0], k.eye[1], k.eye[2], 0.0f};
        t.value = {k.target[0], k.target[1], k.target[2], 0.0f};
        position.keys.push_back(p);
        target.keys.push_back(t);
    }
    const DemoShotKey& first = DemoLevelShotKeys().front();
    for (int32_t i = 0; i < 3; ++i)
        cam.Position[i] = first.eye[i], cam.Target[i] = first.target[i];
    cam.Tracks[0] = position;
    cam.Tracks[2] = target;
    return landscape::CinematicCameraFile(cam);
}

namespace
{

// A key of the shot camera, its eye and target given in the demo's unit of length.
DemoShotKey Key(uint32_t frame, const gamechunks::Vec3& eye, const gamechunks::Vec3& target)
{
    const gamechunks::Vec3 e = DemoAt(eye.x, eye.y, eye.z), t = DemoAt(target.x, target.y, target.z);
    return {frame, {e.x, e.y, e.z}, {t.x, t.y, t.z}};
}

} // namespace

const std::vector<DemoShotKey>& DemoLevelShotKeys()
{
    // Each picture's view turns a little over the frames before it (the motion blur of a turning
    // camera), from the lead frames on.
    static const std::vector<DemoShotKey> keys = {
        // The store room: from under the ceiling in the corner by the door, the lamp and its
        // crates on the left with their cube shadows on the floor, the projector's window of light
        // on the right.
        Key(kDemoShotFrames[0] - kDemoShotLeadFrames, {4.3f, 3.7f, 0.5f}, {-1.6f, 1.8f, 4.3f}),
        Key(kDemoShotFrames[0], {4.3f, 3.7f, 0.5f}, {-1.0f, 1.8f, 4.5f}),
        // The yard: from the slope south-east of it, the flag waving on its pole in the upper left, the
        // post on the right and the sun's shadow it throws beyond it.
        Key(kDemoShotFrames[1] - kDemoShotLeadFrames, {21.0f, 6.0f, 22.0f}, {9.4f, 0.0f, 14.2f}),
        Key(kDemoShotFrames[1], {21.0f, 6.0f, 22.0f}, {10.0f, 0.0f, 14.0f}),
    };
    return keys;
}

} // namespace Vesk::levelwriters
