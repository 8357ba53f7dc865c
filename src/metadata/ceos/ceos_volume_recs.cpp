// Records of a CEOS volume directory: volume descriptor, file pointers and
// the text record.

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::FieldCoder;

namespace {

// The layouts as the volume directory of a product lays them out: every
// text member holds its field's characters and a terminator (the member is
// one character longer than the field), every field starts where the one
// before it ends.
void code_volume_descriptor(unsigned char *bf, volume_descriptor_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.A<2>(12, q->ascii_flag);
  c.A<2>(14, q->spare1);
  c.A<12>(16, q->format_doc); // "CEOS-SAR-CCT"
  c.A<2>(28, q->format_ver);
  c.A<2>(30, q->format_rev);
  c.A<12>(32, q->software_id);
  c.A<16>(44, q->phys_vol_id);
  c.A<16>(60, q->logical_vol_id);
  c.A<16>(76, q->vol_set_id);
  c.I<8>(92, q->phys_vol_count);
  c.I<4>(100, q->first_phys_vol);
  c.I<4>(104, q->last_phys_vol);
  c.I<4>(108, q->curr_phys_vol);
  c.A<8>(112, q->creation_date);
  c.A<8>(120, q->creation_time);
  c.A<12>(128, q->country);
  c.A<8>(140, q->agency);
  c.A<12>(148, q->facility);
  c.I<4>(160, q->n_file_ptrs);
  c.I<4>(164, q->n_vol_recs);
  c.A<92>(168, q->spare2);
  c.A<100>(260, q->local_use); // ends at 359
}

void code_file_pointer(unsigned char *bf, file_pointer_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.A<2>(12, q->ascii_flag);
  c.A<2>(14, q->spare1);
  c.I<4>(16, q->file_num);
  c.A<16>(20, q->file_name);
  c.A<28>(36, q->file_class);
  c.A<4>(64, q->file_class_code);
  c.A<28>(68, q->data_type);
  c.A<4>(96, q->data_type_code);
  c.I<8>(100, q->n_records);
  c.I<8>(108, q->first_rec_len);
  c.I<8>(116, q->max_rec_len);
  c.A<12>(124, q->rec_len_type);
  c.A<4>(136, q->rec_len_type_code);
  c.I<4>(140, q->phys_vol);
  c.I<8>(144, q->first_rec);
  c.I<8>(152, q->last_rec);
  c.A<100>(160, q->spare2);
  c.A<100>(260, q->local_use); // ends at 359
}

} // namespace

int Code_VDR(unsigned char *bf, volume_descriptor_rec *q, int dir) {
  code_volume_descriptor(bf, q, dir);
  return 0;
}

int Code_NVDR(unsigned char *bf, volume_descriptor_rec *q, int dir) {
  code_volume_descriptor(bf, q, dir);
  return 0;
}

int Code_LFPR(unsigned char *bf, file_pointer_rec *q, int dir) {
  code_file_pointer(bf, q, dir);
  return 0;
}

int Code_DFPR(unsigned char *bf, file_pointer_rec *q, int dir) {
  code_file_pointer(bf, q, dir);
  return 0;
}

int Code_TR(unsigned char *bf, text_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.A<2>(12, q->ascii_flag);
  c.A<2>(14, q->cont_flag);
  c.A<40>(16, q->product_type);
  c.A<60>(56, q->product_create);
  c.A<40>(116, q->phys_vol_id);
  c.A<40>(156, q->scene_id);
  c.A<40>(196, q->scene_loc);
  c.A<20>(236, q->copyright_info);
  c.A<104>(256, q->spare); // ends at 359
  return 0;
}

int Code_LHDR() {
  return 0;
}
