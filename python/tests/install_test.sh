#!/usr/bin/env bash
# Installs the module as the README says, into a virtual environment of its own, from a
# copy of the sources, and runs it from there. Usage: install_test.sh PYTHON
set -euo pipefail
py=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
"$py" -c 'import venv, pybind11, setuptools' 2>/dev/null || { echo "no python3-venv, python3-pybind11 or python3-setuptools"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/src"
cp -r "$src/CMakeLists.txt" "$src/cmake" "$src/lib" "$src/include" "$scratch/src/"
mkdir "$scratch/src/python"
cp -r "$src/python/pyproject.toml" "$src/python/setup.py" "$src/python/src" "$src/python/talpix" "$scratch/src/python/"
cd "$scratch"
"$py" -m venv --system-site-packages v
PIP_NO_INDEX=1 v/bin/pip install -q --no-build-isolation ./src/python
cd /
"$scratch/v/bin/python" - <<'PY'
import talpix
text = talpix.encode(b"installed\0bytes", "x.bin")
back = talpix.decode(text)
assert back.name == "X.BIN" and back.data.startswith(b"installed\0bytes") and not back.damaged, back
print("python install ok:", talpix.__file__, talpix.library_version)
PY
