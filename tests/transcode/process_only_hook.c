/* A frame-hook plug-in with "Process" only: it leaves pictures alone. */
#include <stdint.h>
void Process(void* ctx, void* picture, int pix_fmt, int width, int height, int64_t pts)
{
    (void)ctx; (void)picture; (void)pix_fmt; (void)width; (void)height; (void)pts;
}
