/* Stands in for the Screen Saver dialog's preview under wine: preview_host.exe SAVER SECONDS
   opens a 400 x 300 window named "Kulvo preview host", starts "SAVER /p HWND" with that
   window's handle, keeps the window SECONDS seconds, destroys it, and waits up to ten seconds
   for the saver to end. Prints "child VISIBLE WxH colours N" (1 for a child window that is
   visible, its size, and how many colours this window's own surface shows), then "ended CODE"
   and exits 0 when it ended; otherwise prints
   "still running", ends it and exits 1. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

/* Messages for ms milliseconds. */
static void Pump(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: preview_host.exe SAVER SECONDS\n");
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleW(NULL);
    WNDCLASSW c = {0};
    c.lpfnWndProc = Procedure;
    c.hInstance = instance;
    c.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    c.lpszClassName = L"PreviewHost";
    RegisterClassW(&c);
    RECT r = {0, 0, 400, 300};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    const HWND hwnd = CreateWindowW(L"PreviewHost", L"Kulvo preview host",
                                    WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20, 20,
                                    r.right - r.left, r.bottom - r.top, NULL, NULL, instance, NULL);
    if (hwnd == NULL) return 1;
    char command[1024];
    snprintf(command, sizeof command, "\"%s\" /p %llu", argv[1],
             (unsigned long long)(ULONG_PTR)hwnd);
    STARTUPINFOA start = {0};
    start.cb = sizeof start;
    PROCESS_INFORMATION saver;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &start, &saver)) {
        fprintf(stderr, "preview_host: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    Pump((DWORD)(atof(argv[2]) * 1000));
    /* What the saver's child shows, as this window's own drawing surface holds it. */
    const HWND child = FindWindowExW(hwnd, NULL, NULL, NULL);
    RECT cr = {0};
    GetClientRect(child, &cr);
    COLORREF seen[64];
    int colours = 0;
    const HDC dc = GetDC(hwnd);
    for (int y = 5; y < 300 && colours < 64; y += 10) {
        for (int x = 5; x < 400 && colours < 64; x += 10) {
            const COLORREF c = GetPixel(dc, x, y);
            int k = 0;
            while (k < colours && seen[k] != c) ++k;
            if (k == colours) seen[colours++] = c;
        }
    }
    ReleaseDC(hwnd, dc);
    printf("child %d %ldx%ld colours %d\n", child != NULL && IsWindowVisible(child), cr.right,
           cr.bottom, colours);
    DestroyWindow(hwnd);
    if (WaitForSingleObject(saver.hProcess, 10000) != WAIT_OBJECT_0) {
        printf("still running\n");
        TerminateProcess(saver.hProcess, 1);
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(saver.hProcess, &code);
    printf("ended %lu\n", code);
    return 0;
}
