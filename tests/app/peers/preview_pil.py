"""Decodes a preview PNG with python3-PIL (test-only peer).

The input file names the PNG. Prints "width height mode" and writes the
decoded RGBA bytes beside the PNG as <png>.rgba. Exit status 3 without PIL.
"""
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(3)

with open(sys.argv[1]) as f:
    path = f.read().strip()
image = Image.open(path)
image.load()
print(image.width, image.height, image.mode)
with open(path + ".rgba", "wb") as out:
    out.write(image.convert("RGBA").tobytes())
