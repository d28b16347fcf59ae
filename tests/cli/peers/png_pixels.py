# Decodes the PNG named on the input's one line with Pillow: prints the mode,
# width, height and the pixel bytes in hexadecimal.
import sys
from PIL import Image

path = open(sys.argv[1], encoding="utf-8").read().strip()
with Image.open(path) as image:
    image.load()
    print(image.mode, image.width, image.height)
    print(image.tobytes().hex())
