// An AI player's vision job: how well he is seen where he stands, measured on the service thread
// by the perception's vision analyzer and answered to the player (OnAsyncResult with JOB_KIND and
// the visibility as a float). The perception registers the job's maker when the program starts;
// without one the player starts no job and keeps the visibility he has.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Manager;

class PlayerVisionJob : public IAsyncWorker
{
public:
    // The job kind of a player's vision result.
    static constexpr uint32_t JOB_KIND = 0x30001;

    // What the AI player keeps of a job: its query flags (1: the light term), position and the
    // two weights.
    struct Probe
    {
        uint32_t mode = 1;
        Vector3 position{0.0f, 0.0f, 0.0f};
        float first = 1.0f;  // coeff0, the light weight
        float second = 1.0f; // coeff1, the grass weight
    };

    using IAsyncWorker::IAsyncWorker;
    virtual const Probe& GetProbe() const = 0;

    using Maker = PlayerVisionJob* (*)(Manager* manager, IAsyncCallback* receiver, uint32_t request,
                                       const Probe& probe);
    static void SetMaker(Maker maker);
    // A job for the receiver in the AI dynamic space, its one reference the caller's; null without
    // a maker.
    static PlayerVisionJob* New(Manager* manager, IAsyncCallback* receiver, uint32_t request, const Probe& probe);
};

} // namespace Vesk::kavrel::ai
