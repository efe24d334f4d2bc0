"""Images for the img2pdf tests, made on the spot: small PNG files of every colour
type written here, JPEG and GIF files through ImageMagick; and the checks that
compare a rendered page with its source image."""

import struct
import subprocess
import zlib

from kesttest import IMAGEMAGICK, read_ppm

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data=b""):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, color_type=2, depth=8, pixel=None, extra=(), interlace=0, idat=None, end=True):
    """A PNG whose pixel (x, y) has the samples pixel(x, y) (a tuple of ints);
    `extra` chunks go between IHDR and IDAT; `idat` replaces the image data."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    pixel = pixel or (lambda x, y: tuple((x * 37 + y * 91 + c * 53) % (1 << min(depth, 8)) for c in range(channels)))
    if idat is None:
        raw = bytearray()
        for y in range(height):
            bits = []
            for x in range(width):
                bits += list(pixel(x, y))
            row = bytearray()
            if depth >= 8:
                for v in bits:
                    row += v.to_bytes(depth // 8, "big")
            else:
                acc, n = 0, 0
                for v in bits:
                    acc, n = (acc << depth) | v, n + depth
                    if n == 8:
                        row.append(acc)
                        acc, n = 0, 0
                if n:
                    row.append(acc << (8 - n))
            raw += b"\x00" + row
        idat = zlib.compress(bytes(raw), 9)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    data = SIGNATURE + chunk(b"IHDR", ihdr) + b"".join(extra) + chunk(b"IDAT", idat)
    return data + chunk(b"IEND") if end else data


def imagemagick(*args, data=None):
    return subprocess.run([IMAGEMAGICK, *map(str, args)], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True).stdout


def jpeg(width, height, colorspace="sRGB"):
    """A small JPEG (YCbCr, grey or CMYK) with a pattern that shows orientation."""
    return imagemagick("-size", f"{width}x{height}", "gradient:red-blue", "-fill", "yellow", "-draw",
                       f"rectangle 0,0 {width // 3},{height // 3}", "-colorspace", colorspace,
                       "-quality", "95", "-strip", "jpg:-")


def gif(width, height, colors=4, transparent=False, interlace=False):
    """A palette GIF: a gradient with a white block, which becomes the transparent
    colour when asked."""
    args = ["-size", f"{width}x{height}", "gradient:red-blue", "-fill", "white", "-draw",
            f"rectangle 0,0 {width // 2},{height // 2}", "+dither", "-colors", str(colors)]
    if transparent:
        args += ["-transparent", "white"]
    if interlace:
        args += ["-interlace", "GIF"]
    return imagemagick(*args, "gif:-")


def gif_colours(data):
    """Entries of a GIF's global colour table."""
    return 2 << (data[10] & 7) if data[10] & 0x80 else 0


def strip_colour_chunks(data):
    """The file without gamma and colour-profile chunks, so that the reference
    decoder gives the stored samples as they are, like a PDF reader does."""
    if data[:8] != SIGNATURE:
        return data
    out, pos = bytearray(data[:8]), 8
    while pos + 8 <= len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        if data[pos + 4:pos + 8] not in (b"gAMA", b"cHRM", b"sRGB", b"iCCP"):
            out += data[pos:pos + 12 + n]
        pos += 12 + n
    return bytes(out)


def decode(data):
    """(width, height, RGB bytes) of the image's first frame laid on white."""
    out = imagemagick("-[0]", *FLATTEN, data=strip_colour_chunks(data))
    width, height, _, pixels = read_ppm(out)
    return width, height, pixels[:width * height * 3]


def decode_many(images, folder):
    """decode() for several images (bytes) with one ImageMagick run; `folder` holds
    the copies it reads."""
    names = []
    for index, data in enumerate(images):
        path = folder / f"source-{index:03d}"
        path.write_bytes(strip_colour_chunks(data))
        names.append(f"{path}[0]")
    out = imagemagick(*names, *FLATTEN)
    decoded = []
    while out:
        width, height, _, rest = read_ppm(out)
        decoded.append((width, height, rest[:width * height * 3]))
        out = rest[width * height * 3:]
    return decoded


