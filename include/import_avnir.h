#ifndef QOR_IMPORT_AVNIR_H
#define QOR_IMPORT_AVNIR_H

// Import of ALOS AVNIR-2 level-0 deliveries into the internal format.

// inBaseName is the delivery folder, holding one sub-folder per band ("45"
// blue, "46" green, "47" red, "48" near infrared) of chunk files named
// "AL_AV2_4x..." and numbered after their last '_'. Writes outBaseName with
// ".img" (byte bands "01", "02", "03", "04" of the bands found, 7100 samples
// per line, cut to the shortest band) and ".meta". Scratch files live in a
// folder of their own in the temporary directory. Every failure ends the
// process with a message.
void import_jaxa_L0(const char *inBaseName, const char *outBaseName);

#endif // QOR_IMPORT_AVNIR_H
