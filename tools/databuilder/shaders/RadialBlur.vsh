// <version: vs_2_0>
// The radial blur's quad: the texture coordinate and four copies of it turned about the screen's
// centre by the rotations in c1 to c4 (cos, -sin, sin, cos), in pixels (c0 = 1 / size, size) so
// that the turn keeps its shape on a wide screen.
float4 Texel : register(c0);
float4 Rotation[4] : register(c1);

struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float2 uv2 : TEXCOORD2;
    float2 uv3 : TEXCOORD3;
    float2 uv4 : TEXCOORD4;
};

float2 Turn(float2 p, float4 r, float4 texel)
{
    return float2(dot(p, r.xy), dot(p, r.zw)) * texel.xy + 0.5;
}

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = position + float4(-Texel.x, Texel.y, 0, 0) * position.w; // half a pixel, as PostProcessSimple.vsh
    o.uv = uv;
    float2 p = (uv - 0.5) * Texel.zw;
    o.uv1 = Turn(p, Rotation[0], Texel);
    o.uv2 = Turn(p, Rotation[1], Texel);
    o.uv3 = Turn(p, Rotation[2], Texel);
    o.uv4 = Turn(p, Rotation[3], Texel);
    return o;
}
