// <version: vs_2_0>
// The full-screen quad of the world's post-processes, one texture coordinate set. The quad is
// moved half a pixel left and up (c0 = 1 / the target's size), so that each pixel's centre
// samples the texel it covers.
float4 Texel : register(c0);

struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = position + float4(-Texel.x, Texel.y, 0, 0) * position.w;
    o.uv = uv;
    return o;
}
