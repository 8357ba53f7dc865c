// Records of a CEOS volume directory: volume descriptor, file pointers and
// the text record. Their text members hold exactly the field's characters.

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::FieldCoder;

namespace {

void code_volume_descriptor(unsigned char *bf, volume_descriptor_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.X(12, q->ascii_flag);
  c.X(15, q->spare1);
  c.X(18, q->format_doc);
  c.X(31, q->format_ver);
  c.X(34, q->format_rev);
  c.X(37, q->software_id);
  c.X(50, q->phys_vol_id);
  c.X(67, q->logical_vol_id);
  c.X(84, q->vol_set_id);
  c.I<8>(101, q->phys_vol_count);
  c.I<4>(109, q->first_phys_vol);
  c.I<4>(113, q->last_phys_vol);
  c.I<4>(117, q->curr_phys_vol);
  c.X(121, q->creation_date);
  c.X(130, q->creation_time);
  c.X(139, q->country);
  c.X(152, q->agency);
  c.X(161, q->facility);
  c.I<4>(174, q->n_file_ptrs);
  c.I<4>(178, q->n_vol_recs);
  c.X(182, q->spare2);
  c.X(275, q->local_use);
}

void code_file_pointer(unsigned char *bf, file_pointer_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.X(12, q->ascii_flag);
  c.X(15, q->spare1);
  c.I<4>(18, q->file_num);
  c.X(22, q->file_name);
  c.X(39, q->file_class);
  c.X(68, q->file_class_code);
  c.X(73, q->data_type);
  c.X(102, q->data_type_code);
  c.I<8>(107, q->n_records);
  c.I<8>(115, q->first_rec_len);
  c.I<8>(123, q->max_rec_len);
  c.X(131, q->rec_len_type);
  c.X(144, q->rec_len_type_code);
  c.I<4>(149, q->phys_vol);
  c.I<8>(153, q->first_rec);
  c.I<8>(161, q->last_rec);
  c.X(169, q->spare2);
  c.X(270, q->local_use);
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
  c.X(12, q->ascii_flag);
  c.X(15, q->cont_flag);
  c.X(18, q->product_type);
  c.X(59, q->product_create);
  c.X(120, q->phys_vol_id);
  c.X(161, q->scene_id);
  c.X(202, q->scene_loc);
  c.X(243, q->copyright_info);
  c.X(264, q->spare);
  return 0;
}

int Code_LHDR() {
  return 0;
}
