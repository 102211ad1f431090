#version 120
// The particle image times the particle colour and the tint, premultiplied.
uniform sampler2D texture_sampler;
uniform vec4 tint;

varying vec2 var_texcoord0;
varying vec4 var_color;

void main()
{
    vec4 tint_pm = vec4(tint.rgb * tint.a, tint.a);
    gl_FragColor = texture2D(texture_sampler, var_texcoord0) * var_color * tint_pm;
}
