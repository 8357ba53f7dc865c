"""Writes small SMAP and Seasat HDF5 products for the import tests.

usage: make_smap_seasat.py smap PATH VARIANT   (good, int_first, rank3, mismatch;
                                                holes: a third of the cells fill, and
                                                rows 11 to 13 and column 20 all fill;
                                                big: 2000 x 2000 cells for benchmarks)
       make_smap_seasat.py seasat PATH SHAPE   (e.g. 100x80 or 2x100x80; 100x80:empty,
                                                100x80:external)

SMAP grid: 30 x 32 cells; cell_lat = 40 - 0.25 line, cell_lon = -100 + 0.5
sample, with invalid (NaN) latitudes at the start of row 0 and in all of the
last row, and invalid longitudes at the end of row 0.
"""
import sys

import h5py
import numpy as np

SMAP_DATASETS = [
    "cell_sigma0_hh_aft", "cell_sigma0_hh_fore", "cell_kp_hh",
    "cell_sigma0_hv_aft", "cell_sigma0_hv_fore", "cell_kp_hv",
    "cell_sigma0_vv_aft", "cell_sigma0_vv_fore", "cell_kp_vv",
    "cell_lat", "cell_lon",
    "cylindrical_grid_latitude_index", "cylindrical_grid_longitude_index",
]


def smap(path, variant):
    lines, samples = (2000, 2000) if variant == "big" else (30, 32)
    line = np.arange(lines)[:, None]
    sample = np.arange(samples)[None, :]
    lat = (40.0 - 0.25 * line + 0.0 * sample).astype("f4")
    lon = (-100.0 + 0.5 * sample + 0.0 * line).astype("f4")
    lat[0, :2] = np.nan
    lon[0, -3:] = np.nan
    lat[lines - 1, :] = np.nan
    if variant == "holes":
        rng = np.random.default_rng(11)
        holes = rng.random((lines, samples)) < 0.33
        lat[holes & (rng.random((lines, samples)) < 0.5)] = -9999.0
        lon[holes] = np.nan
        lat[11:14, :] = -9999.0
        lon[:, 20] = -9999.0
    with h5py.File(path, "w") as f:
        g = f.create_group("Sigma0_Data")
        for i, name in enumerate(SMAP_DATASETS):
            if name == "cell_lat":
                data = lat
            elif name == "cell_lon":
                data = lon
            elif name.startswith("cylindrical"):
                data = (line * samples + sample + i).astype("u2")
            else:
                data = (np.sin(line * 0.3 + sample * 0.7 + i) * 10 - 20).astype("f8" if i % 2 and variant != "big" else "f4")
            if variant == "int_first" and i == 0:
                data = data.astype("i4")
            if variant == "rank3" and i == 5:
                data = np.stack([data, data])
            if variant == "mismatch" and i == 7:
                data = data[:-1]
            g[name] = data
        m = f.create_group("Metadata").attrs
        m["GranuleName"] = "SMAP_L1C_S0_HIRES_00870_A_20150402T002345_R11850_001.h5"
        m["ProjectID"] = "SMAP"
        m["ShortName"] = np.bytes_(b"SPL1CS0")  # fixed length
        m["OrbitDirection"] = "Ascending"
        m["RangeBeginningDate"] = "2015-04-02"
        m["RangeBeginningTime"] = "00:23:45.123Z"
        m["RangeEndingDate"] = "2015-04-02"
        m["RangeEndingTime"] = "00:26:45.123Z"
        m["StartOrbitNumber"] = np.int32(870)
        m["StopOrbitNumber"] = "871"  # of the wrong class: stays unset
        m["VersionID"] = np.int64(11)
        m["OrbitInclination"] = np.float64(98.12)
        m["GridSpacing"] = np.float32(1.0)
        m["AlgorithmDescriptor"] = "x" * 3000  # longer than its field
        # "InputName" is missing.


def seasat(path, shape):
    # "100x80:empty": the dataset is declared but holds no data; ":external":
    # its data lie in another file.
    shape, _, kind = shape.partition(":")
    dims = tuple(int(v) for v in shape.split("x"))
    data = (np.arange(np.prod(dims)).reshape(dims) % 251 * 1.5 - 7).astype("f4")
    with h5py.File(path, "w") as f:
        group = f.create_group("data")
        if kind == "empty":
            group.create_dataset("HH", shape=dims, dtype="f4")
        elif kind == "external":
            outside = path + ".raw"
            data.tofile(outside)
            group.create_dataset("HH", shape=dims, dtype="f4",
                                 external=[(outside, 0, data.nbytes)])
        else:
            group["HH"] = data


if sys.argv[1] == "smap":
    smap(sys.argv[2], sys.argv[3])
else:
    seasat(sys.argv[2], sys.argv[3])
