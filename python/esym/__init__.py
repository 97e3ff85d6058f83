"""Elementary symmetric values modulo the prime MOD = 998244353, or any M.

For integers a_1 .. a_n, e_j is the coefficient of t^j in
(1 + a_1 t)(1 + a_2 t) ... (1 + a_n t), modulo MOD, and the answer for a
parameter k is

    e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}   (mod MOD)

as the esym program prints it (1/n is the inverse of n modulo MOD). Values
may be integer numpy arrays of any integer dtype, sequences of ints, or ints
of any size; each counts as its floor residue modulo MOD (-1 is MOD - 1).
The product is formed in a tree of number-theoretic transforms, spread over
the threads (see set_threads), without holding the GIL.

Each call takes modulus=M, 2 <= M < 2^62, in place of MOD: the values, e and
k are then floor residues modulo M, and the results residues in [0, M),
arrays of them of dtype uint64. 1/n is the inverse of n modulo M; when n
shares a factor with M that M does not divide, n has none and the call
raises ValueError.

>>> import esym
>>> esym.answer([1, 2, 3], 2)
6
>>> esym.elementary([1, 2, 3])
array([ 1,  6, 11,  6], dtype=int32)
>>> esym.elementary([1, 2, 3], modulus=7)
array([1, 6, 4, 6], dtype=uint64)
"""

import contextlib
import operator

import numpy as np

from . import _esym

__all__ = ["MOD", "elementary", "answer", "weighted_sum", "set_threads", "threads"]
__version__ = _esym.__version__

MOD = _esym.MOD
"""The prime 998244353, the modulus of every call not given another."""

_MAX_THREADS = 1024
_MODULUS_LIMIT = 2**62


def _integer(value, what):
    # An int, or what stands for one by __index__ (numpy's integer scalars),
    # but not a bool.
    if isinstance(value, (bool, np.bool_)) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}")
    return operator.index(value)


def _modulus(value):
    m = _integer(value, "modulus")
    if not 2 <= m < _MODULUS_LIMIT:
        raise ValueError(f"modulus must be from 2 to 2^62 - 1, not {m}")
    return m


def elementary(values, degree=None, *, modulus=MOD):
    """e_0 .. e_n of the values, or only e_0 .. e_degree.

    e_j is the coefficient of t^j in prod_i (1 + a_i t) modulo the modulus,
    MOD unless given another M (2 <= M < 2^62): e_0 = 1,
    e_1 = a_1 + ... + a_n, e_n = a_1 a_2 ... a_n. With degree D, only the
    first min(D, n) + 1 are formed, by a tree of products truncated to them,
    in time O(n log^2 D).

    values: a one-dimensional numpy array of any integer dtype (int8 ..
    uint64; a contiguous int32 array is read in place), or a sequence of
    ints of any size. Each counts as its floor residue modulo the modulus.

    Returns a numpy array of dtype int32 modulo MOD (every residue is below
    2^31); widen it, e.astype(np.int64), before multiplying two of them.
    Modulo another M, of dtype uint64.

    >>> esym.elementary([1, 2, 3])
    array([ 1,  6, 11,  6], dtype=int32)
    >>> esym.elementary(np.array([1, 2, 3]), degree=1)
    array([1, 6], dtype=int32)
    >>> esym.elementary([-1, 2**70])[1]  # (-1 + 2^70) mod MOD
    754905412
    >>> esym.elementary([-1, 2**70], modulus=2**61 - 1)[1]  # (-1 + 2^9)
    511
    """
    m = _modulus(modulus)
    if degree is None:
        return _esym.elementary(values, -1, m)
    d = _integer(degree, "degree")
    if d < 0:
        raise ValueError(f"degree must be 0 or more, not {d}")
    return _esym.elementary(values, min(d, 2**62), m)


def answer(values, k, *, modulus=MOD):
    """The answer the esym program prints for the values and k.

        e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}  (mod MOD)

    with e_j as in elementary() and 1/n the inverse of n modulo MOD, or
    modulo the modulus M given (then ValueError if n has no inverse: 1/n is
    0 when M divides n). Only the coefficients that k leaves a weight are
    formed (k counts as its residue modulo the modulus: the weights vanish
    past j = k). values as for elementary(); n = len(values) must be at
    least 1 (ValueError otherwise).

    >>> esym.answer([1, 2, 3], 2)
    6
    >>> esym.answer(np.array([2**32 + 5, 3], dtype=np.int64), 2)
    801112068
    >>> esym.answer([1, 2, 3], 2, modulus=10**9 + 7)
    6
    """
    m = _modulus(modulus)
    return _esym.answer(values, _integer(k, "k") % m, m)


def weighted_sum(e, k, *, modulus=MOD):
    """The answer from e = (e_0, ..., e_n), as elementary() gives it.

        e_n - sum_{j=0..n} (-1)^j k (k-1) ... (k-j+1) / n^j * e_{n-j}  (mod MOD)

    k is an int, or an array or sequence of them: then the result is an
    int32 array of k's shape (uint64 modulo another M than MOD), one answer
    for each k, all over the one e. e as the values of elementary(); it
    needs e_0 and e_1 at least (n >= 1). modulus as for answer(); e must be
    the one elementary() gave modulo the same modulus.

    >>> e = esym.elementary([1, 2, 3])
    >>> esym.weighted_sum(e, 2)
    6
    >>> esym.weighted_sum(e, [2, 0, 2 + esym.MOD])
    array([6, 0, 6], dtype=int32)
    """
    m = _modulus(modulus)
    if isinstance(k, (bool, np.bool_)):
        raise TypeError("k must be an integer, not bool")
    if hasattr(type(k), "__index__") and not isinstance(k, np.ndarray):
        return _esym.weighted_sum(e, operator.index(k) % m, m)
    ks = k if isinstance(k, np.ndarray) else np.asarray(k, dtype=_dtype_of_ks(k))
    return _esym.weighted_sums(e, ks.reshape(-1), m).reshape(ks.shape)


def _dtype_of_ks(ks):
    # Python ints that int64 holds (or none at all) go in an int64 array;
    # anything else in an object array, so that each is reduced whole, or
    # refused by its own type.
    try:
        fits = all(type(x) is int and -(2**63) <= x < 2**63 for x in ks)
    except TypeError:
        return None
    return np.int64 if fits else object


def set_threads(count):
    """Spread the work over at most count threads; 0 restores the default.

    The default is the environment's ESYM_THREADS, or where it is unset one
    thread per processor this process may run on, at most its cgroup's CPU
    quota. The count is the process's, for every Python thread; results do
    not depend on it.
    """
    n = _integer(count, "count")
    if not 0 <= n <= _MAX_THREADS:
        raise ValueError(f"count must be from 0 to {_MAX_THREADS}, not {n}")
    _esym.set_threads(n)


@contextlib.contextmanager
def threads(count):
    """Within the with block, spread the work over at most count threads.

    >>> with esym.threads(1):
    ...     esym.answer([1, 2, 3], 2)
    6

    The count before it comes back afterwards. Like set_threads(), it is the
    process's: another Python thread calling esym meanwhile uses it too.
    """
    before = _esym.threads()
    set_threads(count)
    try:
        yield
    finally:
        _esym.set_threads(before)
