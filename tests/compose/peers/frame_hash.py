"""Reference of the offline renderer's frame hash from the published
SplitMix64 constants: one decimal u64 per input line, one hash per output line."""
import sys

M = (1 << 64) - 1


def frame_hash(v):
    z = ((((v * 0xD6E8FEB86659FD93) & M) ^ 0x7D4C3) + 0x9E3779B97F4A7C15) & M
    z ^= z >> 30
    z = (z * 0xBF58476D1CE4E5B9) & M
    z ^= z >> 27
    z = (z * 0x94D049BB133111EB) & M
    z ^= z >> 31
    return z


with open(sys.argv[1]) as f:
    for line in f:
        if line.strip():
            print(frame_hash(int(line)))
