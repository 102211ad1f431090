#version 120
// The glyph sheet's own colours (premultiplied) times the face colour.
uniform sampler2D texture_sampler;

varying vec2 var_texcoord0;
varying vec4 var_face_color;

void main()
{
    gl_FragColor = texture2D(texture_sampler, var_texcoord0) * var_face_color;
}
