#ifndef QOR_IMPORT_PRODUCTS_H
#define QOR_IMPORT_PRODUCTS_H

// Imports of GAMMA, ROI_PAC, Vexcel Plain and ALOS PALSAR mosaic products
// into the internal product (".img" + ".meta"). Every import ends the
// process on a failure (qorPrintError or the file wrappers' exit codes);
// none returns a result.

#include "qor_meta.h"

#include <cstdio>

// ---- GAMMA ------------------------------------------------------------------

// Imports a GAMMA image (big-endian floats; complex pairs with the complex
// flag, which gives the bands "AMP,PHASE") under out_base + ".img"/".meta".
// Without the complex flag the intensity becomes the amplitude band "AMP",
// an interferogram adds "INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE" and a
// coherence image "COHERENCE". A slave parameter file together with a
// baseline file gives the record an InSAR block. Optional names may be null
// or empty.
void import_gamma(const char *data_file, const char *par_file, const char *slave_par_file,
                  const char *interferogram_file, const char *coherence_file,
                  const char *baseline_file, int complex_flag, const char *out_base);

// A parameter record with every field unset (free with gamma_isp_free /
// gamma_msp_free).
gamma_isp *gamma_isp_init(void);
gamma_msp *gamma_msp_init(void);
void gamma_isp_free(gamma_isp *isp);
void gamma_msp_free(gamma_msp *msp);

// Parses a parameter file into a record made by the init functions. The
// data-type text ("FCOMPLEX", "SCOMPLEX", "FLOAT", "SHORT", "BYTE") and the
// image-data-type text (a keyword of image_data_type_t; null: "UNKNOWN" for
// ISP, "IMAGE" for MSP) are stored as given. The state vectors keep the
// file's states, their times counted from the image start (ISP) or the
// raw-data start (MSP). An ISP file whose lines at the line time do not
// span its start to end time (a TOPS burst product) ends the process.
void gamma_isp_read(const char *par_file, const char *data_type, const char *image_data_type,
                    gamma_isp *isp);
void gamma_msp_read(const char *par_file, const char *data_type, const char *image_data_type,
                    gamma_msp *msp);

// The record of a GAMMA image as import_gamma reads its parameter file (an
// ISP or MSP file by its first line; a DEM/MAP parameter file or any other
// file ends the process, naming the file).
meta_parameters *meta_read_gamma(const char *par_file, int complex_flag);

// The parameter file as a new metadata record (meta_free).
meta_parameters *meta_read_gamma_isp(const char *par_file, const char *data_type,
                                     const char *image_data_type);
meta_parameters *meta_read_gamma_msp(const char *par_file, const char *data_type,
                                     const char *image_data_type);

// Single-step ISP import: the parameter file's metadata for the data type
// text ("FCOMPLEX", "SCOMPLEX", "FLOAT", "SHORT", "BYTE") and the image data
// type text. Data that is not complex, and complex data kept complex (the
// complex flag without multilooking), is copied as the ".img"; other complex
// data becomes amplitude and phase bands (c2p_ext; the conversion does not
// multilook). The data file must hold the size the parameters give.
void import_gamma_isp(const char *data_file, const char *par_file, const char *data_type,
                      const char *image_data_type, int complex_flag, int multilook_flag,
                      const char *out_base);

// Single-step MSP import: the ".meta" of the parameter file and a copy of the
// data file as the ".img" (the data file must hold the size the parameters
// give).
void import_gamma_msp(const char *data_file, const char *par_file, const char *data_type,
                      const char *image_data_type, const char *out_base);

// ---- ROI_PAC ----------------------------------------------------------------

// Imports the amplitude (".amp"), interferogram ("flat_HDR_<stem>.int" or
// "<stem>.int") and correlation (".cor") files of one ROI_PAC pair, found
// from the name of any of them, as the bands "AMP", "INTERFEROGRAM_AMP",
// "INTERFEROGRAM_PHASE" and "COHERENCE" of out_base + ".img"/".meta".
void import_roipac(const char *input_name, const char *out_base);

// One ".rsc" resource file as a new metadata record (meta_free); with a
// state-vector file (or null) the record gets three interpolated vectors.
meta_parameters *meta_read_roipac(const char *rsc_file, const char *state_vector_file);

// Position (m) and velocity (m/s) at a time (seconds of day) by Lagrange
// interpolation through every line of a ROI_PAC state-vector file; zeros
// when the file holds no usable line.
void ROI_PAC_HDR2polynom(const char *state_vector_file, double time, double *x, double *y,
                         double *z, double *vx, double *vy, double *vz);

// ---- Vexcel Plain -----------------------------------------------------------

// Reads in_base + ".par" and writes out_base + ".meta" (no raster).
void import_vexcel_plain(const char *in_base, const char *out_base);

// A parameter record with every value unset and no arrays; vp_free releases
// it with everything it owns.
vexcel_plain_parameters *vp_init(void);
void vp_free(vexcel_plain_parameters *vp);

// Fills the record from the lines of a ".par" file (LF or CRLF line ends).
void vp_read(const char *par_file, vexcel_plain_parameters *vp);

// Single lookups over the lines of a ".par" file held in memory, by the
// rules of the import: the first key line, in the order of the lines, whose
// path of block names and key ("sensor.beam[0].PRF:") begins with `key`. A
// key that no line holds draws the warning "getStr: <key> could not be
// found!" and its kind's unset value. The texts are new (FREE).
// getString: the value after the first colon, leading white space removed
// and the rest of the line kept; "???" when missing.
char *getString(char **lines, const char *key, int line_count);
// getStr: the value trimmed at both ends; "???" when missing.
char *getStr(char **lines, const char *key, int line_count);
// The value as a real (NaN when missing) or an integer (-999999999).
double getDouble(char **lines, const char *key, int line_count);
int getInt(char **lines, const char *key, int line_count);
// Three blank-separated reals; those missing from the value stay NaN.
void getXYZ(char **lines, const char *key, int line_count, double *x, double *y, double *z);

// ---- ALOS PALSAR mosaic ------------------------------------------------------

// Imports the tile in_name + "_IMG" described by in_name + "_HDR" (or
// "_HDR.txt") as one REAL32 band "MOSAIC": digital numbers for r_AMP, sigma
// nought for r_SIGMA and r_SIGMA_DB; any other radiometry falls back to r_AMP
// with a warning. The image is out_name itself when it ends in ".img", else
// out_name + ".img".
void import_alos_mosaic(const char *in_name, radiometry_t radiometry, const char *out_name);

// A header record with every field unset (FREE).
alos_mosaic_header *alos_mosaic_init(void);
// The 80-line header file as a new record (FREE); lines missing at the end
// of the file leave their fields unset.
alos_mosaic_header *read_alos_mosaic_header(const char *header_file);

// Line readers of the header's kind: the next line of the stream without its
// line end (LF or CRLF), as a new 100-byte text (FREE) holding at most 99
// characters of it (the rest of a longer line is passed over), or an empty
// text at the end of the stream; and that line read as an integer or a real
// as the header reader reads them (0 for a line without a number, 0 at the
// end of the stream).
char *read_str(FILE *fp);
int read_int(FILE *fp);
double read_double(FILE *fp);

#endif // QOR_IMPORT_PRODUCTS_H
