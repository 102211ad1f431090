#version 120
// Distance-field glyphs: the face inside the edge at 0.5, the outline
// between the edge and the outline width (sdf_params: scale, offset,
// outline, 1).
uniform sampler2D texture_sampler;

varying vec2 var_texcoord0;
varying vec4 var_face_color;
varying vec4 var_outline_color;
varying vec4 var_sdf_params;

void main()
{
    float distance = texture2D(texture_sampler, var_texcoord0).r;
    float smoothing = max(fwidth(distance) * 0.7, 0.001);
    float outline_edge = 0.5 - var_sdf_params.z;
    float face = smoothstep(0.5 - smoothing, 0.5 + smoothing, distance);
    float outline = smoothstep(outline_edge - smoothing, outline_edge + smoothing, distance);
    gl_FragColor = mix(var_outline_color * outline, var_face_color, face);
}
