#!/usr/bin/env python3
"""Writes the skin goldens with Python's own struct and zlib (never the program's writer).
Run once; the files are committed. Pixel rules (the tests check them):
  bmp24_bottomup.bmp  5x3, 24 bit, rows bottom-up, pixel (x, y) = (r=10x+1, g=20y+2, b=77)
  bmp32_topdown.bmp   4x2, 32 bit BI_RGB, negative height, (r=x*60, g=y*100, b=9, a=x*80+y*7)
  bmp8_palette.bmp    6x2, 8 bit, 4 palette entries, index (x + y) % 4 -> the palette below
  kind0.skn           kind 0: picture 3x2 24 bit, mask 3x2 24 bit, no active pictures, INI text
  version4.skn        the kind-0 image under version 4
  trailing.skn        the kind-0 image, its size field covering 5 bytes after the zlib end
  truncated.skn       the kind-0 image cut 10 bytes before its end (size field says the full size)
"""
import struct, zlib

PALETTE = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (250, 250, 250)]  # r, g, b

def bmp(w, h, bpp, rows, palette=None, topdown=False):
    """rows: list of bytes per row, top row first, already in the file's pixel layout."""
    stride = ((w * bpp + 31) // 32) * 4
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in (palette or []))
    order = rows if topdown else list(reversed(rows))
    data = b''.join(r + b'\0' * (stride - len(r)) for r in order)
    off = 14 + 40 + len(pal)
    header = struct.pack('<2sIHHI', b'BM', off + len(data), 0, 0, off)
    info = struct.pack('<IiiHHIIiiII', 40, w, -h if topdown else h, 1, bpp, 0, len(data), 2835, 2835,
                       len(palette or []), 0)
    return header + info + pal + data

def bmp24():
    rows = [b''.join(struct.pack('<BBB', 77, 20 * y + 2, 10 * x + 1) for x in range(5)) for y in range(3)]
    return bmp(5, 3, 24, rows)

def bmp32():
    rows = [b''.join(struct.pack('<BBBB', 9, y * 100, x * 60, x * 80 + y * 7) for x in range(4)) for y in range(2)]
    return bmp(4, 2, 32, rows, topdown=True)

def bmp8():
    rows = [bytes((x + y) % 4 for x in range(6)) for y in range(2)]
    return bmp(6, 2, 8, rows, palette=PALETTE)

def small24(seed):
    rows = [b''.join(struct.pack('<BBB', seed, y * 50, x * 40) for x in range(3)) for y in range(2)]
    return bmp(3, 2, 24, rows)

INI = ("[VERSION]\r\nver=2\r\nskinname=Golden\r\n[PICTURES]\r\npicture=p.bmp\r\nmask=m.bmp\r\n"
       "activepicturescount=0\r\n[FORMINFO]\r\nborderwidth=3\r\n[SKINOBJECTS]\r\ncount=0\r\n"
       "[SKINCONTROLS]\r\ncount=1\r\n0=btn:button\r\n[btn]\r\nskinrect=1,2,3,4\r\n")

def kind0_image():
    raw = struct.pack('<i', 0) + b'\0' + small24(10) + b'\0' + small24(200) + struct.pack('<i', 0) + INI.encode()
    return zlib.compress(raw, 9)

def skn(version, payload, size=None):
    return struct.pack('<ii', version, len(payload) if size is None else size) + payload

def main():
    files = {
        'bmp24_bottomup.bmp': bmp24(),
        'bmp32_topdown.bmp': bmp32(),
        'bmp8_palette.bmp': bmp8(),
        'kind0.skn': skn(2, kind0_image()),
        'version4.skn': skn(4, kind0_image()),
        'trailing.skn': skn(2, kind0_image() + b'TRAIL'),
        'truncated.skn': skn(2, kind0_image()[:-10], size=len(kind0_image()) - 10),
    }
    for name, data in files.items():
        with open(name, 'wb') as f:
            f.write(data)

if __name__ == '__main__':
    main()
