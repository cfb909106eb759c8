// What the compiler and the system code call of a C run-time: block moves and fills. The
// system code computes in integers only, so no maths library and no floating-point unit.
// These work on the data segment only (ES = DS), with 16-bit addresses: heap blocks in
// segments of their own go through the pixel and block functions instead.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    uint16_t t = static_cast<uint16_t>(reinterpret_cast<uint32_t>(to));
    uint16_t f = static_cast<uint16_t>(reinterpret_cast<uint32_t>(from));
    uint16_t words = static_cast<uint16_t>(count / 4);
    const uint16_t rest = static_cast<uint16_t>(count % 4);
    asm volatile("rep movsl\n\tmovw %3, %%cx\n\trep movsb"
                 : "+S"(f), "+D"(t), "+c"(words)
                 : "r"(rest)
                 : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    uint8_t* t = static_cast<uint8_t*>(to);
    const uint8_t* f = static_cast<const uint8_t*>(from);
    if (t <= f || t >= f + count) return memcpy(to, from, count);
    for (size_t k = count; k > 0; --k) t[k - 1] = f[k - 1];
    return to;
}

void* memset(void* to, int value, size_t count) {
    uint16_t t = static_cast<uint16_t>(reinterpret_cast<uint32_t>(to));
    const uint32_t fill = static_cast<uint8_t>(value) * 0x01010101u;
    uint16_t words = static_cast<uint16_t>(count / 4);
    const uint16_t rest = static_cast<uint16_t>(count % 4);
    asm volatile("rep stosl\n\tmovw %3, %%cx\n\trep stosb"
                 : "+D"(t), "+c"(words)
                 : "a"(fill), "r"(rest)
                 : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t k = 0; k < count; ++k) {
        if (p[k] != q[k]) return p[k] < q[k] ? -1 : 1;
    }
    return 0;
}

void __cxa_pure_virtual() {
    for (;;) {
    }
}
}
