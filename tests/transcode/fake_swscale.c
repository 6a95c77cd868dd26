/* A stand-in for libswscale with the right soname and the wrong major version. */
unsigned swscale_version(void) { return (5u << 16) | (9u << 8) | 100u; }
