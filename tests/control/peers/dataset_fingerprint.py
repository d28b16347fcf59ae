"""The dataset fingerprint recomputed from outside: the byte stream written
from the bundle's manifest.json (dataset_id, then per file entry in key order
the path, the little-endian checksum and byte count) and hashed by xxhsum -H3.
The one argument names a file holding the bundle's path."""
import json
import struct
import subprocess
import sys
import tempfile

with open(sys.argv[1], encoding="utf-8") as f:
    root = f.read().strip()
with open(root + "/manifest.json", encoding="utf-8") as f:
    manifest = json.load(f)

stream = manifest["dataset_id"].encode()
for key in sorted(manifest["files"], key=lambda k: k.encode()):
    entry = manifest["files"][key]
    stream += key.encode() + struct.pack("<QQ", entry["checksum"], entry["bytes"])

with tempfile.NamedTemporaryFile() as f:
    f.write(stream)
    f.flush()
    out = subprocess.run(["xxhsum", "-H3", f.name], capture_output=True, text=True, check=True).stdout
# "XXH3 (<file>) = <16 hex digits>"
print("fp_" + out.rsplit("=", 1)[1].strip())
