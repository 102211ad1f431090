#version 120
// The node's texture times its premultiplied colour.
uniform sampler2D texture_sampler;

varying vec2 var_texcoord0;
varying vec4 var_color;

void main()
{
    gl_FragColor = texture2D(texture_sampler, var_texcoord0) * var_color;
}
