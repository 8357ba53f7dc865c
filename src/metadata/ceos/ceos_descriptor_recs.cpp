// File descriptor records: the leader's file descriptor, the imagery options
// descriptor of a data file (and its ALOS optical variant) and the trailer
// file descriptor.

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::FieldCoder;

namespace {

// The part all file descriptors share; `body` points at position 12.
template <typename Rec> void code_common(unsigned char *body, Rec *q, int dir) {
  FieldCoder c(body, dir); // positions below count from the body's first byte (12)
  c.X(0, q->ascii_flag);
  c.X(2, q->spare1);
  c.X(4, q->format_doc);
  c.X(16, q->format_rev);
  c.X(18, q->design_rev);
  c.X(20, q->software_id);
  c.I<4>(32, q->file_num);
  c.X(36, q->product_id);
  c.X(52, q->rec_seq_flag);
  c.I<8>(56, q->seq_loc);
  c.I<4>(64, q->seq_len);
  c.X(68, q->rec_code);
  c.I<8>(72, q->code_loc);
  c.I<4>(80, q->code_len);
  c.X(84, q->rec_len);
  c.I<8>(88, q->rlen_loc);
  c.I<4>(96, q->rlen_len);
  c.X(100, q->spare2);
  c.X(104, q->spare3);
}

// The thirty counts and lengths of the leader's record kinds, I6 from 180.
template <typename Rec> void code_record_counts(FieldCoder &c, Rec *q) {
  int *const fields[] = {&q->n_dssr, &q->l_dssr, &q->n_mpdr, &q->l_mpdr,  &q->n_ppdr,
                         &q->l_ppdr, &q->n_atdr, &q->l_atdr, &q->n_raddr, &q->l_raddr,
                         &q->n_rcdr, &q->l_rcdr, &q->n_dqsr, &q->l_dqsr,  &q->n_dhr,
                         &q->l_dhr,  &q->n_rsr,  &q->l_rsr,  &q->n_demdr, &q->l_demdr,
                         &q->n_rpur, &q->l_rpur, &q->n_adr,  &q->l_adr,   &q->n_dpr,
                         &q->l_dpr,  &q->n_calr, &q->l_calr, &q->n_gcpr,  &q->l_gcpr};
  long pos = 180;
  for (int *field : fields) {
    c.I<6>(pos, *field);
    pos += 6;
  }
}

// The imagery options fields; the ALOS optical layout has 4-character record
// counts at 272 and 276 and every later field 4 bytes further.
void code_imagery_options(unsigned char *bf, IOF_VFDR *q, int dir, bool optical) {
  FieldCoder c(bf, dir);
  code_common(bf + 12, q, dir);
  c.I<6>(180, q->numofrec);
  c.I<6>(186, q->reclen);
  c.A<24>(192, q->spare4);
  c.I<4>(216, q->bitssamp);
  c.I<4>(220, q->sampdata);
  c.I<4>(224, q->bytgroup);
  c.A<4>(228, q->justific);
  c.I<4>(232, q->sarchan);
  c.I<8>(236, q->linedata);
  c.I<4>(244, q->lbrdrpxl);
  c.I<8>(248, q->datgroup);
  c.I<4>(256, q->rbrdrpxl);
  c.I<4>(260, q->topbrdr);
  c.I<4>(264, q->botbrdr);
  c.A<4>(268, q->interlv);
  long s = 0;
  if (optical) {
    c.I<4>(272, q->recline);
    c.I<4>(276, q->mrecline);
    s = 4;
  } else {
    c.I<2>(272, q->recline);
    c.I<2>(274, q->mrecline);
  }
  c.I<4>(276 + s, q->predata);
  c.I<8>(280 + s, q->sardata);
  c.I<4>(288 + s, q->sufdata);
  c.A<4>(292 + s, q->repflag);
  c.A<8>(296 + s, q->lin_loc);
  c.A<8>(304 + s, q->chn_loc);
  c.A<8>(312 + s, q->time_loc);
  c.A<8>(320 + s, q->left_loc);
  c.A<8>(328 + s, q->right_loc);
  c.A<4>(336 + s, q->pad_ind);
  c.A<28>(340 + s, q->spare6);
  c.A<8>(368 + s, q->qual_loc);
  c.A<8>(376 + s, q->cali_loc);
  c.A<8>(384 + s, q->gain_loc);
  c.A<8>(392 + s, q->bais_loc);
  c.A<28>(400 + s, q->formatid);
  c.A<4>(428 + s, q->formcode);
  c.I<4>(432 + s, q->leftfill);
  c.I<4>(436 + s, q->rigtfill);
  c.I<8>(440 + s, q->maxidata);
}

} // namespace

