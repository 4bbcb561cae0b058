// <version: vs_2_0>
// The full-screen quad of the world's post-processes: the position as given, one texture
// coordinate set.
struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = position;
    o.uv = uv;
    return o;
}
