/* Whether two indexed PNG files hold the same picture: the same size, the same colour table
   and the same colour index at every pixel, however each file was compressed. Usage:
     png_same A.png B.png
   Exit status 0 when they do, 1 (with a line on standard error saying where they differ) when
   not, 2 when a file cannot be read as an indexed PNG. */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    png_uint_32 width, height;
    int colours;
    png_color palette[256];
    unsigned char* pixels;
} Picture;

static int Read(const char* path, Picture* p) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        fprintf(stderr, "png_same: cannot open %s\n", path);
        return 0;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    int ok = 0;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_colorp palette = NULL;
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_bit_depth(png, info) == 8 &&
            png_get_PLTE(png, info, &palette, &p->colours) != 0) {
            p->width = png_get_image_width(png, info);
            p->height = png_get_image_height(png, info);
            memcpy(p->palette, palette, sizeof(png_color) * (size_t)p->colours);
            p->pixels = malloc((size_t)p->width * p->height);
            for (png_uint_32 y = 0; y < p->height; ++y) {
                png_read_row(png, p->pixels + (size_t)y * p->width, NULL);
            }
            ok = 1;
        }
    }
    png_destroy_read_struct(&png, &info, NULL);
    fclose(file);
    if (!ok) fprintf(stderr, "png_same: %s is not an 8-bit indexed PNG\n", path);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: png_same A.png B.png\n");
        return 2;
    }
    Picture a = {0}, b = {0};
    if (!Read(argv[1], &a) || !Read(argv[2], &b)) return 2;
    if (a.width != b.width || a.height != b.height) {
        fprintf(stderr, "png_same: %ux%u against %ux%u\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    if (a.colours != b.colours ||
        memcmp(a.palette, b.palette, sizeof(png_color) * (size_t)a.colours) != 0) {
        fprintf(stderr, "png_same: the colour tables differ\n");
        return 1;
    }
    for (size_t k = 0; k < (size_t)a.width * a.height; ++k) {
        if (a.pixels[k] != b.pixels[k]) {
            fprintf(stderr, "png_same: pixel %zu,%zu is %u against %u\n", k % a.width, k / a.width,
                    a.pixels[k], b.pixels[k]);
            return 1;
        }
    }
    return 0;
}
