// Occluder meshes from streams and model-file chunks: a box's planes, centre and bounds; empty
// occluders; records cut short or naming entries past their arrays.
#include "MeshSystem/VmfOccluder.h"

#include "Animation/tests/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace Vesk
{
namespace
{

using test::Bytes;
using writers::OccluderDesc;

// Reads the bytes both ways: from a stream and from memory. Returns whether both agreed on ok.
bool ReadBoth(const Bytes& bytes, VmfOccluder& fromStream, VmfOccluder& fromMemory)
{
    const bool memory = fromMemory.LoadFromMemory(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    bool stream = false;
    if (bytes.empty())
        stream = memory;
    else
    {
        test::MemoryFile file("occluder.bin", bytes);
        IFileStream* s = VFS_OpenFile("occluder.bin", VFS_OPEN_EXISTING);
        EXPECT_NE(s, nullptr);
        if (s != nullptr)
        {
            stream = fromStream.Load(s, true, true);
            VFS_CloseFile(s);
        }
    }
    EXPECT_EQ(stream, memory);
    return stream && memory;
}

TEST(VmfOccluder, ABoxGetsItsPlanesCentreAndBounds)
{
    OccluderDesc box = writers::BoxOccluder({-1, 0, 2}, {3, 2, 4});
    // The first corner alone decides the plane: give the +x face a first corner off the face.
    box.cornerVertices[size_t(box.faces[1].first)] = 0; // vertex (-1, 0, 2)
    const Bytes bytes = writers::OccluderBytes(box);
    VmfOccluder stream, memory;
    ASSERT_TRUE(ReadBoth(bytes, stream, memory));
    for (const VmfOccluder* o : {&stream, &memory})
    {
        EXPECT_EQ(o->m_NumVertices, 8);
        EXPECT_EQ(o->m_NumEdges, 12);
        EXPECT_EQ(o->m_NumFaceVertices, 24);
        ASSERT_EQ(o->m_NumFaces, 6);
        EXPECT_EQ(o->m_Centre, Vector3(1, 1, 3));
        EXPECT_EQ(o->m_Bounds.min, Vector3(-1, 0, 2));
        EXPECT_EQ(o->m_Bounds.max, Vector3(3, 2, 4));
        EXPECT_EQ(o->m_Faces[0].D, -1.0f); // -x face through x = -1: -(-1 * -1)
        EXPECT_EQ(o->m_Faces[1].D, 1.0f);  // +x normal, first corner at x = -1
        EXPECT_EQ(o->m_Faces[3].D, -2.0f); // +y face through y = 2
        EXPECT_EQ(o->m_Faces[5].NumCorners, 4);
        EXPECT_EQ(o->m_Faces[5].First, o->m_FaceVertices + 20);
        EXPECT_EQ(o->m_Edges[11].V[1], 7);
    }
    // Bounds and centre only when asked, from a stream.
    test::MemoryFile file("plain.bin", bytes);
    IFileStream* s = VFS_OpenFile("plain.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    VmfOccluder plain;
    EXPECT_TRUE(plain.Load(s, false, false));
    VFS_CloseFile(s);
    EXPECT_EQ(plain.m_Centre, Vector3(0, 0, 0));
    EXPECT_EQ(plain.m_Bounds.max, Vector3(0, 0, 0));
    test::WriteSeed("mesh_occluder", "box", bytes);
}

TEST(VmfOccluder, ACountOfZeroOrBelowGivesAnEmptyOccluder)
{
    for (int which = 0; which < 4; ++which)
    {
        writers::ByteWriter w;
        for (int i = 0; i < 4; ++i)
            w.I32(i == which ? (which % 2 == 0 ? 0 : -3) : 5);
        VmfOccluder stream, memory;
        EXPECT_TRUE(ReadBoth(w.Get(), stream, memory)) << which;
        EXPECT_EQ(memory.m_NumFaces, 0);
        EXPECT_EQ(memory.m_Vertices, nullptr);
    }
}

TEST(VmfOccluder, RefusesRecordsCutShortOrPointingPastTheirArrays)
{
    const OccluderDesc good = writers::BoxOccluder({0, 0, 0}, {1, 1, 1});
    const Bytes bytes = writers::OccluderBytes(good);
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        test::LogLines log;
        VmfOccluder stream, memory;
        const Bytes part(bytes.begin(), bytes.begin() + long(cut));
        EXPECT_FALSE(ReadBoth(part, stream, memory)) << cut;
        EXPECT_EQ(memory.m_NumFaces, 0);
        EXPECT_EQ(stream.m_NumFaces, 0);
    }
    using Edit = std::function<void(OccluderDesc&)>;
    const struct
    {
        const char* what;
        Edit edit;
    } kCases[] = {
        {"corner vertex", [](OccluderDesc& o) { o.cornerVertices[5] = 8; }},
        {"corner edge", [](OccluderDesc& o) { o.cornerEdges[23] = 12; }},
        {"edge vertex", [](OccluderDesc& o) { o.edges[3][1] = 8; }},
        {"edge first vertex", [](OccluderDesc& o) { o.edges[4][0] = 8; }}, // one past the eight
        {"negative first corner", [](OccluderDesc& o) { o.faces[2].first = -1; }},
        {"corners past the list", [](OccluderDesc& o) { o.faces[5].first = 21; }},
        {"no corners", [](OccluderDesc& o) { o.faces[0].corners = 0; }},
        {"many corners", [](OccluderDesc& o) { o.faces[1].corners = 0xFFFF; }},
    };
    for (const auto& c : kCases)
    {
        OccluderDesc bad = good;
        c.edit(bad);
        const Bytes b = writers::OccluderBytes(bad);
        test::LogLines log;
        VmfOccluder stream, memory;
        EXPECT_FALSE(ReadBoth(b, stream, memory)) << c.what;
        EXPECT_TRUE(log.Contains("WARNING: Occluder of <")) << c.what;
        EXPECT_EQ(memory.m_Vertices, nullptr) << c.what;
        test::WriteSeed("mesh_occluder", std::string("bad_") + c.what, b);
    }
    // Counts far past the data are refused before anything is allocated.
    writers::ByteWriter huge;
    for (int32_t v : {0x10000000, 0x10000000, 0x10000000, 0x10000000})
        huge.I32(v);
    test::LogLines log;
    VmfOccluder stream, memory;
    EXPECT_FALSE(ReadBoth(huge.Get(), stream, memory));
    EXPECT_TRUE(log.Contains("counts larger than the data"));
}

} // namespace
} // namespace Vesk
