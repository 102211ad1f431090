#version 120
// The texture times the tint; colours are premultiplied by alpha.
uniform sampler2D texture_sampler;
uniform vec4 tint;

varying vec2 var_texcoord0;

void main()
{
    vec4 tint_pm = vec4(tint.rgb * tint.a, tint.a);
    gl_FragColor = texture2D(texture_sampler, var_texcoord0) * tint_pm;
}
