// Any bytes as the task schedule of a guard whose task kinds are the anchor task
// ("TASK_ANCHORS") and the animation task ("TASK_ANIMATION"), on a level with twelve benches:
// the schedule loads each entry's record. A record that loads saves, loads again the same, and
// the change phases that end its tasks run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "AI/tactics/AI_AnchorManager.h"
#include "support/AnchorChunkWriter.h"

#include "../ScheduleRecordRoundTrip.h"
#include "../aianchors/AnchorFuzzCommon.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_ANCHORS", INT_TASK_ANCHOR, 0},
    {"TASK_ANIMATION", INT_TASK_ANIMATION, 1},
};

// Twelve benches of the demo's anchor script, 20 units apart.
void LoadBenches(vfuzz::TaskKindsFactory& factory)
{
    AnchorManager* anchors = factory.manager.GetComponent<AnchorManager>();
    if (anchors == nullptr)
        return;
    vfuzz::LoadDemoAnchorClasses(*anchors);
    anchorchunk::Buffer b;
    b.floats = {2.0f, 1.0f, 8.0f};
    b.ints = {0};
    const uint32_t script = b.AddString(demo::kDemoAnchorScript);
    for (int i = 1; i <= 12; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "B%03d", i);
        anchorchunk::Record bench{anchorchunk::Code("BNCH"), anchorchunk::Code(name)};
        bench.stringIndex = script;
        bench.position = {0.0f, 0.0f, -20.0f * float(i)};
        b.anchors.push_back(bench);
    }
    const std::vector<uint8_t> bytes = anchorchunk::Data(b);
    anchors->LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size, &LoadBenches);
}
