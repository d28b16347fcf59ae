# Text laid out and drawn by Pillow's complex layout (libraqm: FriBidi for
# the order of mixed-direction text, HarfBuzz for shaping), one job per
# element of the JSON list in the input file:
#   {"font": path, "em": pixels per em, "text": ..., "w": W, "h": H,
#    "x": pen x, "baseline": y, "colour": whether to draw colour glyphs}
# For each, the advance width in pixels and the image, one hex byte per
# pixel of alpha (grey jobs) or four (RGBA, colour jobs), rows top down.
import json
import sys

from PIL import Image, ImageDraw, ImageFont, features

if not features.check("raqm"):
    sys.exit("Pillow has no complex text layout (libraqm)")
jobs = json.load(open(sys.argv[1], encoding="utf-8"))
out = []
for job in jobs:
    font = ImageFont.truetype(job["font"], int(job["em"]), layout_engine=ImageFont.Layout.RAQM)
    length = font.getlength(job["text"], direction="ltr")
    colour = bool(job.get("colour"))
    image = Image.new("RGBA" if colour else "L", (job["w"], job["h"]), (0, 0, 0, 0) if colour else 0)
    ImageDraw.Draw(image).text((job["x"], job["baseline"]), job["text"], font=font, fill=(255, 255, 255, 255) if colour else 255,
                               anchor="ls", direction="ltr", embedded_color=colour)
    out.append({"length": length, "pixels": image.tobytes().hex()})
json.dump(out, sys.stdout)
