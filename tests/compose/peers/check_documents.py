# Reads composition documents separated by U+001E with Python's json module,
# refusing repeated keys and checking that every record's keys come in their
# declared order. Prints the number of documents read; exits 1 on a fault.
import json
import sys

ORDER = {
    "composition": ["schema", "name", "dataset_id", "layout", "scope", "style", "camera", "look", "output",
                    "mode", "animation", "time", "seed", "fingerprints", "orbel_version"],
    "look": ["preset", "background", "nodes", "node_scale", "node_shading", "node_glow", "zoom_scaling", "edges",
             "edge_width", "edge_opacity", "curvature", "gradient", "edge_glow", "glow_radius", "bloom",
             "exposure", "twinkle", "twinkle_rate", "pulses", "pulse_speed", "pulse_spacing", "pulse_share"],
    "output": ["width", "height", "quality", "fps", "format", "keep_frames", "destination"],
    "animation": ["script", "duration"],
    "scope": ["filters", "edges"],
}


def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key in %r" % keys)
    return dict(items), keys


def check(text):
    seen = {}

    def hook(items):
        obj, keys = pairs(items)
        for name, order in ORDER.items():
            if set(keys) == set(order):
                if keys != order:
                    raise ValueError("%s keys out of order: %r" % (name, keys))
                seen[name] = True
        return obj

    doc = json.loads(text, object_pairs_hook=hook)
    if set(seen) != set(ORDER):
        raise ValueError("records missing: %r" % sorted(set(ORDER) - set(seen)))
    fp = list(doc["fingerprints"].keys())
    if fp != sorted(fp, key=lambda k: k.encode("utf-8")):
        raise ValueError("fingerprints out of order")
    if text.endswith("\n"):
        raise ValueError("final line break")


def main():
    data = open(sys.argv[1], encoding="utf-8").read()
    docs = [d for d in data.split("\x1e") if d]
    for d in docs:
        check(d)
    print("%d documents" % len(docs))


try:
    main()
except Exception as e:  # noqa: BLE001
    print(e, file=sys.stderr)
    sys.exit(1)
