#ifndef QOR_TIRVO_H
#define QOR_TIRVO_H

// The range-Doppler focusing processor: a level-0 raw signal product (a raw
// byte image described by its ".fmt" file, or a CEOS signal file) focused
// patch by patch into a single-look complex image ("_cpx"), a multilooked
// amplitude image ("_amp") and, on request, power ("_pwr") and sigma-,
// gamma- and beta-nought images in dB ("_sig", "_gam", "_bet").
//
// The processor keeps its run state in module variables: one focusing run
// per process.

#include "qor_meta.h"
#include "tirvo_params.h"

// Focuses the product named by the override's input name into its output
// name. Parameters come from the input's ".in" file, or from its CEOS leader
// when there is none, with the override laid over them. Returns 0; every
// failure ends the process.
int tirvo(input_tirvo_params *in);

// Writes the processor's defaults into the record (the other members are
// left as they are).
void fill_default_tirvo_params(tirvo_params *p);

// Fills the parameters from the CEOS leader of `base` and returns a new
// metadata record built from it through *meta.
void get_params(const char *base, tirvo_params *p, meta_parameters **meta);

#endif // QOR_TIRVO_H
