#include "world/DemoAnchors.h"

#include "AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"

namespace Vesk::worldfile
{

Bytes DemoAnchorChunk()
{
    namespace ac = anchorchunk;
    ac::Buffer b;
    // The bench's execute, notify and use times, then the phone's call time.
    b.floats = {2.0f, 1.0f, 8.0f, 3.0f};
    // The bench's use group.
    b.ints = {0};
    // The bench against the hall's middle waypoint (GUID 1002 at (0, 0, -4)), facing the door.
    ac::Record bench{ac::Code("BNCH"), ac::Code("BN01")};
    bench.stringIndex = b.AddString(demo::kDemoAnchorScript);
    bench.guid = 1002;
    bench.position = {1.0f, 0.0f, -4.0f};
    bench.direction = {0.0f, 0.0f, 1.0f};
    // The alarm phone on the store's west wall, reached from its waypoint (GUID 1006 at (-3, 0, 5));
    // it plays its animation ("Play animation", the second bool).
    ac::Record phone{ac::Code("ALRM"), ac::Code("PH01")};
    phone.floatIndex = 3;
    phone.intIndex = 1;
    phone.stringIndex = b.AddString("phone_call");
    phone.bools = 0x2;
    phone.guid = 1006;
    phone.position = {-4.5f, 0.0f, 5.0f};
    phone.direction = {-1.0f, 0.0f, 0.0f};
    b.anchors = {bench, phone};
    // guard11's own alarm phone on the hall's west wall, reached from the hall's corner waypoint
    // (GUID 1000 at (-3, 0, -8)); it shares the store phone's parameters.
    ac::Record hallPhone = phone;
    hallPhone.id = ac::Code("PH02");
    hallPhone.guid = 1000;
    hallPhone.position = {-4.5f, 0.0f, -8.0f};
    b.anchors.push_back(hallPhone);
    return ac::Body(b);
}

void AddDemoAnchorChunk(WorldComposer& file)
{
    file.AddChunk(anchorchunk::TAG, DemoAnchorChunk());
}

} // namespace Vesk::worldfile
