"""Times one call of the Python package on values read from a file of int32s,
as esym_library_timing times the library's, for bench/python_vs_cpp:

    python3 bench/python_timing.py CALL FILE THREADS RUNS

CALL: elementary (an int32 array), elementary64 (the same as int64), answer
(k = 1000 on the int32 array, each run the mean of a loop), answer-list (the
same on a list of Python ints). Prints the median of RUNS runs in seconds.
"""

import statistics
import sys
import time

import numpy as np

import esym


def main():
    call, path, threads, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    values = np.fromfile(path, dtype=np.int32)
    wide = values.astype(np.int64) if call == "elementary64" else None
    as_list = values.tolist() if call == "answer-list" else None
    esym.set_threads(threads)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        if call == "elementary":
            e = esym.elementary(values)
            del e
        elif call == "elementary64":
            e = esym.elementary(wide)
            del e
        elif call in ("answer", "answer-list"):
            given = values if call == "answer" else as_list
            loop = 10000
            for _ in range(loop):
                esym.answer(given, 1000)
            times.append((time.perf_counter() - start) / loop)
            continue
        else:
            sys.exit(f"python_timing.py: unknown call {call!r}")
        times.append(time.perf_counter() - start)
    print(f"{statistics.median(times):.9f}")


if __name__ == "__main__":
    main()
