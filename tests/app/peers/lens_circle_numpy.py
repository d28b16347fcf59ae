# Test-only peer: the nodes a lens keeps, by numpy. Input: JSON {"x": [...],
# "y": [...], "cx": ..., "cy": ..., "r": ..., "shown": [0/1 per node]}.
# Output: the indices of the shown nodes within r of (cx, cy), ascending, one
# per line. Coordinates are float32 as the scene stores them; the distance is
# taken in float64.
import json
import sys

import numpy as np

data = json.load(open(sys.argv[1]))
x = np.asarray(data["x"], dtype=np.float32).astype(np.float64)
y = np.asarray(data["y"], dtype=np.float32).astype(np.float64)
shown = np.asarray(data["shown"], dtype=bool)
d2 = (x - data["cx"]) ** 2 + (y - data["cy"]) ** 2
for i in np.nonzero(shown & (d2 <= data["r"] ** 2))[0]:
    print(int(i))
