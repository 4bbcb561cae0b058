// The level's reader of the world file's chunks that the world does not read itself (entities,
// AI data, paths, triggers and the rest of the game's data). The world hands it each such chunk
// and each unknown sub-chunk of a brush, and tells it where the long chunks begin and end.
#pragma once

#include <cstdint>

class IFileStream;

namespace Vesk
{

class TWorldModel;

class ICustomLoad
{
public:
    // A chunk of the world file the world does not know; the stream stands after its header and
    // holds size bytes of payload. False when the chunk is not the listener's either.
    virtual bool Load(IFileStream* stream, uint32_t tag, uint32_t size) = 0;
    // A sub-chunk of a brush record the world does not know.
    virtual bool LoadCustomParams(IFileStream* stream, TWorldModel* brush, uint32_t tag)
    {
        (void)stream;
        (void)brush;
        (void)tag;
        return false;
    }
    virtual void BeginChunk(uint32_t tag) { (void)tag; }
    // 0..1 within the chunk begun last.
    virtual void SetProgress(float fraction) { (void)fraction; }
    virtual void EndChunk() {}

    virtual ~ICustomLoad() = default;
};

} // namespace Vesk
