"""An internal failure reaches Python as InternalError with its message.

Nothing a caller passes can break an internal invariant, so the test build's
module (`make native-test` builds it with QV_FAULT_INJECTION) has a hook,
`_arm_fault(message)`, that makes the next multi-source row throw on its worker
thread. The installed module must not have it.
"""

import os
import subprocess
import sys
import textwrap

import pytest

from quorvandelix import _quorvandelix as native

FAULT_MODULE = os.environ.get("QV_FAULT_MODULE")


def test_the_installed_module_has_no_hook():
    assert not hasattr(native, "_arm_fault")


@pytest.mark.skipif(not FAULT_MODULE, reason="QV_FAULT_MODULE (set by `make py-test`) names no test build")
def test_an_armed_fault_raises_internal_error_with_its_message():
    # A fresh interpreter: the extension initialises once per process.
    code = textwrap.dedent(
        f"""
        import os, sys
        import numpy as np
        sys.path.insert(0, os.path.dirname({FAULT_MODULE!r}))
        import _quorvandelix as module
        graph = (np.array([0, 1, 1], dtype=np.int64), np.array([1], dtype=np.int32), np.array([2.5]))
        sources = np.array([0, 1, 0], dtype=np.int64)
        module._arm_fault("row driver: injected failure \\u00e9")
        try:
            module.dijkstra_multisource(*graph, sources)
        except BaseException as error:
            print(type(error) is module.InternalError, isinstance(error, Exception), ascii(str(error)))
        print(module.dijkstra_multisource(*graph, sources)[0].tolist())  # armed once
        """
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "True False 'row driver: injected failure \\xe9'",
        "[0.0, 2.5, inf, 0.0, 0.0, 2.5]",
    ]
