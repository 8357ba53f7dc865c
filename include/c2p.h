#ifndef QOR_C2P_H
#define QOR_C2P_H

// Complex images to amplitude and phase: every complex band becomes two
// real bands, the amplitude sqrt(re^2 + im^2) and the phase atan2(im, re) in
// radians (both 0 for a zero sample of either sign).
//
// A band named "COMPLEX-<x>" gives the bands "AMP-<x>,PHASE-<x>", a band of
// another name <x> the same, an unnamed band "AMP,PHASE" (or, in a product
// of several bands, its number as <x>). The samples keep the component type
// (COMPLEX_REAL32 gives REAL32). The conversion does not multilook: a set
// multilook flag draws a warning. Failures end the process.

// inDataName is the raster as named (a raster without ".img" is fine),
// inMetaName its metadata; the output is outfile + ".img" and ".meta". The
// last argument has no effect.
void c2p_ext(const char *inDataName, const char *inMetaName, const char *outfile, int multilook,
             int banded);

// c2p_ext of infile + ".img" and infile + ".meta".
void c2p(const char *infile, const char *outfile, int multilook, int banded);

#endif // QOR_C2P_H
