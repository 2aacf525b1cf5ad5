// The blur effect, "[shared]\Shaders\GaussianBlur.fx.prd": a separable Gaussian over
// "gGaussianTarget", horizontal ("GaussianIdx" 0) or vertical (1), steps of "gTexelSize".
// The shadow maps keep it loaded; no blur pass runs.

texture gGaussianTarget;
int GaussianIdx = 0;
float gTexelSize = 0.0;

sampler sTarget {
    Texture = gGaussianTarget;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
}

glsl vsBlur {
    out vec2 uv;
    void main()
    {
        uv = d3d_TexCoord0.xy;
        gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0));
    }
}
glsl fsBlur {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        const float weights[3] = float[3](0.4026, 0.2442, 0.0545);
        vec2 step = GaussianIdx == 0 ? vec2(gTexelSize, 0.0) : vec2(0.0, gTexelSize);
        vec4 sum = texture(sTarget, uv) * weights[0];
        for (int i = 1; i < 3; ++i)
            sum += (texture(sTarget, uv + step * float(i)) + texture(sTarget, uv - step * float(i))) * weights[i];
        colour = sum;
    }
}
technique Blur {
    pass { vertex = vsBlur; fragment = fsBlur; }
}
