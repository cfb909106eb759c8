// The least a Win32 program does to show the intro's kind of picture: a 960 x 720 window
// (client area) into which a changing 320 x 200 eight-bit DIB, through a colour table that
// changes too, is stretched whole with StretchDIBits 39.25 times a second, the message queue
// emptied between frames. bench/wine_window_cpu.sh compares kulvo.exe under wine with it.
// Usage: win32_baseline.exe SECONDS
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int WIDTH = 960;
constexpr int HEIGHT = 720;
constexpr double PERIOD_S = 1.0 / 39.25;

struct Dib {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

bool ended = false;

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        ended = true;
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

double Seconds() {
    LARGE_INTEGER now{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    SetProcessDPIAware();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = Procedure;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = L"Win32Baseline";
    if (RegisterClassExW(&c) == 0) return 1;
    RECT r{0, 0, WIDTH, HEIGHT};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const HWND hwnd = CreateWindowExW(
        0, c.lpszClassName, L"Kulvo #2 baseline", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
        CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) return 1;
    timeBeginPeriod(1);
    static uint8_t picture[320 * 200];
    static Dib dib{};
    dib.header.biSize = sizeof dib.header;
    dib.header.biWidth = 320;
    dib.header.biHeight = -200;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 8;
    dib.header.biCompression = BI_RGB;
    dib.header.biClrUsed = 256;
    const double start = Seconds();
    double next = start;
    for (uint32_t frame = 0; !ended && next < start + seconds; ++frame) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        for (int p = 0; p < 320 * 200; ++p) picture[p] = static_cast<uint8_t>(frame + p);
        for (uint32_t k = 0; k < 256; ++k) {
            const uint32_t v = k + frame;
            dib.colours[k] = RGBQUAD{static_cast<BYTE>(v * 3), static_cast<BYTE>(255 - v),
                                     static_cast<BYTE>(v), 0};
        }
        const HDC dc = GetDC(hwnd);
        StretchDIBits(dc, 0, 0, WIDTH, HEIGHT, 0, 0, 320, 200, picture,
                      reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY);
        ReleaseDC(hwnd, dc);
        next += PERIOD_S;
        const double wait = next - Seconds();
        if (wait > 0) {
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait * 1000.0), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
            // Woken early by a message: the rest of the wait once the queue is empty.
            while (Seconds() < next && !ended) {
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                const double rest = next - Seconds();
                if (rest > 0) {
                    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(rest * 1000.0) + 1,
                                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
                }
            }
        }
    }
    timeEndPeriod(1);
    return 0;
}
