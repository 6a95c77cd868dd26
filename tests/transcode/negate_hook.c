/* A frame-hook plug-in for the tests: turns every 8-bit sample x of the Y, U and V planes into
   255 - x. "Configure" keeps its argument count; an argument "refuse" makes it fail. */
#include <libavutil/pixfmt.h>
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

struct Picture {
    uint8_t* data[4];
    int linesize[4];
};

struct Context {
    int argc;
    int frames;
};

int Configure(void** ctx, int argc, char* argv[], int highest)
{
    (void)highest;
    if (argc > 1 && strcmp(argv[1], "refuse") == 0)
        return 1;
    struct Context* c = calloc(1, sizeof(struct Context));
    if (!c)
        return 1;
    c->argc = argc;
    *ctx = c;
    return 0;
}

void Process(void* ctx, struct Picture* p, int pix_fmt, int width, int height, int64_t pts)
{
    (void)pts;
    int cw, ch;
    switch (pix_fmt) {
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVJ420P: cw = (width + 1) / 2; ch = (height + 1) / 2; break;
    case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUVJ422P: cw = (width + 1) / 2; ch = height; break;
    case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVJ444P: cw = width; ch = height; break;
    default: return;
    }
    for (int plane = 0; plane < 3; ++plane) {
        int w = plane ? cw : width, h = plane ? ch : height;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = p->data[plane] + (ptrdiff_t)y * p->linesize[plane];
            for (int x = 0; x < w; ++x)
                row[x] = (uint8_t)(255 - row[x]);
        }
    }
    if (ctx)
        ((struct Context*)ctx)->frames++;
}

void Release(void* ctx) { free(ctx); }
