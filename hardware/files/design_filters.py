#!/usr/bin/python3
"""Designs the shipped filter file TXFILTER.INI (run by hand; needs scipy).

Each filter is a cascade of second-order sections. A section's numerator is
divided by its b0, and the b0s are multiplied into one input gain. The keys
"0".."Taps-1" hold, for M sections: the feed-forward pairs (b2, b1) of every
section, then the feedback pairs (a2, a1) of every section, then the gain.
"""
import sys
import warnings

import numpy as np
from scipy import signal

RATES = [1000, 2000, 5000, 10000]
LOWPASS = [30, 50, 100, 300, 500]
BANDPASS = [(1, 30), (1, 100), (1, 300), (5, 100), (10, 100), (10, 300)]
NOTCHES = [50, 60]
BASELINE = "0.15,0.3,0.6,1.2"


def coefficients(sos):
    sos = np.atleast_2d(sos)
    ff, fb, gain = [], [], 1.0
    for b0, b1, b2, a0, a1, a2 in sos:
        b1, b2, a1, a2 = b1 / a0, b2 / a0, a1 / a0, a2 / a0
        gain *= b0 / a0
        ff += [b2 / (b0 / a0), b1 / (b0 / a0)]
        fb += [a2, a1]
    return ff + fb + [gain]


def band_sections(low, high, rate):
    """A 4th-order Butterworth band-pass as two sections. The section with
    the upper poles takes the zeros at z = 1 and runs first, so the drift is
    removed before the poles near z = 1 act: in the direct form a section's
    poles come before its zeros, and this keeps the state small."""
    z, p, k = signal.butter(2, [low, high], btype="band", fs=rate, output="zpk")
    p = sorted(p, key=lambda v: abs(1 - v))
    near, far = [p[0], p[1]], [p[2], p[3]]
    first = signal.zpk2sos([1, 1], far, 1)[0]
    second = signal.zpk2sos([-1, -1], near, 1)[0]
    sos = np.array([first, second])
    # Overall gain so that the response matches the design.
    w, h_design = signal.freqz_zpk(z, p, k, worN=[np.sqrt(low * high)], fs=rate)
    _, h_ours = signal.sosfreqz(sos, worN=[np.sqrt(low * high)], fs=rate)
    sos[0, :3] *= abs(h_design[0]) / abs(h_ours[0])
    return sos


def delay_ms(sos, rate, f):
    b, a = signal.sos2tf(sos)
    _, gd = signal.group_delay((b, a), w=[f], fs=rate)
    return int(round(gd[0] * 1000.0 / rate))


def section(name, description, low, high, rate, notch, sos, delay):
    c = coefficients(sos)
    lines = [f"[{name}]", f"Description={description}", f"LowCut={low:g}", f"HighCut={high:g}",
             f"Frequency={rate}", f"Notch={notch}", f"Taps={len(c)}", "DFT=0", f"Delay={delay}", "Hidden=0"]
    lines += [f"{i}={v:.9G}" for i, v in enumerate(c)]
    return lines


def main():
    warnings.simplefilter("ignore")
    out = ["[Filters]", f"IIR Filter={BASELINE}", "Type=IIR", ""]
    for rate in RATES:
        for high in LOWPASS:
            if high >= 0.45 * rate:
                continue
            sos = signal.butter(4, high, btype="low", fs=rate, output="sos")
            out += section(f"LP{high}_{rate}", f"Butterworth low-pass {high} Hz", 0, high, rate, 0, sos,
                           delay_ms(sos, rate, high / 10.0))
            out.append("")
        for low, high in BANDPASS:
            sos = band_sections(low, high, rate)
            out += section(f"BP{low}_{high}_{rate}", f"Butterworth band-pass {low}-{high} Hz", low, high, rate, 0,
                           sos, delay_ms(sos, rate, (low * high) ** 0.5))
            out.append("")
        for mains in NOTCHES:
            b, a = signal.iirnotch(mains, 30.0, fs=rate)
            sos = signal.tf2sos(b, a)
            out += section(f"NOTCH{mains}_{rate}", f"Notch {mains} Hz", 0, 0, rate, mains, sos, 0)
            out.append("")
    sys.stdout.buffer.write(("\r\n".join(out)).encode("cp1252"))


if __name__ == "__main__":
    main()
