// Painter's order: every face gets the sum of its vertices' depths and the faces are sorted
// farthest first by a partition sort. The sort is not stable, and the order it leaves equally
// deep faces in decides which of them is drawn last, so its steps are kept exactly.
#include "mesh/mesh.h"

OrderEntry FaceOrder[MESH_CAPACITY] = {};

// The entries of the SortFaceOrder call in progress; PartitionSort counts positions from here.
static OrderEntry* SortEntries = nullptr;

static int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void BuildFaceOrder() {
    for (uint16_t i = 0; i < FaceCount; ++i) {
        const Face& f = MeshFaces[i];
        const int32_t depth = Add(Add(ScreenVertices[f.b - 1].z, ScreenVertices[f.a - 1].z),
                                  ScreenVertices[f.c - 1].z);
        FaceOrder[i] = OrderEntry{static_cast<int16_t>(i + 1), depth};
    }
}

void SortFaceOrder(OrderEntry* entries, uint16_t, uint16_t count) {
    SortEntries = entries;
    // A count of 0 gives the empty range 0 to -1, which the partition leaves alone.
    PartitionSort(0, static_cast<int16_t>(count - 1));
}

void PartitionSort(int16_t low, int16_t high) {
    OrderEntry* e = SortEntries;
    if (low == high) return;
    const int32_t pivot = e[low].depth;
    // The positions in 32 bits, as the 386 indexes: no widening at every step.
    int32_t i = low;
    int32_t j = high;
    do {
        while (i <= high && e[i].depth > pivot) ++i;
        while (j >= low && e[j].depth < pivot) --j;
        if (i <= j) {
            const OrderEntry t = e[i];
            e[i] = e[j];
            e[j] = t;
            ++i;
            --j;
        }
    } while (i <= j);
    if (i < high) PartitionSort(static_cast<int16_t>(i), high);
    if (j > low) PartitionSort(low, static_cast<int16_t>(j));
}
