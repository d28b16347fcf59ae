# Decodes the image text of an artifact answer with the standard library and
# prints the PNG's width and height read from its IHDR chunk.
import base64
import json
import struct
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    task = json.load(f)
data = base64.b64decode(task["base64"], validate=True)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
length, kind = struct.unpack(">I4s", data[8:16])
assert kind == b"IHDR" and length == 13, "first chunk is not IHDR"
width, height = struct.unpack(">II", data[16:24])
print(width, height)
