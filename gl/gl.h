// The one include for OpenGL in this project: every GL call goes through the
// entry points GLEW loaded (OpenGL 4.1 core).
#pragma once
#include <GL/glew.h>
