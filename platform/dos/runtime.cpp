// What the compiler and the system code call of a C run-time: block moves and fills. The
// system code computes in integers only, so no maths library and no floating-point unit.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    uint8_t* t = static_cast<uint8_t*>(to);
    const uint8_t* f = static_cast<const uint8_t*>(from);
    uint32_t words = count / 4;
    uint32_t rest = count % 4;
    asm volatile("addr32 rep movsl\n\tmovl %3, %%ecx\n\taddr32 rep movsb"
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
    uint8_t* t = static_cast<uint8_t*>(to);
    const uint32_t fill = static_cast<uint8_t>(value) * 0x01010101u;
    uint32_t words = count / 4;
    uint32_t rest = count % 4;
    asm volatile("addr32 rep stosl\n\tmovl %3, %%ecx\n\taddr32 rep stosb"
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
