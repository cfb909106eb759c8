// The Win32 window backend: the window's messages on the process's main thread, the program on
// a thread of its own, the timer's interrupts on a third. The window opens when the program
// sets mode 13h and hides with text mode. Video memory goes through the colour table and the
// sharp scaler (platform/view/scale.h) into a 32-bit DIB, put on the window's 4:3 area with
// SetDIBitsToDevice; it is redrawn whenever a frame has been copied in or a colour changed and
// the window can be seen, never while it is minimised. Only what changed since the frame shown
// is scaled and put (scale::FindChanges); the whole picture and its black bars after a new
// size, an expose or a return from hiding. Key messages
// become the PC's scan codes (platform/win32/key_messages.h), each release held back until its key
// has been down for a frame; F12 and Print Screen are the host's own (screenshots), and so is
// Ctrl+F5 (recording, which this build has not), Alt+Enter switches to borderless fullscreen
// and back. As a screen saver the same window covers the whole virtual desktop (the picture on
// the primary monitor) or lives in the Screen Saver dialog's preview as a child, and any input
// ends the process at once.
#include "platform/win32/window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/view/pc_keys.h"
#include "platform/view/scale.h"
#include "platform/vpc/backend.h"
#include "platform/win32/key_messages.h"

namespace {

constexpr int MIN_WIDTH = 320;
constexpr int MIN_HEIGHT = 240;
constexpr DWORD LONGEST_WAIT_MS = 100;
// While frames keep coming, a colour change waits for the next frame (at most about 25 ms);
// without frames it is shown at once.
constexpr uint64_t FRAMES_FLOWING_MS = 60;
// Log-off or shut-down: how long the window waits for the program to end and write its box.
constexpr DWORD END_SESSION_WAIT_MS = 4000;

constexpr UINT WM_APP_MODE = WM_APP + 2;
constexpr UINT WM_APP_EXIT = WM_APP + 3;

const wchar_t CLASS_NAME[] = L"Kulvo2Window";

// Two frames with their colour tables: the one the window shows, and the one to show next,
// taken from the machine in one short hold of its lock. They trade places once shown.
struct FrameCopy {
    uint8_t video[host::SCREEN_BYTES];
    uint8_t levels[host::COLOUR_LEVELS];
};

enum class Role : uint8_t { WINDOW, SAVER, PREVIEW };

struct Window {
    HWND hwnd = nullptr;
    Role role = Role::WINDOW;
    HWND parent = nullptr;  // the preview's window
    POINT pointerAtStart{};
    scale::Mode mode = scale::Mode::SHARP;
    view::KeyHold keys;
    std::atomic<bool> programEnded{false};
    std::atomic<bool> redrawPending{false};
    bool shown = false;
    bool minimised = false;
    bool fullscreen = false;
    bool startFullscreen = false;
    WINDOWPLACEMENT placement{};
    FrameCopy frames[2] = {};
    FrameCopy* drawn = &frames[0];
    FrameCopy* coming = &frames[1];
    // Set when the window may no longer show the frame last drawn: all of it is drawn again,
    // the bars too.
    bool whole = true;
    int clientW = 0;
    int clientH = 0;
    view::Rect area{0, 0, 0, 0};
    std::unique_ptr<scale::Plan> plan = std::make_unique<scale::Plan>();
    // The picture at the area's size as last drawn: area.w pixels a row.
    std::vector<uint32_t> pixels;
    std::atomic<uint64_t> lastFrameMs{0};
    bool f5Held = false;           // the F5 of a Ctrl+F5 is down: its release is the host's too
    HANDLE redrawAsked = nullptr;  // an auto-reset event
};

Window win;

uint64_t NowMs() {
    return GetTickCount64();
}

uint64_t NowNs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t f = static_cast<uint64_t>(frequency);
    return ticks / f * 1'000'000'000 + ticks % f * 1'000'000'000 / f;
}

