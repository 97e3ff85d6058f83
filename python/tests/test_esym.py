"""The esym package against exact Python integers, and the C++ program.

ESYM_EXECUTABLE names the esym program for the large input; without it
that test is skipped.
"""

import doctest
import importlib.metadata
import inspect
import math
import os
import random
import shutil
import subprocess
import sys
import threading
import tracemalloc

import numpy as np
import pytest

import esym

MOD = 998244353


def oracle_elementary(values, m=MOD):
    """prod (1 + a t) one factor at a time, in Python's exact integers."""
    e = [1]
    for a in values:
        a %= m
        e = [(x + a * y) % m for x, y in zip(e + [0], [0] + e)]
    return e


class NoInverse(Exception):
    pass


def oracle_weighted_sum(e, k, m=MOD):
    n = len(e) - 1
    common = math.gcd(n, m)
    if common not in (1, m):
        raise NoInverse(f"n = {n} is not invertible modulo {m}: gcd(n, M) = {common}")
    inverse = pow(n, -1, m) if common == 1 else 0  # 1/n is 0 when M divides n
    total, falling = 0, 1
    for j in range(n + 1):
        total += (-1) ** j * falling * pow(inverse, j, m) * e[n - j]
        falling *= k - j
    return (e[n] - total) % m


def oracle_answer(values, k, m=MOD):
    return oracle_weighted_sum(oracle_elementary(values, m), k, m)


def random_values(rng, n):
    """Ints of every size, with zeros, negatives and multiples of MOD."""
    pick = [
        lambda: 0,
        lambda: rng.randrange(-10, 10),
        lambda: rng.randrange(-(2**31), 2**31),
        lambda: rng.randrange(-(2**63), 2**64),
        lambda: rng.randrange(-(2**200), 2**200),
        lambda: MOD * rng.randrange(-5, 5),
    ]
    return [rng.choice(pick)() for _ in range(n)]


@pytest.fixture
def rng():
    return random.Random(20261218)


def test_module_constant_and_version():
    # The version the package was installed as is the library's (CMake's).
    assert esym.MOD == MOD
    assert esym.__version__ == importlib.metadata.version("esym")


def test_a_64_bit_value_is_taken_whole():
    # Cut to 32 bits, 2^32 + 5 would read as 5, and the answer as 499122184.
    values = [2**32 + 5, 3]
    for given in (values, np.array(values, np.int64), np.array(values, np.uint64),
                  np.array(values, object), tuple(values)):
        assert esym.answer(given, 2) == 801112068


@pytest.mark.parametrize("n", [1, 2, 3, 5, 17, 33, 64, 100, 257])
def test_answers_match_exact_integers(rng, n):
    values = random_values(rng, n)
    e = oracle_elementary(values)
    assert esym.elementary(values).tolist() == e
    for k in (0, 1, 2, n // 2, n, n + 1, -1, -n, MOD + 3, 2**70, -(2**65),
              rng.randrange(-(2**80), 2**80)):
        assert esym.answer(values, k) == oracle_weighted_sum(e, k), k
        assert esym.weighted_sum(e, k) == oracle_weighted_sum(e, k), k


# Each integer dtype at its extremes and around MOD, in every layout the
# binding meets: native and contiguous, reversed byte order, strided.
DTYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("layout", ["contiguous", "swapped", "strided"])
def test_every_integer_dtype(rng, dtype, layout):
    info = np.iinfo(dtype)
    edges = [info.min, info.max, info.min + 1, info.max - 1, 0, 1]
    edges += [x for x in (MOD - 1, MOD, MOD + 1, -MOD, 2**32 + 5) if info.min <= x <= info.max]
    values = edges + [rng.randrange(int(info.min), int(info.max) + 1) for _ in range(60)]
    array = np.array(values, dtype=dtype)
    if layout == "swapped":
        array = array.astype(array.dtype.newbyteorder())
    elif layout == "strided":
        spaced = np.zeros(2 * len(values), dtype=dtype)
        spaced[::2] = array
        array = spaced[::2]
    assert array.tolist() == values
    e = oracle_elementary(values)
    assert esym.elementary(array).tolist() == e
    assert esym.elementary(array, degree=5).tolist() == e[:6]
    for k in (3, -1, len(values)):
        assert esym.answer(array, k) == oracle_weighted_sum(e, k)
        assert esym.weighted_sum(np.array(e, dtype=dtype if info.max >= MOD else np.int64), k) == \
            oracle_weighted_sum(e, k)


