/* How many colours an X window shows: window_colours WINDOW-ID prints the count of different
   pixel values in it (a window left black or blank shows one). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: window_colours WINDOW-ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "window_colours: cannot open display\n");
        return 1;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) == 0) return 1;
    XImage* image =
        XGetImage(display, window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (image == NULL) {
        fprintf(stderr, "window_colours: cannot read the window\n");
        return 1;
    }
    /* 24-bit colours: one bit each. */
    unsigned char* seen = calloc(1u << 21, 1);
    long count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
            if ((seen[p >> 3] & (1u << (p & 7))) == 0) {
                seen[p >> 3] |= (unsigned char)(1u << (p & 7));
                ++count;
            }
        }
    }
    printf("%ld\n", count);
    free(seen);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