class WindowDisplay final : public host::Display {
  public:
    void ModeChanged(uint8_t mode) override { PostMessageW(win.hwnd, WM_APP_MODE, mode, 0); }
    void FrameWritten() override {
        win.lastFrameMs = NowMs();
        AskRedraw();
    }
    void PaletteChanged() override {
        if (ShowsColourChangesAtOnce()) AskRedraw();
    }
    bool ShowsColourChangesAtOnce() override {
        return NowMs() - win.lastFrameMs > FRAMES_FLOWING_MS;
    }

  private:
    static void AskRedraw() {
        // One redraw waiting is enough: it will show whatever is newest when it runs.
        // An event rather than a message: the window's thread, woken by it, need not look
        // through its queue, which under wine costs two more round trips to its server.
        if (!win.redrawPending.exchange(true)) SetEvent(win.redrawAsked);
    }
};

// Where the picture's 4:3 area is fitted in a client area of w x h: all of it, or for the
// screen saver the primary monitor's part of the virtual desktop it covers.
view::Rect PictureBounds(int w, int h) {
    if (win.role != Role::SAVER) return {0, 0, w, h};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    POINT origin{0, 0};
    if (!ClientToScreen(win.hwnd, &origin) ||
        !GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) {
        return {0, 0, w, h};
    }
    const RECT& m = info.rcMonitor;
    return {m.left - origin.x, m.top - origin.y, m.right - m.left, m.bottom - m.top};
}

// Puts the rows part.y on of the picture, part.w pixels from part.x, on the window.
void Put(HDC dc, const view::Rect& part) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = win.area.w;
    info.bmiHeader.biHeight = -part.h;  // top row first: only the part's rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const uint32_t* rows = win.pixels.data() + static_cast<ptrdiff_t>(part.y) * win.area.w;
    SetDIBitsToDevice(dc, win.area.x + part.x, win.area.y + part.y, static_cast<DWORD>(part.w),
                      static_cast<DWORD>(part.h), part.x, 0, 0, static_cast<UINT>(part.h), rows,
                      &info, DIB_RGB_COLORS);
}

// The black around the picture's area in a client area of w x h.
void Bars(HDC dc, int w, int h) {
    const view::Rect& a = win.area;
    const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT bars[4] = {
        {0, 0, w, a.y},
        {0, a.y + a.h, w, h},
        {0, a.y, a.x, a.y + a.h},
        {a.x + a.w, a.y, w, a.y + a.h},
    };
    for (const RECT& bar : bars) {
        if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, black);
    }
}

