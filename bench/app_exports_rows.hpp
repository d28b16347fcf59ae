#pragma once
// The rows of app_exports_bench measured in other translation units: each
// prints its own ratio lines after the benchmark table (a RatioReporter's pair
// list lives in the one main). The exports file holds weak empty definitions,
// so the program links before the other files are added to it.

void report_pick_rows();
void report_meta_rows();
