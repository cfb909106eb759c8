// The vertex pass: turn the model by three angles in 8-bit fixed point, divide in perspective,
// move to the screen's centre. Then the faces are ordered and filled. All of it in 32-bit
// integers that wrap, as the 386 registers do.
#include "mesh/mesh.h"

static constexpr int32_t SCREEN_CENTRE_X = 160;
static constexpr int32_t SCREEN_CENTRE_Y = 100;

int16_t AngleX = 0;
int16_t AngleY = 0;
int16_t AngleZ = 0;
Vec3 ScreenVertices[MESH_CAPACITY] = {};

// Wrapping 32-bit arithmetic, done unsigned so that no overflow is undefined.
static int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
static int32_t Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

void RotateVertices(const Vec3* source, uint16_t, Vec3* target, uint16_t, uint16_t count,
                    int16_t angleX, int16_t angleY, int16_t angleZ) {
    const uint16_t kx = static_cast<uint16_t>(angleX) & AngleMask;
    const uint16_t ky = static_cast<uint16_t>(angleY) & AngleMask;
    const uint16_t kz = static_cast<uint16_t>(angleZ) & AngleMask;
    const int32_t s1 = SineTable[kx], c1 = CosineTable[kx];
    const int32_t s2 = SineTable[ky], c2 = CosineTable[ky];
    const int32_t s3 = SineTable[kz], c3 = CosineTable[kz];
    if (s1 == 0 && c1 == 256) {
        // No turn about x, as in the intro: (v * 256 + 0) >> 8 keeps v's low 24 bits, sign
        // extended, so the first turn costs no product.
        for (uint16_t i = 0; i < count; ++i) {
            const int32_t x = source[i].x;
            const int32_t y1 = static_cast<int32_t>(static_cast<uint32_t>(source[i].y) << 8) >> 8;
            const int32_t z1 = static_cast<int32_t>(static_cast<uint32_t>(source[i].z) << 8) >> 8;
            const int32_t x2 = Add(Mul(x, c2), Mul(z1, s2)) >> 8;
            target[i].z = Sub(Mul(z1, c2), Mul(x, s2)) >> 8;
            target[i].x = Add(Mul(x2, c3), Mul(y1, s3)) >> 8;
            target[i].y = Sub(Mul(y1, c3), Mul(x2, s3)) >> 8;
        }
        return;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const int32_t x = source[i].x, y = source[i].y, z = source[i].z;
        // About x first, then about y with the new z, then about z with the new x and y.
        const int32_t y1 = Add(Mul(y, c1), Mul(z, s1)) >> 8;
        const int32_t z1 = Sub(Mul(z, c1), Mul(y, s1)) >> 8;
        const int32_t x2 = Add(Mul(x, c2), Mul(z1, s2)) >> 8;
        target[i].z = Sub(Mul(z1, c2), Mul(x, s2)) >> 8;
        target[i].x = Add(Mul(x2, c3), Mul(y1, s3)) >> 8;
        target[i].y = Sub(Mul(y1, c3), Mul(x2, s3)) >> 8;
    }
}

// Signed division truncating toward zero. The one quotient that does not fit, the most
// negative value by -1, wraps back to itself instead of faulting.
static int32_t Divide(int32_t a, int32_t d) {
    if (d == -1) return Sub(0, a);
    return a / d;
}

void ProjectVertices(Vec3* vertices, uint16_t, uint16_t count, uint8_t shift, int32_t distance) {
    const uint8_t s = shift & 31;
    for (uint16_t i = 0; i < count; ++i) {
        Vec3& v = vertices[i];
        const int32_t d = Add(v.z, distance);
        // A point in the viewer's own plane keeps its rotated position.
        if (d == 0) continue;
        v.x = Divide(static_cast<int32_t>(static_cast<uint32_t>(v.x) << s), d);
        v.y = Divide(static_cast<int32_t>(static_cast<uint32_t>(v.y) << s), d);
    }
}

void TranslateVertices(Vec3* vertices, uint16_t, uint16_t count, int32_t dx, int32_t dy,
                       int32_t dz) {
    for (uint16_t i = 0; i < count; ++i) {
        vertices[i].x = Add(vertices[i].x, dx);
        vertices[i].y = Add(vertices[i].y, dy);
        vertices[i].z = Add(vertices[i].z, dz);
    }
}

void RenderMesh() {
    RotateVertices(MeshVertices, MESH_HIGH, ScreenVertices, MESH_HIGH, VertexCount, AngleX, AngleY,
                   AngleZ);
    ProjectVertices(ScreenVertices, MESH_HIGH, VertexCount, PROJECTION_SHIFT, VIEW_DISTANCE);
    TranslateVertices(ScreenVertices, MESH_HIGH, VertexCount, SCREEN_CENTRE_X, SCREEN_CENTRE_Y, 0);
    BuildFaceOrder();
    SortFaceOrder(FaceOrder, MESH_HIGH, FaceCount);
    DrawFaces();
}

void AdvanceMeshAngle() {
    AngleZ = static_cast<int16_t>(static_cast<uint16_t>(AngleZ + ANGLE_STEP) & AngleMask);
}
