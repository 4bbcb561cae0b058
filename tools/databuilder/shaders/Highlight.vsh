// <version: vs_2_0>
// A highlighted object redrawn over its own pixels: its position in the frame only.
float4x4 TWorldViewProjection;

float4 VS(float4 position : POSITION) : POSITION
{
    return mul(position, TWorldViewProjection);
}
