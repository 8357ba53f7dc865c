// File descriptor records: leader descriptor, imagery options descriptor (SAR
// and ALOS optical layouts) and trailer descriptor.

#include "ceos_records.h"
#include "real_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

void put_common_part(CeosRecordBuilder &r) {
  r.A(12, 2, "A").A(14, 2, "").A(16, 12, "CEOS-SAR-CCT").A(28, 2, "A").A(30, 2, "B");
  r.A(32, 12, "SKY 1.2").I(44, 4, 2).A(48, 16, "IMG-HH-SCENE1").A(64, 4, "FSEQ");
  r.I(68, 8, 1).I(76, 4, 4).A(80, 4, "FTYP").I(84, 8, 5).I(92, 4, 4).A(96, 4, "FLGT");
  r.I(100, 8, 9).I(108, 4, 4).A(112, 4, "").A(116, 64, "");
}

TEST(CeosFileDescriptor, LeaderDescriptorCommonPartAndRecordCounts) {
  CeosRecordBuilder r(720, 192);
  put_common_part(r);
  for (int k = 0; k < 30; ++k)
    r.I(180 + 6 * k, 6, 100 + k);
  for (int k = 0; k < 10; ++k)
    r.I(360 + 6 * k, 6, 900 + k);
  r.I(420, 6, 3).I(426, 6, 5000);

  auto fdr = filled_record<file_descriptor_rec>('#');
  Code_FDR(r.data(), &fdr, 1);
  EXPECT_EQ(exact(fdr.format_doc, 12), "CEOS-SAR-CCT");
  EXPECT_EQ(exact(fdr.product_id, 16), "IMG-HH-SCENE1   "); // trailing blanks, no terminator
  EXPECT_EQ(exact(fdr.spare1, 2), "  ");
  EXPECT_EQ(fdr.file_num, 2);
  EXPECT_EQ(fdr.seq_loc, 1);
  EXPECT_EQ(fdr.code_loc, 5);
  EXPECT_EQ(fdr.rlen_loc, 9);
  EXPECT_EQ(fdr.rlen_len, 4);
  EXPECT_EQ(fdr.n_dssr, 100);
  EXPECT_EQ(fdr.l_dssr, 101);
  EXPECT_EQ(fdr.n_facdr - 0, 3);
  EXPECT_EQ(fdr.l_gcpr, 129);
  EXPECT_EQ(fdr.spare_cnt[0], 900);
  EXPECT_EQ(fdr.spare_cnt[9], 909);
  EXPECT_EQ(fdr.l_facdr, 5000);
  expect_reencodes_identically<file_descriptor_rec>(r, Code_FDR);
}

// The imagery options from position 180; the ALOS optical layout has
// 4-character record counts at 272 and 276 and every later field 4 bytes on.
void put_imagery_options(CeosRecordBuilder &r, bool optical) {
  put_common_part(r);
  r.I(180, 6, 5000).I(186, 6, 10720).A(192, 24, "").I(216, 4, 16).I(220, 4, 2).I(224, 4, 4);
  r.A(228, 4, "RJ").I(232, 4, 1).I(236, 8, 4999).I(244, 4, 0).I(248, 8, 2670);
  r.I(256, 4, 0).I(260, 4, 0).I(264, 4, 0).A(268, 4, "BSQ");
  const int s = optical ? 4 : 0;
  if (optical)
    r.I(272, 4, 1).I(276, 4, 7);
  else
    r.I(272, 2, 1).I(274, 2, 7);
  r.I(276 + s, 4, 412).I(280 + s, 8, 10680).I(288 + s, 4, 0).A(292 + s, 4, "NREP");
  r.A(296 + s, 8, "  49 4PB").A(304 + s, 8, "  61 2PB").A(312 + s, 8, "  45 4PB");
  r.A(320 + s, 8, "").A(328 + s, 8, "").A(336 + s, 4, "").A(340 + s, 28, "");
  r.A(368 + s, 8, "QUAL").A(376 + s, 8, "CALI").A(384 + s, 8, "GAIN").A(392 + s, 8, "BIAS");
  r.A(400 + s, 28, "COMPLEX INTEGER*4").A(428 + s, 4, "CI*4");
  r.I(432 + s, 4, 0).I(436 + s, 4, 0).I(440 + s, 8, 65535);
}

