// Vexcel Plain parameter trees (records as the importer builds them from a ".par"
// file) through vp2meta. The input is read in turn: the scalars of each
// part as raw values, each text as a length byte and its characters, each
// count kept small and matching its array, as the importer keeps them.

#include "fuzz_support.h"

#include "qor_meta.h"

#include "vexcel_plain.h"

#include <deque>
#include <string>
#include <vector>

namespace {

// Builds a parameter record in memory by consuming the input from front to back, with no ".par"
// text involved. Builder keeps the read position in data_ and size_, which must move together, and
// owns every text and array the record points to, so it has to outlive the call to vp2meta. The
// order of the calls is the input's layout: moving one changes what all later bytes mean. Once the
// bytes run out, texts come back empty but still terminated.
class Builder {
public:
  Builder(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  template <class T> void value(T &out) { qor_fuzz::fill_record(out, data_, size_); }

  char *text() {
    uint8_t length = 0;
    value(length);
    // The length byte may claim more than is left, so it is cut to the remaining bytes: a length
    // of 200 with 5 bytes left gives a text of 5 characters.
    const size_t n = std::min<size_t>(length, size_);
    texts_.emplace_back(reinterpret_cast<const char *>(data_), n);
    data_ += n;
    size_ -= n;
    return texts_.back().data();
  }

  // A count from 0 to `most`.
  int count(int most) {
    uint8_t c = 0;
    value(c);
    // The modulo is one above the limit so that the limit itself can occur: with most = 2, a byte
    // of 7 gives 1 and a byte of 5 gives 2.
    return c % (most + 1);
  }

  template <class T> T *array(int n) {
    // At least one element is allocated, so the pointer handed out refers to real storage even for
    // n = 0. The zero fill leaves members that the caller does not set as 0 or null.
    arrays_.emplace_back(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1));
    return reinterpret_cast<T *>(arrays_.back().data());
  }

  void coefficients(vp_coefficients &c) {
    value(c.reference_first_dimension);
    value(c.reference_second_dimension);
    c.number_of_coefficients_first_dimension = count(3);
    c.number_of_coefficients_second_dimension = count(3);
    const int n =
        c.number_of_coefficients_first_dimension * c.number_of_coefficients_second_dimension;
    // The array is sized from the two counts just stored, so they always agree: counts of 2 and 3
    // give 6 doubles, and a zero in either gives a null pointer. With both at most 3, there are
    // never more than 9.
    c.a = n > 0 ? array<double>(n) : nullptr;
    for (int i = 0; i < n; ++i)
      value(c.a[i]);
  }

  void image_desc(vp_image_desc &d) {
    d.Title = text();
    value(d.BytesPerPixel);
    value(d.PixelSpacing);
    value(d.LineSpacing);
    value(d.NrPixels);
    value(d.NrLines);
    value(d.coord.earth_model.major);
    value(d.coord.earth_model.minor);
    value(d.coord.first_line_first_pixel);
    value(d.coord.first_line_last_pixel);
    value(d.coord.last_line_first_pixel);
    value(d.coord.last_line_last_pixel);
    value(d.coord.center_line_center_pixel);
  }

private:
  const uint8_t *data_;
  size_t size_;
  // Deques, because adding at the end leaves existing elements where they are. In a vector, growth
  // could move a short string together with its characters, and pointers already stored in the
  // record would dangle.
  std::deque<std::string> texts_;
  std::deque<std::vector<unsigned char>> arrays_; // zeroed, aligned for doubles
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Builder b(data, size);
  // Zeroed first, so that fields not filled below hold 0 or null and not stack contents.
  vp_meta vp{};
  vp_sensor &sensor = vp.sensor;
  sensor.sensor_name = b.text();
  sensor.instrument_name = b.text();
  b.value(sensor.clock_angle);
  sensor.nr_beams = b.count(2);
  sensor.beams = sensor.nr_beams > 0 ? b.array<vp_beam>(sensor.nr_beams) : nullptr;
  for (int i = 0; i < sensor.nr_beams; ++i) {
    vp_beam &beam = sensor.beams[i];
    beam.beam_name = b.text();
    b.value(beam.carrier_freq);
    b.value(beam.sampling_freq);
    b.value(beam.PRF);
    b.value(beam.chirp_rate);
    b.value(beam.pulse_length);
    beam.NrPolarizations = b.count(2);
    beam.polarizations =
        beam.NrPolarizations > 0 ? b.array<vp_polarization>(beam.NrPolarizations) : nullptr;
    for (int j = 0; j < beam.NrPolarizations; ++j)
      beam.polarizations[j].polarization = b.text();
    b.coefficients(beam.doppler_centroid.doppler_centroid_coefficients);
  }
  vp_ephemeris &eph = sensor.ephemeris;
  eph.NrSV = b.count(4);
  eph.state_vectors = eph.NrSV > 0 ? b.array<vp_state_vector>(eph.NrSV) : nullptr;
  for (int i = 0; i < eph.NrSV; ++i) {
    vp_state_vector &v = eph.state_vectors[i];
    b.value(v.x);
    b.value(v.y);
    b.value(v.z);
    b.value(v.xv);
    b.value(v.yv);
    b.value(v.zv);
    v.Date = b.text();
  }
  vp.flight_path_direction = b.text();
  vp_gli_product &gli = vp.GLIProduct;
  b.image_desc(gli.image_desc);
  gli.processor_name = b.text();
  gli.first_line = b.text();
  gli.OrbitNr_Date = b.text();
  b.value(gli.time_per_line);
  b.value(gli.OrbitNr);
  b.value(gli.near_range);
  b.value(gli.skew_flag);
  b.value(gli.range_looks);
  b.value(gli.azimuth_looks);
  b.value(gli.processor_bandwidth);
  // Only the metadata made by vp2meta is freed. The record's texts and arrays belong to the
  // Builder and go with it on return, so vp_free must not be called on this record.
  qor_fuzz::guarded([&] { meta_free(vp2meta(&vp)); });
  return 0;
}
