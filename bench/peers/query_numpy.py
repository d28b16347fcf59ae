# numpy's selection and sorts over the values the query benchmark ranks.
# Arguments: the .npy file of float64 values and k. Prints METRIC lines:
# top_k_s (argpartition of the k largest, then argsort of those k) and
# algorithm_s (the stable argsort of the whole array, the table order).
import sys
import time

import numpy as np

values = np.load(sys.argv[1])
k = int(sys.argv[2])
start = time.perf_counter()
part = np.argpartition(-values, k - 1)[:k]
best = part[np.argsort(-values[part], kind="stable")]
top_s = time.perf_counter() - start
start = time.perf_counter()
order = np.argsort(values, kind="stable")
sort_s = time.perf_counter() - start
print("METRIC top_k_s %.6f" % top_s)
print("METRIC algorithm_s %.6f" % sort_s)
print("METRIC check %d" % (int(best[0]) + int(order[0])))
