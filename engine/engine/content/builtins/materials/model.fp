#version 120
// The texture lit by one light from the viewer's side, tinted.
uniform sampler2D texture_sampler;
uniform vec4 tint;

varying vec2 var_texcoord0;
varying vec3 var_normal;

void main()
{
    vec4 tint_pm = vec4(tint.rgb * tint.a, tint.a);
    vec4 colour = texture2D(texture_sampler, var_texcoord0) * tint_pm;
    float light = 0.3 + 0.7 * max(dot(normalize(var_normal), vec3(0.0, 0.0, 1.0)), 0.0);
    gl_FragColor = vec4(colour.rgb * light, colour.a);
}
