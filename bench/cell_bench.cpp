// Feeds the same 32 MB plain scrolling-text stream through the engine as an IBM 3151 and as a
// VT220 in one run, and prints MB/s for both and their ratio (VT220 time over 3151 time). The
// 3151 reads its controls through a road of its own; this shows it keeps up with the VT road.
#include "type_run.h"

int main() { return bench_streams::compare_with_vt220("ibm-3151", "ibm-3151 MB/s"); }
