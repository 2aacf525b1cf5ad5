// The variance-shadow-map effect, "[shared]\Shaders\VarianceShadowMap.fx.prd": the shadow
// casters drawn from the light write two moments of their light-space depth d (the shadow
// matrix's z, 0 at the light view's near plane, 1 at its far one) into the A8R8G8B8 target,
// each as 16-bit fixed point over two 8-bit channels:
//
//   q(v)   = round(saturate(v) x 65535)
//   r, g   = high and low byte of q(d)          (the first moment, d)
//   b, a   = high and low byte of q(d x d)      (the second moment, d^2)
//   read   v = (high x 256 + low) / 65535, the bytes as 0..255
//
// The clear 0xFFFFFFFF reads as depth 1, second moment 1: nothing in front, unshadowed.
// "SkinningIdx" 0 draws rigid content; 1 skins the position by the four bone matrices
// "aBone" of the vertex's blend indices and weights first. mOTP and aBone are the
// standard effect's shared parameters, so the device's uploads reach this effect too.

shared float4x4 mOTP;
shared float4x3 aBone[64];
int SkinningIdx = 0;

glsl vsShadow {
    out float depth;
    void main()
    {
        vec3 p = d3d_Position.xyz;
        if (SkinningIdx == 1) {
            vec3 s = vec3(0.0);
            for (int i = 0; i < 4; ++i)
                s += d3d_BlendWeight[i] * (aBone[int(d3d_BlendIndices[i]) & 63] * vec4(p, 1.0));
            p = s;
        }
        vec4 clip = mOTP * vec4(p, 1.0);
        depth = clip.z / clip.w;
        gl_Position = d3dPosition(clip);
    }
}
glsl fsShadow {
    in float depth;
    layout(location = 0) out vec4 colour;
    vec2 fixed16(float v)
    {
        float q = floor(clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
        float high = floor(q / 256.0);
        return vec2(high, q - high * 256.0) / 255.0;
    }
    void main()
    {
        colour = vec4(fixed16(depth), fixed16(depth * depth));
    }
}
technique Shadow {
    pass { vertex = vsShadow; fragment = fsShadow; }
}
