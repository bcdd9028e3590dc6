#!/usr/bin/python3
"""Reference for bench_hardware_signal_path: the same notch and band sections
run by scipy.signal.sosfilt on the same 5 x 8000 samples.

Run the benchmark with TAMRIX_BENCH_DUMP=<folder> first, then
    signal_path_scipy.py <folder>
It prints scipy's throughput (channel samples per second) and the largest
difference between our single-precision output and scipy's.
"""
import sys
import timeit

import numpy as np
from scipy import signal

CHANNELS, SAMPLES, TAPS = 5, 8000, 16


def sections(record):
    """Our coefficient layout (pairs (b2, b1), then (a2, a1), then the gain)
    as scipy's second-order sections and the input gain."""
    taps = int(record[0])
    c = record[1:1 + TAPS]
    m = (taps - 1) // 4
    rows = [[1.0, c[2 * s + 1], c[2 * s], 1.0, c[2 * m + 2 * s + 1], c[2 * m + 2 * s]] for s in range(m)]
    return np.array(rows, dtype=np.float32), np.float32(c[4 * m])


def main():
    folder = sys.argv[1]
    x = np.fromfile(f"{folder}/input.i32", dtype=np.int32).reshape(CHANNELS, SAMPLES)
    ours = np.fromfile(f"{folder}/output.i32", dtype=np.int32).reshape(CHANNELS, SAMPLES)
    coeff = np.fromfile(f"{folder}/sections.f32", dtype=np.float32).reshape(2, 1 + TAPS)
    (notch, g1), (band, g2) = sections(coeff[0]), sections(coeff[1])

    # Stage by stage as the signal path runs: each stage ends on whole counts.
    y = np.rint(signal.sosfilt(notch, x.astype(np.float32) * g1, axis=-1))
    y = np.rint(signal.sosfilt(band, y.astype(np.float32) * g2, axis=-1))
    diff = np.abs(y.astype(np.int64) - ours)
    print(f"largest difference from scipy (float32): {diff.max()} counts; "
          f"{np.count_nonzero(diff)} of {diff.size} samples differ; output range {np.abs(ours).max()} counts")
    y64 = np.rint(signal.sosfilt(notch.astype(np.float64), x * float(g1), axis=-1))
    y64 = np.rint(signal.sosfilt(band.astype(np.float64), y64 * float(g2), axis=-1))
    print(f"largest difference from scipy (float64): {np.abs(y64.astype(np.int64) - ours).max()} counts")

    both = np.vstack([notch, band])
    for dtype in (np.float32, np.float64):
        data = x.astype(dtype) * dtype(g1 * g2)
        sos = both.astype(dtype)
        runs = 200
        best = min(timeit.repeat(lambda: signal.sosfilt(sos, data, axis=-1), number=runs, repeat=5)) / runs
        print(f"scipy sosfilt {np.dtype(dtype).name}: {best * 1e6:.1f} us per block, "
              f"{CHANNELS * SAMPLES / best / 1e6:.1f} M channel samples/s")


if __name__ == "__main__":
    main()