void expect_imagery_options(const IOF_VFDR &iof) {
  EXPECT_EQ(iof.numofrec, 5000);
  EXPECT_EQ(iof.reclen, 10720);
  EXPECT_EQ(iof.bitssamp, 16);
  EXPECT_STREQ(iof.justific, "RJ  ");
  EXPECT_EQ(iof.linedata, 4999);
  EXPECT_EQ(iof.datgroup, 2670);
  EXPECT_STREQ(iof.interlv, "BSQ ");
  EXPECT_EQ(iof.recline, 1);
  EXPECT_EQ(iof.mrecline, 7);
  EXPECT_EQ(iof.predata, 412);
  EXPECT_EQ(iof.sardata, 10680);
  EXPECT_STREQ(iof.lin_loc, "  49 4PB");
  EXPECT_STREQ(iof.bais_loc, "BIAS    ");
  EXPECT_STREQ(iof.formatid, "COMPLEX INTEGER*4           ");
  EXPECT_STREQ(iof.formcode, "CI*4");
  EXPECT_EQ(iof.maxidata, 65535);
  EXPECT_EQ(exact(iof.product_id, 16), "IMG-HH-SCENE1   ");
}

TEST(CeosFileDescriptor, ImageryOptionsOfSarAndOpticalDataFiles) {
  CeosRecordBuilder sar(720, 192);
  put_imagery_options(sar, false);
  auto iof = filled_record<IOF_VFDR>();
  Code_IOF(sar.data(), &iof, 1);
  expect_imagery_options(iof);
  expect_reencodes_identically<IOF_VFDR>(sar, Code_IOF);

  CeosRecordBuilder optical(720, 192);
  put_imagery_options(optical, true);
  auto opt = filled_record<alos_optical_iof_rec>();
  Code_ALOS_optical_IOF(optical.data(), &opt, 1);
  expect_imagery_options(opt);
  expect_reencodes_identically<alos_optical_iof_rec>(optical, Code_ALOS_optical_IOF);

  // The SAR coder reads an optical descriptor 4 bytes early from 272 on.
  auto wrong = filled_record<IOF_VFDR>();
  Code_IOF(optical.data(), &wrong, 1);
  EXPECT_NE(wrong.predata, 412);
  EXPECT_STRNE(wrong.formcode, "CI*4");
}

TEST(CeosFileDescriptor, SparesOutsideTheLayoutKeepTheirValue) {
  CeosRecordBuilder r(720, 192);
  put_imagery_options(r, false);
  auto iof = filled_record<IOF_VFDR>('#');
  Code_IOF(r.data(), &iof, 1);
  // Text members are terminated after their field; nothing beyond it changes.
  EXPECT_EQ(iof.justific[4], '\0');
  auto fdr = filled_record<file_descriptor_rec>('#');
  CeosRecordBuilder leader(720, 192);
  put_common_part(leader);
  Code_FDR_common(leader.data() + 12, &fdr, 1);
  EXPECT_EQ(fdr.n_dssr, filled_record<file_descriptor_rec>('#').n_dssr);
}

TEST(CeosFileDescriptor, TrailerDescriptorFacilityEntries) {
  CeosRecordBuilder r(720, 192);
  put_common_part(r);
  for (int k = 0; k < 30; ++k)
    r.I(180 + 6 * k, 6, k);
  r.A(360, 60, "SPARE TEXT THAT THE CODER SKIPS");
  for (int k = 0; k < 11; ++k)
    r.I(420 + 14 * k, 6, k + 1).I(426 + 14 * k, 8, 1000 * (k + 1));
  r.I(560, 6, 1).I(566, 8, 325000); // the eleventh entry: the large ALOS facility record
  for (int k = 0; k < 5; ++k)
    r.I(574 + 6 * k, 6, 70 + k); // the five integers after it, ending at 603
  r.A(604, 6, "999999");         // past them: not read
  auto t = filled_record<trailer_file_desc_rec>();
  Code_TFDR(r.data(), &t, 1);
  EXPECT_EQ(t.n_dssr, 0);
  EXPECT_EQ(t.l_gcpr, 29);
  EXPECT_EQ(t.n_facdr[0], 1);
  EXPECT_EQ(t.l_facdr[0], 1000);
  EXPECT_EQ(t.n_facdr[5], 6);
  EXPECT_EQ(t.l_facdr[5], 6000);
  EXPECT_EQ(t.n_facdr[10], 1);
  EXPECT_EQ(t.l_facdr[10], 325000);
  EXPECT_EQ(std::vector<int>(t.tail_counts, t.tail_counts + 5),
            (std::vector<int>{70, 71, 72, 73, 74}));
  // No low-resolution image in a leader's layout.
  EXPECT_EQ(t.n_low_res, 0);
  EXPECT_EQ(t.low_res_bytes_per_sample, 0);
  expect_reencodes_identically<trailer_file_desc_rec>(r, Code_TFDR);
}

