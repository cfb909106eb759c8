// The turning shape: the built-in mesh, the angle tables, the transform, the face order and
// the triangle fill into the work screen.
#pragma once

#include <cstdint>

#include "display/pixels.h"

// ---- Mesh tables and working arrays ------------------------------------------------------------
// Entries are numbered from 1, as the faces number their vertices: entry n of every table and
// working array below is element n - 1 of the C array.

constexpr uint16_t MESH_CAPACITY = 1000;
// The highest index handed to the routines with a working array (not used for bounds).
constexpr uint16_t MESH_HIGH = MESH_CAPACITY - 1;
constexpr uint16_t BUILT_IN_VERTEX_COUNT = 108;
constexpr uint16_t BUILT_IN_FACE_COUNT = 106;

struct Vec3 {
    int32_t x;
    int32_t y;
    int32_t z;
};

// Three vertex numbers, each 1 or more.
struct Face {
    int32_t a;
    int32_t b;
    int32_t c;
};

// The built-in tables hold the same records at half the width.
struct Vertex16 {
    int16_t x;
    int16_t y;
    int16_t z;
};
struct Face16 {
    int16_t a;
    int16_t b;
    int16_t c;
};

extern const Vertex16 BuiltInVertices[BUILT_IN_VERTEX_COUNT];
extern const Face16 BuiltInFaces[BUILT_IN_FACE_COUNT];

extern Vec3 MeshVertices[MESH_CAPACITY];
extern Face MeshFaces[MESH_CAPACITY];
extern uint16_t VertexCount;
extern uint16_t FaceCount;

// Widens the built-in tables into MeshVertices and MeshFaces and sets the two counts.
void LoadBuiltInMesh();

// ---- Angle tables -----------------------------------------------------------------------------
// An angle counts table steps, 2^bits to a turn; sines and cosines are scaled by 256.

constexpr uint8_t ANGLE_TABLE_BITS = 10;

extern int16_t* SineTable;
extern int16_t* CosineTable;
extern uint16_t AngleMask;

// Allocates both tables as blocks the code reads directly (AllocateNearBlock) and fills them;
// bits is clamped into 1 to 14. Stops with run-time error 203 when the heap cannot supply
// either table.
void BuildAngleTables(uint8_t bits);

// ---- Transform --------------------------------------------------------------------------------

constexpr int32_t VIEW_DISTANCE = 500;
constexpr uint8_t PROJECTION_SHIFT = 8;
constexpr uint16_t ANGLE_STEP = 6;

extern int16_t AngleX;
extern int16_t AngleY;
extern int16_t AngleZ;
// The vertices of the current pass: screen column, screen row and depth (larger is farther).
extern Vec3 ScreenVertices[MESH_CAPACITY];

// Each routine works through count entries from the pointer on; high is the array's highest
// index and only passed along.
void RotateVertices(const Vec3* source, uint16_t sourceHigh, Vec3* target, uint16_t targetHigh,
                    uint16_t count, int16_t angleX, int16_t angleY, int16_t angleZ);
void ProjectVertices(Vec3* vertices, uint16_t high, uint16_t count, uint8_t shift,
                     int32_t distance);
void TranslateVertices(Vec3* vertices, uint16_t high, uint16_t count, int32_t dx, int32_t dy,
                       int32_t dz);
// One mesh pass into the work screen, in the pulse colour.
void RenderMesh();
// Turns the figure on by one step about z.
void AdvanceMeshAngle();

// ---- Face order -------------------------------------------------------------------------------

struct OrderEntry {
    int16_t face;
    int32_t depth;
};

// The faces of the current pass in drawing order, farthest first.
extern OrderEntry FaceOrder[MESH_CAPACITY];

// Gives faces 1 to FaceCount their depth: the sum of their three screen-vertex depths.
void BuildFaceOrder();
// Sorts count entries from entries on into descending depth, in place.
void SortFaceOrder(OrderEntry* entries, uint16_t high, uint16_t count);
// The partition step of SortFaceOrder, on positions low to high (from 0) of the entries that the
// running SortFaceOrder call was given.
void PartitionSort(int16_t low, int16_t high);

// ---- Facing test and fill ---------------------------------------------------------------------

// Fills every face of FaceOrder that is turned toward the viewer, in order.
void DrawFaces();
// Negative when the screen points a, b, c of a face wind toward the viewer. 16-bit arithmetic.
int16_t FacingValue(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3);
// A flat triangle, its points in any order, clipped to the screen.
void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, ScreenBytes screen);
// Columns left to right inclusive of one row; 0 <= left <= right <= 319, 0 <= row <= 199.
void FillSpan(ScreenBytes screen, int16_t row, int16_t left, int16_t right, uint8_t colour);