def test_results_are_int32_arrays_of_residues():
    e = esym.elementary(np.array([MOD - 1, -2, 2**40], np.int64))
    assert e.dtype == np.int32 and e.ndim == 1
    assert all(0 <= x < MOD for x in e.tolist())
    sums = esym.weighted_sum(e, np.array([[1, 2], [3, 4]]))
    assert sums.dtype == np.int32 and sums.shape == (2, 2)


def test_a_contiguous_int32_array_is_read_in_place():
    # numpy's allocations are traced; the library's are not. A copy of 2^20
    # values would take 4 MiB of numpy's memory.
    values = np.arange(1, 2**20 + 1, dtype=np.int32)
    for dtype, copied in (("int32", False), ("int16", True)):
        array = values.astype(dtype)
        tracemalloc.start()
        try:
            esym.answer(array, 5)
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        assert (peak >= 2 * 2**20) == copied, (dtype, peak)


ERRORS = [
    # (call, exception, words of its message)
    (lambda: esym.elementary(np.array([1.0, 2.0])), TypeError, "values must be integers, not float64"),
    (lambda: esym.elementary(np.array([True, False])), TypeError, "values must be integers, not bool"),
    (lambda: esym.elementary(np.array([1 + 2j])), TypeError, "not complex128"),
    (lambda: esym.elementary(np.array(["1"])), TypeError, "values must be integers, not <U1"),
    (lambda: esym.elementary(np.array([1, 2], "datetime64[s]")), TypeError, "not datetime64[s]"),
    (lambda: esym.elementary([1, 2.0]), TypeError, "values[1] must be an integer, not float"),
    (lambda: esym.elementary([1, True]), TypeError, "values[1] must be an integer, not bool"),
    (lambda: esym.elementary([np.True_]), TypeError, "values[0] must be an integer, not numpy.bool_"),
    (lambda: esym.elementary([np.float64(1)]), TypeError, "not numpy.float64"),
    (lambda: esym.elementary(np.array([1, 2.5], object)), TypeError, "values[1] must be an integer, not float"),
    (lambda: esym.elementary(["1"]), TypeError, "values[0] must be an integer, not str"),
    (lambda: esym.elementary("12"), TypeError, "values[0] must be an integer, not str"),
    (lambda: esym.elementary(5), TypeError, "values must be a sequence of integers or an integer array, not int"),
    (lambda: esym.elementary(None), TypeError, "not NoneType"),
    (lambda: esym.elementary(np.ones((2, 2), np.int32)), ValueError, "one-dimensional"),
    (lambda: esym.elementary([1], degree=-1), ValueError, "degree must be 0 or more, not -1"),
    (lambda: esym.elementary([1], degree=1.5), TypeError, "degree must be an integer, not float"),
    (lambda: esym.elementary([1], degree=True), TypeError, "degree must be an integer, not bool"),
    (lambda: esym.answer([], 1), ValueError, "esym needs between 1 and 2147483647 values"),
    (lambda: esym.answer(np.array([], np.int32), 1), ValueError, "between 1 and"),
    (lambda: esym.answer([1, 2], 1.0), TypeError, "k must be an integer, not float"),
    (lambda: esym.answer([1, 2], False), TypeError, "k must be an integer, not bool"),
    (lambda: esym.answer([1, 2], "3"), TypeError, "k must be an integer, not str"),
    (lambda: esym.weighted_sum([1], 2), ValueError, "between 1 and"),
    (lambda: esym.weighted_sum([], 2), ValueError, "weighted_sum needs e_0 .. e_n"),
    (lambda: esym.weighted_sum([1, 2], [1, 2.5]), TypeError, "k[1] must be an integer, not float"),
    (lambda: esym.weighted_sum([1, 2], np.array([1, 2.5])), TypeError, "k must be integers, not float64"),
    (lambda: esym.weighted_sum([1, 2], np.array([True])), TypeError, "k must be integers, not bool"),
    (lambda: esym.weighted_sum([1, 2], True), TypeError, "k must be an integer, not bool"),
    (lambda: esym.weighted_sum([1, 2.0], 1), TypeError, "e[1] must be an integer, not float"),
    (lambda: esym.elementary([1], modulus=1), ValueError, "modulus must be from 2 to 2^62 - 1, not 1"),
    (lambda: esym.elementary([1], modulus=0), ValueError, "not 0"),
    (lambda: esym.elementary([1], 2, modulus=-7), ValueError, "not -7"),
    (lambda: esym.answer([1], 1, modulus=2**62), ValueError, f"not {2**62}"),
    (lambda: esym.weighted_sum([1, 2], 1, modulus=2**64 + 3), ValueError, f"not {2**64 + 3}"),
    (lambda: esym.weighted_sum([1, 2], [1], modulus=-(2**70)), ValueError, "not -"),
    (lambda: esym.elementary([1], modulus=7.0), TypeError, "modulus must be an integer, not float"),
    (lambda: esym.answer([1], 1, modulus=True), TypeError, "modulus must be an integer, not bool"),
    (lambda: esym.answer([1], 1, modulus=np.True_), TypeError, "not bool"),
    (lambda: esym.weighted_sum([1, 2], 1, modulus="7"), TypeError, "not str"),
    (lambda: esym.weighted_sum([1, 2], [1], modulus=None), TypeError, "not NoneType"),
    (lambda: esym.elementary([1], None, 7), TypeError, "positional argument"),
    (lambda: esym._esym.answer([1], 1, 1), ValueError, "the modulus must be at least 2 and below 2^62"),
    (lambda: esym.answer([1] * 6, 1, modulus=4), ValueError,
     "n = 6 is not invertible modulo 4: gcd(n, M) = 2"),
    (lambda: esym.weighted_sum([1] * 16, [1, 2], modulus=10**9), ValueError,
     "n = 15 is not invertible modulo 1000000000: gcd(n, M) = 5"),
    (lambda: esym.answer([1, 2.0], 1, modulus=7), TypeError, "values[1] must be an integer, not float"),
    (lambda: esym.set_threads(-1), ValueError, "count must be from 0 to 1024, not -1"),
    (lambda: esym.set_threads(1025), ValueError, "not 1025"),
    (lambda: esym.set_threads(2.0), TypeError, "count must be an integer, not float"),
]


