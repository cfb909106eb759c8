// Placeholder for the mesh renderer until it lands: the angles exist, the passes draw nothing.
#include "mesh/mesh.h"

int16_t AngleX = 0;
int16_t AngleY = 0;
int16_t AngleZ = 0;

void LoadBuiltInMesh() {}
void BuildAngleTables(uint8_t) {}
void RenderMesh() {}
void AdvanceMeshAngle() {}
