#pragma once
// Rows of the desktop-state benchmark that time outside Google Benchmark and
// print their own ratio lines; the benchmark's main calls them after
// RunSpecifiedBenchmarks.

// pick_at p50/p99 on a large scene beside a brute-force nearest scan.
void report_pick_rows();
// The meta-node edge count beside numpy's bincount of the pair codes.
void report_meta_rows();
