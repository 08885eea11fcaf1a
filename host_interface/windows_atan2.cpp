// The DLL's atan2, from the C runtime it imports anyway (msvcrt.dll). mingw-w64 replaces the C
// runtime's atan2 with its own (libmingwex), which computes it with the x87 fpatan instruction:
// about 58 ns a call under Wine against 15 for the C runtime's SSE2 code, on the per-ray path of
// every ray. This definition comes before libmingwex in the link, so the model's calls bind to it
// and go straight on through the import table. The model calls atan2 only with both arguments
// finite and not negative, where every implementation agrees to the last place or one unit in it;
// the comparison of the DLL with the Linux library on a fixed call list holds that in the tests.
// Built into the MinGW-w64 DLL only.
extern "C" {
extern double (*__imp_atan2)(double, double);

double atan2(double y, double x) { return __imp_atan2(y, x); }
}