TEST(CeosFileDescriptor, AlosTwoTrailerDescribesItsLowResolutionImage) {
  // An ALOS-2 trailer's descriptor, by byte position: no records of the
  // leader's kinds, five facility entries of none, then one low-resolution
  // image record of 1296 pixels by 815 lines of 2-byte samples, the whole
  // image in the record (2112480 bytes).
  CeosRecordBuilder r(720, 192);
  put_common_part(r);
  for (int k = 0; k < 30; ++k)
    r.I(180 + 6 * k, 6, 0);
  for (int k = 0; k < 5; ++k)
    r.I(420 + 14 * k, 6, 0).I(426 + 14 * k, 8, 0);
  r.I(490, 6, 1).I(496, 8, 2112480).I(504, 6, 1296).I(510, 6, 815).I(516, 6, 2);
  auto t = filled_record<trailer_file_desc_rec>(0x7F); // every field the coder sets shows
  Code_TFDR(r.data(), &t, 1);
  EXPECT_EQ(t.n_low_res, 1);
  EXPECT_EQ(t.l_low_res, 2112480);
  EXPECT_EQ(t.low_res_pixels, 1296);
  EXPECT_EQ(t.low_res_lines, 815);
  EXPECT_EQ(t.low_res_bytes_per_sample, 2);
  // The image's counts are no record counts of the descriptor.
  for (int v : {t.n_dssr, t.l_dssr, t.n_mpdr, t.l_mpdr, t.n_ppdr, t.l_ppdr, t.n_gcpr, t.l_gcpr,
                t.n_facdr[0], t.l_facdr[0], t.n_facdr[5], t.l_facdr[5], t.n_facdr[6], t.l_facdr[6],
                t.n_facdr[10], t.l_facdr[10], t.tail_counts[0], t.tail_counts[4]})
    EXPECT_EQ(v, 0);
  expect_reencodes_identically<trailer_file_desc_rec>(r, Code_TFDR);
}

// The real trailer of an ALOS-2 level 1.1 product: the descriptor's record
// length and the low-resolution image's records it decodes add up to the
// file's size, and that record holds the image's pixels x lines x bytes.
TEST(CeosFileDescriptor, RealAlosTwoTrailerCountsAddUpToTheFile) {
  const std::string trailer =
      qor_test::real_data("ceos/alos2/TRL-ALOS2084356660-151215-FBDR1.1__A");
  if (trailer.empty())
    GTEST_SKIP() << "no real sample ceos/alos2/TRL-... in " << QOR_REALDATA_DIR;
  std::ifstream in(trailer, std::ios::binary);
  std::vector<unsigned char> bytes(720);
  in.read(reinterpret_cast<char *>(bytes.data()), 720);
  ASSERT_TRUE(in);
  const long descriptor_length =
      (long(bytes[8]) << 24) | (long(bytes[9]) << 16) | (long(bytes[10]) << 8) | long(bytes[11]);
  auto t = filled_record<trailer_file_desc_rec>();
  Code_TFDR(bytes.data(), &t, 1);
  EXPECT_EQ(t.n_low_res, 1);
  EXPECT_EQ(t.l_low_res, 1004784);
  EXPECT_EQ(t.low_res_pixels, 726);
  EXPECT_EQ(t.low_res_lines, 692);
  EXPECT_EQ(t.low_res_bytes_per_sample, 2);
  EXPECT_EQ(static_cast<long long>(t.low_res_pixels) * t.low_res_lines * t.low_res_bytes_per_sample,
            t.l_low_res);
  long long records = descriptor_length + static_cast<long long>(t.n_low_res) * t.l_low_res;
  for (int k = 0; k < 11; ++k)
    records += static_cast<long long>(t.n_facdr[k]) * t.l_facdr[k];
  for (auto [n, l] : {std::pair{t.n_dssr, t.l_dssr},
                      {t.n_mpdr, t.l_mpdr},
                      {t.n_ppdr, t.l_ppdr},
                      {t.n_atdr, t.l_atdr},
                      {t.n_raddr, t.l_raddr},
                      {t.n_rcdr, t.l_rcdr},
                      {t.n_dqsr, t.l_dqsr},
                      {t.n_dhr, t.l_dhr},
                      {t.n_rsr, t.l_rsr},
                      {t.n_demdr, t.l_demdr},
                      {t.n_rpur, t.l_rpur},
                      {t.n_adr, t.l_adr},
                      {t.n_dpr, t.l_dpr},
                      {t.n_calr, t.l_calr},
                      {t.n_gcpr, t.l_gcpr}})
    records += static_cast<long long>(n) * l;
  EXPECT_EQ(records, static_cast<long long>(std::filesystem::file_size(trailer)));
}

} // namespace