int Code_FDR_common(unsigned char *body, file_descriptor_rec *q, int dir) {
  code_common(body, q, dir);
  return 0;
}

int Code_FDR_common(unsigned char *body, IOF_VFDR *q, int dir) {
  code_common(body, q, dir);
  return 0;
}

int Code_FDR(unsigned char *bf, file_descriptor_rec *q, int dir) {
  code_common(bf + 12, q, dir);
  FieldCoder c(bf, dir);
  code_record_counts(c, q);
  c.Is<6>(360, 6, q->spare_cnt);
  c.I<6>(420, q->n_facdr);
  c.I<6>(426, q->l_facdr);
  return 0;
}

int Code_IOF(unsigned char *bf, IOF_VFDR *q, int dir) {
  code_imagery_options(bf, q, dir, false);
  return 0;
}

int Code_ALOS_optical_IOF(unsigned char *bf, alos_optical_iof_rec *q, int dir) {
  code_imagery_options(bf, q, dir, true);
  return 0;
}

namespace {

// The low-resolution image fields of an ALOS-2 trailer's descriptor, after
// its five facility entries.
void code_low_res(FieldCoder &c, trailer_file_desc_rec *q) {
  c.I<6>(490, q->n_low_res);
  c.I<8>(496, q->l_low_res);
  c.I<6>(504, q->low_res_pixels);
  c.I<6>(510, q->low_res_lines);
  c.I<6>(516, q->low_res_bytes_per_sample);
}

// Whether the fields read at the trailer's positions describe an image
// whose records hold it whole (records of pixels x lines x bytes), as an
// ALOS-2 trailer's do; a leader's sixth and seventh facility entries at
// the same bytes never add up so.
bool describes_low_res_image(const trailer_file_desc_rec &t) {
  return t.n_low_res >= 1 && t.low_res_pixels > 0 && t.low_res_lines > 0 &&
         t.low_res_bytes_per_sample > 0 &&
         static_cast<long long>(t.l_low_res) == static_cast<long long>(t.low_res_pixels) *
                                                    t.low_res_lines * t.low_res_bytes_per_sample;
}

} // namespace

int Code_TFDR(unsigned char *bf, trailer_file_desc_rec *q, int dir) {
  FieldCoder c(bf, dir);
  code_record_counts(c, q);
  for (int k = 0; k < 5; ++k) {
    c.I<6>(420 + 14 * k, q->n_facdr[k]);
    c.I<8>(426 + 14 * k, q->l_facdr[k]);
  }
  // Two layouts follow the fifth facility entry: a leader's descriptor has
  // six more entries (the eleventh sizes the large ALOS facility record);
  // an ALOS-2 trailer's describes its low-resolution image instead.
  bool trailer = false;
  if (c.decoding()) {
    trailer_file_desc_rec low{};
    code_low_res(c, &low);
    trailer = describes_low_res_image(low);
  } else {
    trailer = q->n_low_res > 0;
  }
  if (trailer) {
    code_low_res(c, q);
    if (c.decoding()) {
      for (int k = 5; k < 11; ++k)
        q->n_facdr[k] = q->l_facdr[k] = 0;
      for (int &v : q->tail_counts)
        v = 0;
    }
    return 0;
  }
  for (int k = 5; k < 11; ++k) {
    c.I<6>(420 + 14 * k, q->n_facdr[k]);
    c.I<8>(426 + 14 * k, q->l_facdr[k]);
  }
  for (int k = 0; k < 5; ++k)
    c.I<6>(574 + 6 * k, q->tail_counts[k]);
  if (c.decoding())
    q->n_low_res = q->l_low_res = q->low_res_pixels = q->low_res_lines =
        q->low_res_bytes_per_sample = 0;
  return 0;
}
