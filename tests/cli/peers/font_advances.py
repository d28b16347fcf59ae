# Widths in font units of the texts on lines 2.. of the input (line 1: the
# font file), from the font's hmtx and cmap as fontTools reads them, after a
# first line with unitsPerEm, hhea ascender and descender, and whether a kern
# table exists.
import sys
from fontTools.ttLib import TTFont

lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
font = TTFont(lines[0])
cmap = font.getBestCmap()
hmtx = font["hmtx"]
print(font["head"].unitsPerEm, font["hhea"].ascent, font["hhea"].descent, "kern" in font)
for text in lines[1:]:
    print(sum(hmtx[cmap.get(ord(c), ".notdef")][0] for c in text))