// Draws the newest frame into dc: what changed since the frame shown, or all of it (the
// picture on its 4:3 area, black around it) when the window may not show that frame.
void Draw(HDC dc) {
    RECT client{};
    GetClientRect(win.hwnd, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    if (w <= 0 || h <= 0) return;
    const view::Rect bounds = PictureBounds(w, h);
    view::Rect area = scale::Area(win.mode, std::min(bounds.w, scale::MAX_SIDE),
                                  std::min(bounds.h, scale::MAX_SIDE));
    if (area.w <= 0 || area.h <= 0) return;
    area.x += bounds.x;
    area.y += bounds.y;
    if (w != win.clientW || h != win.clientH || area.x != win.area.x || area.y != win.area.y ||
        area.w != win.area.w || area.h != win.area.h) {
        win.clientW = w;
        win.clientH = h;
        win.area = area;
        win.whole = true;
    }
    if (win.plan->w != area.w || win.plan->h != area.h) {
        scale::MakePlan(area.w, area.h, *win.plan);
        win.pixels.assign(static_cast<size_t>(area.w) * static_cast<size_t>(area.h), 0);
    }
    FrameCopy& next = *win.coming;
    host::CopyScreen(next.video, next.levels);
    static view::Rect changes[scale::MAX_CHANGES];
    int n = 1;
    if (win.whole) {
        changes[0] = {0, 0, scale::SOURCE_WIDTH, scale::SOURCE_HEIGHT};
    } else {
        n = scale::FindChanges(win.drawn->video, next.video, win.drawn->levels, next.levels,
                               changes);
    }
    uint32_t colours[256];
    // 0x00RRGGBB: in memory blue, green, red, unused, as a 32-bit DIB holds them.
    for (int k = 0; k < 256 && n > 0; ++k) colours[k] = host::WideColour(next.levels, k);
    for (int k = 0; k < n; ++k) {
        const view::Rect part = scale::Covered(*win.plan, changes[k]);
        if (part.w == 0 || part.h == 0) continue;
        scale::PicturePart(next.video, colours, *win.plan, part,
                           win.pixels.data() + static_cast<ptrdiff_t>(part.y) * area.w + part.x,
                           area.w);
        Put(dc, part);
    }
    if (win.whole) Bars(dc, w, h);
    win.coming = win.drawn;
    win.drawn = &next;
    win.whole = false;
}

void Redraw() {
    win.redrawPending = false;
    // Nothing is drawn where nobody can see it; the program runs on all the same.
    if (!win.shown || win.minimised) return;
    // The window's own device context (CS_OWNDC), taken once: asking for a window's context
    // each frame costs a round trip to the wine server for its visible region.
    static HDC dc = nullptr;
    if (dc == nullptr) dc = GetDC(win.hwnd);
    if (dc == nullptr) return;
    Draw(dc);
}

// The work area and the whole area of the monitor the window is on (the primary one before
// there is a window).
void MonitorAreas(RECT* work, RECT* whole) {
    const HMONITOR monitor = win.hwnd != nullptr
                                 ? MonitorFromWindow(win.hwnd, MONITOR_DEFAULTTONEAREST)
                                 : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        *work = info.rcWork;
        *whole = info.rcMonitor;
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, work, 0);
        *whole = *work;
    }
}

constexpr DWORD WINDOWED_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD FULLSCREEN_STYLE = WS_POPUP;

