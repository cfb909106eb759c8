// The turning shape: the built-in mesh, the angle tables, the transform, the face order and
// the triangle fill into the work screen.
#pragma once

#include <cstdint>

constexpr uint8_t ANGLE_TABLE_BITS = 10;

extern int16_t AngleX;
extern int16_t AngleY;
extern int16_t AngleZ;

void LoadBuiltInMesh();
void BuildAngleTables(uint8_t bits);
// One mesh pass into the work screen, in the pulse colour.
void RenderMesh();
void AdvanceMeshAngle();
