#version 120
// Bitmap glyphs: the cache's one channel is the face's coverage.
uniform sampler2D texture_sampler;

varying vec2 var_texcoord0;
varying vec4 var_face_color;
varying vec4 var_outline_color;
varying vec4 var_shadow_color;

void main()
{
    float coverage = texture2D(texture_sampler, var_texcoord0).r;
    gl_FragColor = var_face_color * coverage;
}
