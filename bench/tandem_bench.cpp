// Feeds the same 32 MB plain scrolling-text stream through the engine as a Tandem 6530 in
// conversational mode and as a VT220 in one run, and prints MB/s for both and their ratio (VT220
// time over Tandem time). The Tandem scrolls a display memory larger than the window; this shows
// it keeps up with the VT road.
#include "type_run.h"

int main() { return bench_streams::compare_with_vt220("tandem 6530", "tandem MB/s"); }
