#include "world/DemoAnchors.h"

#include "AIAnchorDemo.h"
#include "AITaskDemo.h"
#include "game/DemoScale.h"
#include "support/AnchorChunkWriter.h"
#include "world/DemoCrates.h"

namespace Vesk::worldfile
{

Bytes DemoAnchorChunk()
{
    namespace ac = anchorchunk;
    ac::Buffer b;
    // The anchors stand on the floors' top: the characters that use them are blended to their
    // places, height and all.
    const auto onFloor = [](float x, float z) {
        return ac::Point{x * kDemoScale, kDemoFloorTop, z * kDemoScale};
    };
    // The bench's execute, notify and use times, then the phone's call time.
    b.floats = {2.0f, 1.0f, 8.0f, 3.0f};
    // The benches' use groups: the store's bench, then those of guard09's round.
    b.ints = {demo::kDemoIdleBenchGroup, demo::kDemoRoundBenchGroup};
    // The store's bench against its east wall by the waypoint GUID 1005 at (3, 2), facing into the
    // room: the standing guard's, a few steps from his post and off the patrol's way, so that he
    // never crosses the hall's doorway to sit.
    ac::Record bench{ac::Code("BNCH"), ac::Code("BN01")};
    bench.stringIndex = b.AddString(demo::kDemoAnchorScript);
    bench.guid = 1005;
    bench.position = onFloor(4.5f, 2.0f);
    bench.direction = {-1.0f, 0.0f, 0.0f};
    // The alarm phone on the store's west wall, reached from its waypoint (GUID 1006 at (-3, 5) on the
    // floor); it plays its animation ("Play animation", the second bool).
    ac::Record phone{ac::Code("ALRM"), ac::Code("PH01")};
    phone.floatIndex = 3;
    phone.intIndex = uint32_t(b.ints.size()); // the class has no ints
    phone.stringIndex = b.AddString("phone_call");
    phone.bools = 0x2;
    phone.guid = 1006;
    phone.position = onFloor(-4.5f, 5.0f);
    phone.direction = {-1.0f, 0.0f, 0.0f};
    b.anchors = {bench, phone};
    // The patrol's window in the store's far corner, beside the round's point (3, 0, 8) (its
    // waypoint GUID 1007): the patrolling guards look out of it for 5 s with the idle animation
    // (the window's animation name and look side, then its use time).
    ac::Record window{ac::Code("WNDW"), ac::Code("WN01")};
    window.stringIndex = b.AddString(demo::kDemoIdleAnimation);
    b.AddString("left");
    b.floats.push_back(5.0f);
    window.floatIndex = uint32_t(b.floats.size() - 1);
    b.ints.push_back(0); // its look: the first of the class's list
    window.intIndex = uint32_t(b.ints.size() - 1);
    window.guid = 1007;
    window.position = onFloor(3.5f, 8.5f);
    window.direction = {0.0f, 0.0f, 1.0f};
    b.anchors.push_back(window);
    // Guard09's round in the hall (the anchor task): a bench at the hall's east waypoint (GUID 1001
    // at (3, -8)), then one at its west waypoint (GUID 1000 at (-3, -8)), both facing the door.
    ac::Record east = bench;
    east.id = ac::Code("GA01");
    east.intIndex = 1; // his use group
    east.guid = 1001;
    east.position = onFloor(4.0f, -8.0f);
    east.direction = {0.0f, 0.0f, 1.0f};
    ac::Record west = east;
    west.id = ac::Code("GA02");
    west.guid = 1000;
    west.position = onFloor(-4.0f, -8.0f);
    b.anchors.push_back(east);
    b.anchors.push_back(west);
    // The search corners a searching guard looks into: the hall's west corner (by its waypoint,
    // GUID 1000 at (-3, -8)) and the store's far corner (GUID 1007 at (3, 8)); each looks
    // about for its use time (the float pool's last entry) with its animation.
    b.floats.push_back(3.0f);
    const uint32_t lookAround = b.AddString("look_around");
    ac::Record hallCorner{ac::Code("SRCH"), ac::Code("SR01")};
    hallCorner.floatIndex = uint32_t(b.floats.size() - 1);
    hallCorner.intIndex = uint32_t(b.ints.size()); // the class has no ints
    hallCorner.stringIndex = lookAround;
    hallCorner.guid = 1000;
    hallCorner.position = onFloor(-3.5f, -8.5f);
    hallCorner.direction = {-1.0f, 0.0f, 0.0f};
    ac::Record storeCorner = hallCorner;
    storeCorner.id = ac::Code("SR02");
    storeCorner.guid = 1007;
    storeCorner.position = onFloor(3.5f, 8.5f);
    storeCorner.direction = {1.0f, 0.0f, 0.0f};
    b.anchors.push_back(hallCorner);
    b.anchors.push_back(storeCorner);
    // guard11's own alarm phone on the hall's west wall, reached from the hall's corner waypoint
    // (GUID 1000 at (-3, -8)); it shares the store phone's parameters.
    ac::Record hallPhone = phone;
    hallPhone.id = ac::Code("PH02");
    hallPhone.guid = 1000;
    hallPhone.position = onFloor(-4.5f, -8.0f);
    b.anchors.push_back(hallPhone);
    return ac::Body(b);
}

void AddDemoAnchorChunk(WorldComposer& file)
{
    file.AddChunk(anchorchunk::TAG, DemoAnchorChunk());
}

} // namespace Vesk::worldfile