void EnterFullscreen() {
    RECT work{}, whole{};
    MonitorAreas(&work, &whole);
    win.placement.length = sizeof win.placement;
    GetWindowPlacement(win.hwnd, &win.placement);
    SetWindowLongPtrW(win.hwnd, GWL_STYLE, FULLSCREEN_STYLE | (win.shown ? WS_VISIBLE : 0));
    SetWindowPos(win.hwnd, HWND_TOP, whole.left, whole.top, whole.right - whole.left,
                 whole.bottom - whole.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    win.fullscreen = true;
}

void LeaveFullscreen() {
    SetWindowLongPtrW(win.hwnd, GWL_STYLE, WINDOWED_STYLE | (win.shown ? WS_VISIBLE : 0));
    SetWindowPlacement(win.hwnd, &win.placement);
    SetWindowPos(win.hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    win.fullscreen = false;
}

void ToggleFullscreen() {
    if (win.fullscreen) {
        LeaveFullscreen();
    } else {
        EnterFullscreen();
    }
    win.redrawPending = true;
    win.whole = true;
}

void SetShown(bool shown) {
    if (shown == win.shown) return;
    win.shown = shown;
    if (shown) {
        ShowWindow(win.hwnd, win.role == Role::PREVIEW ? SW_SHOWNA : SW_SHOWNORMAL);
        if (win.startFullscreen && !win.fullscreen) EnterFullscreen();
        // The preview leaves the Screen Saver dialog in front.
        if (win.role != Role::PREVIEW) SetForegroundWindow(win.hwnd);
        win.whole = true;
        Redraw();
    } else {
        ShowWindow(win.hwnd, SW_HIDE);
    }
}

// A press of F12 or Print Screen saves the picture on screen; neither reaches the program.
void Screenshot() {
    static uint8_t video[host::SCREEN_BYTES];
    static uint8_t levels[host::COLOUR_LEVELS];
    host::CopyScreen(video, levels);
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_s(&when, &now);
    RECT client{};
    GetClientRect(win.hwnd, &client);
    const view::Rect area =
        scale::Area(win.mode, std::min<int>(client.right - client.left, scale::MAX_SIDE),
                    std::min<int>(client.bottom - client.top, scale::MAX_SIDE));
    char path[8192];
    if (win32_window::SaveScreenshotSomewhere(when, video, levels, area.w, area.h, path,
                                              sizeof path)) {
        std::fprintf(stderr, "kulvo: screenshot saved as %s\n", path);
    } else {
        std::fprintf(stderr, "kulvo: screenshot not saved: %s\n", path);
    }
    std::fflush(stderr);
}

// Windows sends a Left Ctrl of its own making right before some Right Ctrl and AltGr
// messages, at the same time: the next key message waiting tells.
bool MadeUpControl(LPARAM lParam) {
    MSG next{};
    if (!PeekMessageW(&next, win.hwnd, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE)) return false;
    return next.time == static_cast<DWORD>(GetMessageTime()) &&
           win32_keys::IsFakeControl(static_cast<uint32_t>(lParam),
                                     static_cast<uint32_t>(next.lParam));
}

// A key message; false when the system should see it too (Alt+F4).
bool Key(UINT message, WPARAM wParam, LPARAM lParam) {
    const bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool repeat = press && (lParam & (1 << 30)) != 0;
    const bool alt = (lParam & (1 << 29)) != 0;
    if (press && wParam == VK_F4 && alt) return false;
    if (press && wParam == VK_RETURN && alt && !repeat) ToggleFullscreen();
    if (wParam == VK_F12 || wParam == VK_SNAPSHOT) {
        // Print Screen comes as a release alone.
        if ((press && !repeat && wParam == VK_F12) || (!press && wParam == VK_SNAPSHOT)) {
            Screenshot();
        }
        return true;
    }
    // Ctrl+F5 records the window where FFmpeg's libraries are (Linux); here it says so.
    if (wParam == VK_F5 && (win.f5Held || (press && GetKeyState(VK_CONTROL) < 0))) {
        if (press && !repeat) {
            std::fputs("kulvo: no recording: this kulvo was built without FFmpeg's libraries\n",
                       stderr);
            std::fflush(stderr);
        }
        win.f5Held = press;
        return true;
    }
    if (MadeUpControl(lParam)) return true;
    const uint16_t key =
        win32_keys::KeyOfMessage(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    if (key == 0) return true;
    view::KeyHold::Event due[view::KeyHold::CAPACITY + 1];
    host::PressHeldKeys(due, win.keys.Add(key, !press, NowNs(), due), win32_keys::ScanCodes);
    return true;
}

// The screen saver ends at once, with nothing to say and nothing of the program's to keep.
[[noreturn]] void EndSaver() {
    ShowWindow(win.hwnd, SW_HIDE);
    TerminateProcess(GetCurrentProcess(), 0);
    ::ExitProcess(0u);
}

// How far the pointer may wander before the screen saver takes it for the user's hand.
constexpr LONG POINTER_SLACK = 4;

// The messages of the full-screen saver: a key, a click or the pointer moved ends it, and
// there is no pointer to see. True when the message was one of those.
bool SaverMessage(UINT message, LRESULT* result) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
        case WM_MOUSEWHEEL:
        case WM_CLOSE: EndSaver();
        case WM_MOUSEMOVE: {
            POINT now{};
            if (GetCursorPos(&now) && (std::abs(now.x - win.pointerAtStart.x) > POINTER_SLACK ||
                                       std::abs(now.y - win.pointerAtStart.y) > POINTER_SLACK)) {
                EndSaver();
            }
            *result = 0;
            return true;
        }
        case WM_SETCURSOR:
            SetCursor(nullptr);
            *result = TRUE;
            return true;
        // Keys and Alt go nowhere else: no system menu, no Alt+F4 but the saver's own end.
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_CHAR: *result = 0; return true;
        default: return false;
    }
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (win.role == Role::SAVER && SaverMessage(message, &result)) return result;
    // The preview's window took this one with it.
    if (win.role == Role::PREVIEW && message == WM_DESTROY) EndSaver();
    // Keys pressed in the Screen Saver dialog are the dialog's.
    if (win.role == Role::PREVIEW && message >= WM_KEYFIRST && message <= WM_KEYLAST) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
        case WM_APP_MODE: SetShown(wParam == VIDEO_MODE_GRAPHICS); return 0;
        case WM_APP_EXIT: return 0;
        case WM_CLOSE: host::RequestQuit(); return 0;
        case WM_QUERYENDSESSION: host::RequestQuit(); return TRUE;
        case WM_ENDSESSION:
            // The session ends once this returns: the program gets its moment to end first.
            for (DWORD waited = 0; wParam && !win.programEnded && waited < END_SESSION_WAIT_MS;
                 waited += 10) {
                Sleep(10);
            }
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            if (Key(message, wParam, lParam)) return 0;
            break;
        // Alt and F10 would otherwise enter the menu loop and hold the window still.
        case WM_SYSCHAR: return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_SIZE:
            win.minimised = wParam == SIZE_MINIMIZED;
            win.redrawPending = true;
            win.whole = true;
            return 0;
        case WM_ERASEBKGND: return 1;  // every pixel is painted, bars too
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(hwnd, &paint);
            // Exposed: what was there may be gone.
            win.whole = true;
            if (win.shown && !win.minimised) Draw(dc);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_GETMINMAXINFO: {
            RECT r{0, 0, MIN_WIDTH, MIN_HEIGHT};
            AdjustWindowRectEx(&r, WINDOWED_STYLE, FALSE, 0);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
            return 0;
        }
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: the size Windows suggests keeps it as large
            // on screen as it was.
            const RECT* r = reinterpret_cast<const RECT*>(lParam);
            if (!win.fullscreen) {
                SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Per-monitor DPI awareness, so that Windows does not scale (and blur) the picture itself:
// the second version where Windows has it (10, 1703 on), the first (8.1) or the system-wide
// one otherwise.
void BecomeDpiAware() {
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    using ContextFunction = BOOL(WINAPI*)(HANDLE);
    const auto setContext = reinterpret_cast<ContextFunction>(
        reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))))
        return;
    const HMODULE shcore = LoadLibraryW(L"shcore.dll");
    using AwarenessFunction = HRESULT(WINAPI*)(int);
    const auto setAwareness = shcore == nullptr
                                  ? nullptr
                                  : reinterpret_cast<AwarenessFunction>(reinterpret_cast<void*>(
                                        GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (setAwareness != nullptr && setAwareness(2) == S_OK) return;  // per monitor
    SetProcessDPIAware();
}

// The outer size of a window whose client area is w x h.
SIZE Outer(int w, int h) {
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, WINDOWED_STYLE, FALSE, 0);
    return {r.right - r.left, r.bottom - r.top};
}

bool MakeClass(char* message, size_t size) {
    BecomeDpiAware();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    c.lpfnWndProc = Procedure;
    c.hInstance = instance;
    c.hCursor = win.role == Role::SAVER
                    ? nullptr
                    : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    c.hbrBackground = nullptr;
    c.lpszClassName = CLASS_NAME;
    if (RegisterClassExW(&c) != 0) return true;
    std::snprintf(message, size, "cannot open a window (error %lu)", GetLastError());
    return false;
}

bool OpenWindow(const program::Settings& settings, char* message, size_t size) {
    if (!MakeClass(message, size)) return false;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RECT work{}, whole{};
    MonitorAreas(&work, &whole);
    const view::Rect usable{work.left, work.top, work.right - work.left, work.bottom - work.top};
    const bool known = usable.w > 0 && usable.h > 0;
    const view::Rect first =
        view::StartWindow(known ? &usable : nullptr, settings.width, settings.height);
    if (settings.width > 0 && !settings.fullscreen &&
        (first.w != settings.width || first.h != settings.height)) {
        std::fprintf(stderr, "kulvo: %dx%d does not fit the desktop with its frame; using %dx%d\n",
                     settings.width, settings.height, first.w, first.h);
    }
    // The client area is the size chosen; the frame comes around it, the whole centred.
    const SIZE outer = Outer(first.w, first.h);
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (known) {
        x = std::max(static_cast<int>(work.left),
                     usable.x + (usable.w - static_cast<int>(outer.cx)) / 2);
        y = std::max(static_cast<int>(work.top),
                     usable.y + (usable.h - static_cast<int>(outer.cy)) / 2);
    }
    win.hwnd = CreateWindowExW(0, CLASS_NAME, L"Kulvo #2", WINDOWED_STYLE, x, y, outer.cx, outer.cy,
                               nullptr, nullptr, instance, nullptr);
    if (win.hwnd == nullptr) {
        std::snprintf(message, size, "cannot open a window (error %lu)", GetLastError());
        return false;
    }
    win.mode =
        settings.scale == program::Scale::Integer ? scale::Mode::INTEGER : scale::Mode::SHARP;
    win.startFullscreen = settings.fullscreen;
    return true;
}

// The screen saver's window: over the whole virtual desktop, on top, without a frame; or as a
// child filling the preview window parent.
bool OpenSaverWindow(HWND parent, char* message, size_t size) {
    win.role = parent != nullptr ? Role::PREVIEW : Role::SAVER;
    win.parent = parent;
    if (!MakeClass(message, size)) return false;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (parent != nullptr) {
        RECT r{};
        GetClientRect(parent, &r);
        win.hwnd = CreateWindowExW(0, CLASS_NAME, L"Kulvo #2", WS_CHILD, 0, 0, r.right, r.bottom,
                                   parent, nullptr, instance, nullptr);
    } else {
        GetCursorPos(&win.pointerAtStart);
        win.hwnd = CreateWindowExW(
            WS_EX_TOPMOST, CLASS_NAME, L"Kulvo #2", WS_POPUP, GetSystemMetrics(SM_XVIRTUALSCREEN),
            GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
            GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr, nullptr, instance, nullptr);
        ShowCursor(FALSE);
    }
    if (win.hwnd != nullptr) return true;
    std::snprintf(message, size, "cannot open a window (error %lu)", GetLastError());
    return false;
}

// The preview follows its window: its size, and its end.
void FollowPreview() {
    if (win.role != Role::PREVIEW) return;
    if (!IsWindow(win.parent)) EndSaver();
    RECT r{};
    RECT own{};
    if (GetClientRect(win.parent, &r) && GetClientRect(win.hwnd, &own) &&
        (r.right != own.right || r.bottom != own.bottom)) {
        SetWindowPos(win.hwnd, nullptr, 0, 0, r.right, r.bottom,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
}

// Waits for the next message, or until the next held key release falls due.
// Returns true when woken by a redraw asked for.
bool WaitForMessage() {
    DWORD timeout = LONGEST_WAIT_MS;
    const uint64_t due = win.keys.NextDue();
    if (due != 0) {
        const uint64_t now = NowNs();
        timeout = due <= now ? 0
                             : static_cast<DWORD>(std::min<uint64_t>(
                                   LONGEST_WAIT_MS, (due - now + 999'999) / 1'000'000));
    }
    return MsgWaitForMultipleObjectsEx(1, &win.redrawAsked, timeout, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0;
}

void RunMessages() {
    uint64_t followedMs = 0;
    while (!win.programEnded) {
        // Woken for a redraw, the queue is left for the next wait, which returns at once for
        // anything in it.
        if (!WaitForMessage()) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // Key messages go straight to the window: TranslateMessage would make WM_CHAR
                // of them, which nothing here wants.
                DispatchMessageW(&msg);
            }
        }
        view::KeyHold::Event due[view::KeyHold::CAPACITY + 1];
        host::PressHeldKeys(due, win.keys.Due(NowNs(), due), win32_keys::ScanCodes);
        if (NowMs() - followedMs >= LONGEST_WAIT_MS) {
            followedMs = NowMs();
            FollowPreview();
        }
        if (win.redrawPending) Redraw();
    }
}

}  // namespace

namespace win32_window {

namespace {

// Runs entry as the program in the window made: its messages here until the program ends.
int Run(void (*entry)()) {
    // The virtual PC's clock sleeps through the C++ library, whose waits Windows rounds to its
    // timer's period: 1 ms while the intro runs instead of the usual 15.6.
    using PeriodFunction = UINT(WINAPI*)(UINT);
    const HMODULE winmm = LoadLibraryW(L"winmm.dll");
    const auto begin = winmm == nullptr ? nullptr
                                        : reinterpret_cast<PeriodFunction>(reinterpret_cast<void*>(
                                              GetProcAddress(winmm, "timeBeginPeriod")));
    const auto end = winmm == nullptr ? nullptr
                                      : reinterpret_cast<PeriodFunction>(reinterpret_cast<void*>(
                                            GetProcAddress(winmm, "timeEndPeriod")));
    if (begin != nullptr) begin(1);
    win.redrawAsked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (win.redrawAsked == nullptr) {
        std::fprintf(stderr, "kulvo: cannot make an event (error %lu)\n", GetLastError());
        return 1;
    }
    WindowDisplay display;
    int code = 0;
    std::thread program = host::StartRealtime(entry, &display, &code, [] {
        win.programEnded = true;
        PostMessageW(win.hwnd, WM_APP_EXIT, 0, 0);
    });
    RunMessages();
    program.join();
    host::SetDisplay(nullptr);
    if (end != nullptr) end(1);
    // Only hidden: destroying a window can take the display server seconds, and the process
    // ends now, which takes the window with it.
    ShowWindow(win.hwnd, SW_HIDE);
    return code;
}

}  // namespace

int RunInWindow(void (*entry)(), const program::Settings& settings, char* unavailable,
                size_t size) {
    char message[1024];
    // A process of a window station that is not shown (a service's, an SSH session's) has no
    // desktop a user could see a window on.
    USEROBJECTFLAGS flags{};
    const bool hidden = GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags,
                                                  sizeof flags, nullptr) != 0 &&
                        (flags.dwFlags & WSF_VISIBLE) == 0;
    if (hidden) {
        std::snprintf(message, sizeof message, "no desktop to open a window on");
    } else if (OpenWindow(settings, message, sizeof message)) {
        message[0] = '\0';
    }
    if (message[0] != '\0') {
        if (unavailable == nullptr) {
            std::fprintf(stderr, "kulvo: %s\n", message);
            return 1;
        }
        std::snprintf(unavailable, size, "%s", message);
        return program::UNAVAILABLE;
    }
    return Run(entry);
}

int RunSaver(void (*entry)(), uint64_t preview) {
    const HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(preview));
    if (parent != nullptr && !IsWindow(parent)) {
        std::fprintf(stderr, "kulvo: /p: %llu is no window\n",
                     static_cast<unsigned long long>(preview));
        return 2;
    }
    char message[1024];
    if (!OpenSaverWindow(parent, message, sizeof message)) {
        std::fprintf(stderr, "kulvo: %s\n", message);
        return 1;
    }
    return Run(entry);
}

int SaverSettings(uint64_t owner) {
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner));
    if (window != nullptr && !IsWindow(window)) window = nullptr;
    MessageBoxW(window,
                L"Kulvo #2 shows the title screen of the disk magazine Kulvo, issue 2, until a "
                L"key is pressed or the mouse is moved.\n\nThere is nothing to set.",
                L"Kulvo #2", MB_OK | MB_ICONINFORMATION);
    return 0;
}

}  // namespace win32_window