@pytest.mark.parametrize("call, error, words", ERRORS, ids=[e[2] for e in ERRORS])
def test_refusals(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_no_value_is_the_empty_product():
    assert esym.elementary([]).tolist() == [1]
    assert esym.elementary(np.array([], np.uint64), degree=3).tolist() == [1]


@pytest.mark.parametrize("n", [1, 40, 300, 3000])
def test_degree_at_its_edges(rng, n):
    values = random_values(rng, n)
    values[::7] = [0] * len(values[::7])
    e = oracle_elementary(values)
    for degree in (0, 1, 2, 31, 32, 33, n // 2, n - 1, n, n + 1, 10**30):
        got = esym.elementary(values, degree=degree)
        assert got.tolist() == e[: min(degree, n) + 1], degree
        assert esym.elementary(np.array(values, object), degree=np.int64(min(degree, 2**62))).tolist() \
            == e[: min(degree, n) + 1]


def test_many_k_against_one_at_a_time(rng):
    e = esym.elementary(np.array([rng.randrange(MOD) for _ in range(3 * 2**16 + 7)], np.int64))
    ks = [0, 1, 2, -1, 7, 7, 65536, 65537, 100_000, 3 * 2**16 + 7, 10**9, MOD + 3, 2**63 - 1,
          -(2**63)]
    one_at_a_time = [esym.weighted_sum(e, k) for k in ks]
    assert esym.weighted_sum(e, np.array(ks, np.int64)).tolist() == one_at_a_time
    assert esym.weighted_sum(e, ks).tolist() == one_at_a_time
    big = [k + 5 * MOD * 2**80 for k in ks]  # past int64: each reduced whole
    assert esym.weighted_sum(e, big).tolist() == one_at_a_time
    unsigned = np.array([k % 2**64 for k in ks], np.uint64)
    assert esym.weighted_sum(e, unsigned).tolist() == [esym.weighted_sum(e, k % 2**64) for k in ks]
    assert esym.weighted_sum(e, np.array(ks[:4], np.int32).reshape(2, 2)).tolist() == \
        [one_at_a_time[:2], one_at_a_time[2:4]]
    assert esym.weighted_sum(e, []).tolist() == []


# Moduli other than MOD: tiny ones that n reaches and passes, primes,
# composites with small and with large factors, powers of two, and the
# largest allowed size (2^62 - 57 is prime).
MODULI = [2, 3, 5, 7, 6, 65537, 10**9 + 7, 2**31 - 1, 2**32 - 5, 2**32, 2**61 - 1, 2**61,
          4611686018427387847, 10**9]


def values_modulo(rng, n, m):
    """random_values with multiples of M, and residues just below them."""
    values = random_values(rng, n)
    for i in range(0, n, 5):
        values[i] = m * rng.randrange(-(2**70), 2**70) - rng.randrange(2)
    return values


@pytest.mark.parametrize("m", MODULI)
@pytest.mark.parametrize("n", [1, 2, 3, 4, 6, 7, 12, 14, 64, 101, 300])
def test_any_modulus_against_exact_integers(rng, m, n):
    values = values_modulo(rng, n, m)
    e = oracle_elementary(values, m)
    got = esym.elementary(values, modulus=m)
    assert got.dtype == np.uint64 and got.tolist() == e
    assert esym.elementary(np.array(values, object), degree=n // 2, modulus=m).tolist() == \
        e[: n // 2 + 1]
    lossless = [a % 2**63 for a in values]  # in int64 and uint64 arrays, and taken whole
    e_lossless = oracle_elementary(lossless, m)
    for dtype in (np.int64, np.uint64):
        assert esym.elementary(np.array(lossless, dtype), modulus=m).tolist() == e_lossless
    ks = [0, 1, 2, n - 1, n, n + 1, -1, -n, m - 1, m, m + 3, MOD, 2**63 - 1, 2**70, -(2**65),
          rng.randrange(-(2**80), 2**80)]
    try:
        expected = [oracle_weighted_sum(e, k, m) for k in ks]
    except NoInverse as no_inverse:
        for call in (lambda: esym.answer(values, 1, modulus=m),
                     lambda: esym.weighted_sum(e, 1, modulus=m),
                     lambda: esym.weighted_sum(e, ks, modulus=m)):
            with pytest.raises(ValueError) as raised:
                call()
            assert str(raised.value) == str(no_inverse)
        return
    if n % m == 0:
        assert expected == [0] * len(ks)
    for k, want in zip(ks, expected):
        assert esym.answer(values, k, modulus=m) == want, k
        assert esym.weighted_sum(got, k, modulus=m) == want, k
    # e as Python ints past M, and ks in each form weighted_sum takes.
    e_unreduced = [x + m * rng.randrange(-(2**64), 2**64) for x in e]
    sums = esym.weighted_sum(e_unreduced, ks, modulus=m)
    assert sums.dtype == np.uint64 and sums.tolist() == expected
    fitting = [k for k in ks if -(2**63) <= k < 2**63]
    wanted = {k: w for k, w in zip(ks, expected)}
    assert esym.weighted_sum(got, np.array(fitting, np.int64).reshape(1, -1), modulus=m).tolist() \
        == [[wanted[k] for k in fitting]]
    unsigned = [k for k in ks if 0 <= k < 2**64]
    assert esym.weighted_sum(got, np.array(unsigned, np.uint64), modulus=m).tolist() == \
        [wanted[k] for k in unsigned]
    small = [k for k in ks if -(2**31) <= k < 2**31]
    assert esym.weighted_sum(got, np.array(small, np.int32), modulus=m).tolist() == \
        [wanted[k] for k in small]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("m", [3, 2**32, 2**61 - 1, 4611686018427387847])
def test_every_integer_dtype_modulo_any_m(rng, dtype, m):
    info = np.iinfo(dtype)
    values = [info.min, info.max, info.min + 1, info.max - 1, 0, 1]
    values += [rng.randrange(int(info.min), int(info.max) + 1) for _ in range(41)]  # n = 47
    e = oracle_elementary(values, m)
    array = np.array(values, dtype)
    spaced = np.zeros(2 * len(values), dtype)
    spaced[::2] = array
    for array in (array, array.astype(array.dtype.newbyteorder()), spaced[::2]):
        assert esym.elementary(array, modulus=m).tolist() == e
        assert esym.answer(array, -1, modulus=m) == oracle_weighted_sum(e, -1, m)


@pytest.mark.parametrize("m", [2, 6, 65537])
def test_m_dividing_n_gives_0(m):
    # 1/n is 0, and the answer e_n - e_n, at any n that M divides, however large.
    values = list(range(1, m + 1)) * (2 if m < 100 else 1)
    for k in (0, 1, 5, -1):
        assert esym.answer(values, k, modulus=m) == 0
        assert esym.weighted_sum(esym.elementary(values, modulus=m), k, modulus=m) == 0


def test_the_default_modulus_is_mod_and_keeps_int32(rng):
    values = random_values(rng, 50)
    e = esym.elementary(values)
    for given in (MOD, np.int64(MOD)):
        same = esym.elementary(values, modulus=given)
        assert same.dtype == np.int32 and same.tolist() == e.tolist()
        assert esym.answer(values, 7, modulus=given) == esym.answer(values, 7)
        sums = esym.weighted_sum(e, [1, 2], modulus=given)
        assert sums.dtype == np.int32 and sums.tolist() == [esym.weighted_sum(e, k) for k in (1, 2)]
    # A numpy integer, like any int, is a modulus.
    assert esym.answer(values, 7, modulus=np.uint16(7)) == oracle_answer(values, 7, 7)


def test_threads_at_once_get_right_answers(rng):
    inputs = [np.array([rng.randrange(-(2**31), 2**31) for _ in range(2**16)], np.int32)
              for _ in range(2)]
    expected = [(esym.answer(a, -1), esym.elementary(a, degree=100).tolist()) for a in inputs]
    wrong = []

    def work(i):
        for _ in range(20):
            got = (esym.answer(inputs[i], -1), esym.elementary(inputs[i], degree=100).tolist())
            if got != expected[i]:
                wrong.append(i)

    done = threading.Event()

    def change_threads():
        # The count changes only between calls, whatever the threads do.
        count = 1
        while not done.is_set():
            esym.set_threads(count)
            count = count % 4 + 1

    workers = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    changer = threading.Thread(target=change_threads)
    for w in workers + [changer]:
        w.start()
    work(1)
    for w in workers:
        w.join()
    done.set()
    changer.join()
    esym.set_threads(0)
    assert wrong == []


def test_threads_come_back_after_the_with_block():
    esym.set_threads(5)
    try:
        with esym.threads(2):
            assert esym._esym.threads() == 2
            assert esym.answer([1, 2, 3], 2) == 6
        assert esym._esym.threads() == 5
        with pytest.raises(KeyError), esym.threads(1):
            raise KeyError
        assert esym._esym.threads() == 5
    finally:
        esym.set_threads(0)


@pytest.mark.skipif(not os.environ.get("ESYM_EXECUTABLE"), reason="ESYM_EXECUTABLE is not set")
def test_a_large_input_against_the_program(rng, tmp_path):
    n = 2**20
    values = np.array([rng.randrange(-(2**31), 2**31) for _ in range(n)], np.int32)
    path = tmp_path / "input.txt"
    for k in (-1, 1000):
        path.write_text(f"{n} {k}\n" + "\n".join(map(str, values.tolist())) + "\n")
        run = subprocess.run([os.environ["ESYM_EXECUTABLE"], str(path)], capture_output=True,
                             text=True, check=True)
        assert esym.answer(values, k) == int(run.stdout)
        assert esym.answer(values.astype(np.int64) + 3 * MOD * 2**20, k) == int(run.stdout)
        assert esym.weighted_sum(esym.elementary(values), k) == int(run.stdout)
    run = subprocess.run([os.environ["ESYM_EXECUTABLE"], "--elementary", "--degree", "500",
                          str(path)], capture_output=True, text=True, check=True)
    assert esym.elementary(values, degree=500).tolist() == [int(x) for x in run.stdout.split()]
    for m in (2**61 - 1, 2**32 + 1):
        run = subprocess.run([os.environ["ESYM_EXECUTABLE"], "--modulus", str(m), str(path)],
                             capture_output=True, text=True, check=True)
        assert esym.answer(values, 1000, modulus=m) == int(run.stdout)
        run = subprocess.run([os.environ["ESYM_EXECUTABLE"], "--elementary", "--degree", "300",
                              "--modulus", str(m), str(path)], capture_output=True, text=True,
                             check=True)
        assert esym.elementary(values, degree=300, modulus=m).tolist() == \
            [int(x) for x in run.stdout.split()]


def test_a_run_memory_cannot_hold_is_a_memory_error():
    # In a child, under an address-space limit that 2 * 10^7 values and
    # their low coefficients fit in, but not their whole product.
    code = """
import resource
import numpy as np
import esym
values = np.ones(20_000_000, np.int32)
resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))
try:
    esym.elementary(values)
except MemoryError as e:
    print(e)
print(esym.elementary(values, degree=2).tolist())
"""
    environment = dict(os.environ, ESYM_THREADS="1")  # no stacks to count
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=environment)
    assert run.returncode == 0, run.stderr
    refusal, low = run.stdout.splitlines()
    assert refusal.startswith("n = 20000000 needs about "), refusal
    assert refusal.endswith("(ulimit -v: 300 MiB)"), refusal
    n = 20_000_000
    assert low == str([1, n, n * (n - 1) // 2 % MOD])


def test_signatures_and_documentation():
    assert str(inspect.signature(esym.elementary)) == "(values, degree=None, *, modulus=998244353)"
    assert str(inspect.signature(esym.answer)) == "(values, k, *, modulus=998244353)"
    assert str(inspect.signature(esym.weighted_sum)) == "(e, k, *, modulus=998244353)"
    for call in (esym.elementary, esym.answer, esym.weighted_sum):
        assert "(-1)^j k (k-1) ... (k-j+1) / n^j" in call.__doc__ or "prod_i (1 + a_i t)" in call.__doc__
    failures, tried = doctest.testmod(esym, extraglobs={"np": np, "esym": esym})
    assert tried > 5 and failures == 0


def test_the_package_has_its_type_stubs():
    folder = os.path.dirname(esym.__file__)
    assert os.path.isfile(os.path.join(folder, "py.typed"))
    assert os.path.isfile(os.path.join(folder, "__init__.pyi"))


@pytest.mark.skipif(shutil.which("nm") is None, reason="no nm")
def test_the_module_exports_none_of_esyms_code():
    symbols = subprocess.run(["nm", "-D", "-C", "--defined-only", esym._esym.__file__],
                             capture_output=True, text=True, check=True).stdout
    assert " T PyInit__esym" in symbols
    assert "esym::" not in symbols


def test_the_readmes_example_runs(capsys):
    readme = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
    if not os.path.isfile(readme):
        pytest.skip("no README beside the package")
    text = open(readme, encoding="utf-8").read()
    start = text.index("```python readme\n") + len("```python readme\n")
    exec(text[start:text.index("```", start)], {})
    printed = capsys.readouterr().out.splitlines()
    assert printed[-1] == str(oracle_answer([2**70, -1, 3], 2))
