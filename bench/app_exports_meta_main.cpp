// Runs the meta-node rows alone (they join the desktop-state benchmark later).
#include "app_exports_rows.hpp"

int main() { report_meta_rows(); }