FLATTEN = ["+repage", "-background", "white", "-alpha", "remove", "-alpha", "off", "-type", "TrueColor",
           "-depth", "8", "ppm:-"]


def render_cells(pdf, page, width, height, scale=4):
    """The page rendered at `scale` device pixels per image pixel (the image fills
    the page), sampled at the centre of each image pixel: RGB bytes."""
    out = subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-scale-to-x", str(width * scale),
                          "-scale-to-y", str(height * scale), "-singlefile", str(pdf)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
    w, _, _, pixels = read_ppm(out)
    cells = bytearray()
    for y in range(height):
        row = (y * scale + scale // 2) * w
        for x in range(width):
            i = (row + x * scale + scale // 2) * 3
            cells += pixels[i:i + 3]
    return bytes(cells)


def difference(a, b):
    """(largest, mean) absolute difference of two equally long sample strings."""
    if len(a) != len(b):
        raise AssertionError(f"sizes differ: {len(a)} and {len(b)}")
    diffs = [abs(x - y) for x, y in zip(a, b)]
    return max(diffs, default=0), sum(diffs) / max(len(diffs), 1)


def images_of(pdf):
    """pdfimages -list rows: (page, type, width, height, color, bpc, enc)."""
    out = subprocess.run(["pdfimages", "-list", str(pdf)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True).stdout.decode()
    rows = []
    for line in out.splitlines()[2:]:
        f = line.split()
        rows.append((int(f[0]), f[2], int(f[3]), int(f[4]), f[5], int(f[7]), f[8]))
    return rows


def gif_one_colour(width, height, rows=None):
    """A GIF whose frame is width x height pixels of one colour, in the fewest LZW codes:
    each code stands for one more pixel than the one before, until the code table is full;
    from then on every code repeats the longest (the table is never cleared). A frame of
    20000 x 20000 pixels takes about 270 KB. With `rows`, only that many rows are coded
    and the file ends there, inside the frame's data."""
    clear, end, first_free = 4, 5, 6  # minimum code size 2: codes 0-3 are colours
    codes = [clear, 0]
    left = width * (height if rows is None else rows) - 1
    longest = 1  # pixels of the newest table entry
    next_free = first_free
    while left > 0:
        if next_free <= 4095:
            run = min(longest + 1, left)
            # A run as long as the newest entry plus one is that entry's code's successor.
            code = next_free if run == longest + 1 else (0 if run == 1 else first_free + run - 2)
            longest = run if code == next_free else longest
            next_free += 1
        else:
            run = min(longest, left)
            code = 0 if run == 1 else first_free + run - 2
        codes.append(code)
        left -= run
    if rows is None:
        codes.append(end)
    # Pack the codes LSB first; the width grows as the decoder's table does.
    bits, nbits, width_bits, table = 0, 0, 3, first_free
    out = bytearray()
    for index, code in enumerate(codes):
        bits |= code << nbits
        nbits += width_bits
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
        if code == clear:
            width_bits, table = 3, first_free
        elif index >= 2 and table <= 4095:  # every code after the first adds an entry
            table += 1
            if table == (1 << width_bits) and width_bits < 12:
                width_bits += 1
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray()
    for at in range(0, len(out), 255):
        piece = out[at:at + 255]
        blocks += bytes([len(piece)]) + piece
    screen = struct.pack("<6sHHBBB", b"GIF89a", width, height, 0x81, 0, 0)
    table_bytes = bytes([200, 30, 30, 0, 0, 0, 255, 255, 255, 0, 0, 255])
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02"
    if rows is not None:
        return screen + table_bytes + frame + bytes(blocks)
    return screen + table_bytes + frame + bytes(blocks) + b"\x00\x3b"


def sparse_file(path, size, head=b"", pieces=()):
    """A file of `size` bytes that takes almost no disk: `head` at its start, each
    (offset, bytes) of `pieces` in place, holes elsewhere."""
    with open(path, "wb") as f:
        f.write(head)
        for offset, data in pieces:
            f.seek(offset)
            f.write(data)
        f.truncate(size)
