// The debug renderer's fragment program: the vertex colour.
#ifdef GL_ES
precision mediump float;
#endif
#ifndef GL_ES
#define lowp
#define mediump
#define highp
#endif

varying lowp vec4 var_color;

void main()
{
    gl_FragColor = var_color;
}
