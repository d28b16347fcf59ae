# Prints the XXH3-64 of a typed-array file's payload (everything after its
# 64-byte header) as 16 lowercase hex digits; the input file names the array.
import sys

import xxhash

with open(sys.argv[1]) as f:
    path = f.read().strip()
with open(path, "rb") as f:
    data = f.read()
print(xxhash.xxh3_64(data[64:]).hexdigest())
