from contextlib import AbstractContextManager
from typing import Iterable, Optional, SupportsIndex, Union, overload

import numpy as np
import numpy.typing as npt

_Values = Union[npt.NDArray[np.integer], Iterable[SupportsIndex]]
_Ks = Union[npt.NDArray[np.integer], Iterable[SupportsIndex]]

MOD: int
__version__: str

def elementary(values: _Values, degree: Optional[SupportsIndex] = None) -> npt.NDArray[np.int32]: ...
def answer(values: _Values, k: SupportsIndex) -> int: ...
@overload
def weighted_sum(e: _Values, k: SupportsIndex) -> int: ...
@overload
def weighted_sum(e: _Values, k: _Ks) -> npt.NDArray[np.int32]: ...
def set_threads(count: SupportsIndex) -> None: ...
def threads(count: SupportsIndex) -> AbstractContextManager[None]: ...
