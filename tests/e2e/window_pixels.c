/* Looks at what an X window shows, for the presenting test. Usage:
     window_pixels WINDOW-ID blocks W H   every W x H block of the window is one colour
     window_pixels WINDOW-ID bars X Y     the first X columns and Y rows are black, and the
                                          picture between the bars is not all black
   Exit status 0 when it holds, 1 (with a line on standard error) when not. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: window_pixels WINDOW-ID blocks W H | bars X Y\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "window_pixels: cannot open display\n");
        return 1;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) == 0) return 1;
    XImage* image =
        XGetImage(display, window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (image == NULL) {
        fprintf(stderr, "window_pixels: cannot read the window\n");
        return 1;
    }
    int ok = 1;
    long lit = 0;
    if (strcmp(argv[2], "blocks") == 0) {
        const int bw = atoi(argv[3]);
        const int bh = argc > 4 ? atoi(argv[4]) : bw;
        for (int y = 0; y < a.height && ok; ++y) {
            for (int x = 0; x < a.width && ok; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                lit += p != 0;
                if (p != XGetPixel(image, x - x % bw, y - y % bh)) {
                    fprintf(stderr, "window_pixels: pixel %d,%d differs from its block's\n", x, y);
                    ok = 0;
                }
            }
        }
    } else {
        const int bx = atoi(argv[3]);
        const int by = argc > 4 ? atoi(argv[4]) : 0;
        for (int y = 0; y < a.height && ok; ++y) {
            for (int x = 0; x < a.width && ok; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const int inBar = x < bx || x >= a.width - bx || y < by || y >= a.height - by;
                if (inBar && p != 0) {
                    fprintf(stderr, "window_pixels: bar pixel %d,%d is not black\n", x, y);
                    ok = 0;
                }
                lit += !inBar && p != 0;
            }
        }
    }
    if (ok && lit == 0) {
        fprintf(stderr, "window_pixels: the picture is all black\n");
        ok = 0;
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return ok ? 0 : 1;
}
