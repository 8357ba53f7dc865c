#ifndef QOR_GET_STF_NAMES_H
#define QOR_GET_STF_NAMES_H

// Names of the files of an STF raw product: the raw data file (a pass piece
// ".000" to ".019", or no suffix) and its parameter file (the data file's name
// followed by ".PAR"/".par", or the piece number again). The index of a
// combination is 1 to 82, 0 for none. Paths handed out are new texts that the
// caller releases with free_stf_names.

// The suffix tables: slot 0 empty, slots 1 to 82 the data suffixes and the
// parameter suffixes of the combinations of the same index.
constexpr int NUM_STF_DATA_EXTS = 83;
constexpr int NUM_STF_METADATA_EXTS = 83;
constexpr int STF_EXT_SLOT_SIZE = 83;
extern const char stf_data_extensions[NUM_STF_DATA_EXTS][STF_EXT_SLOT_SIZE];
extern const char stf_metadata_extensions[NUM_STF_METADATA_EXTS][STF_EXT_SLOT_SIZE];

// The first data slot (always odd) whose file exists; *dataName its path, or
// null and 0.
int get_stf_data_name(const char *name, char **dataName);
// As get_stf_data_name; nothing found ends the process with a framed message.
int require_stf_data(const char *name, char **dataName);
// The parameter slot found for the data file of the name; null and 0 when
// either file is missing.
int get_stf_metadata_name(const char *name, char **metaName);
// As get_stf_metadata_name; nothing found ends the process with an error.
int require_stf_metadata(const char *name, char **metaName);
// The data/parameter combination of the name, 0 when there is none.
int get_stf_names(const char *name, char **dataName, char **metaName);
// As get_stf_names; no combination ends the process with an error.
int require_stf_pair(const char *name, char **dataName, char **metaName);
void free_stf_names(char *dataName, char *metaName);

// The suffix texts of slot 1..82, null outside that range.
const char *get_stf_data_extension(int index);
const char *get_stf_metadata_extension(int index);
// A new copy of the name cut after the first data suffix it holds; *index is
// the slot after that suffix's, 0 when the name holds none.
char *get_stf_basename(const char *name, int *index);

#endif // QOR_GET_STF_NAMES_H
