# The extension module, compiled with the library's own sources from the tree this folder
# is in, so that it needs no installed libtalpix. Run through pip (see README.md).
import pathlib
import re

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

here = pathlib.Path(__file__).resolve().parent
top = here.parent
lib = top / "lib"

# The version header CMake makes, made here from the project's version.
version = re.search(r"project\(talpix VERSION (\d+)\.(\d+)\.(\d+)", (top / "CMakeLists.txt").read_text())
generated = here / "build" / "include" / "talpix"
generated.mkdir(parents=True, exist_ok=True)
header = (top / "cmake" / "version.h.in").read_text()
for key, value in (("PROJECT_VERSION_MAJOR", version[1]), ("PROJECT_VERSION_MINOR", version[2]),
                   ("PROJECT_VERSION_PATCH", version[3]), ("PROJECT_VERSION", ".".join(version.groups()))):
    header = header.replace("@" + key + "@", value)
(generated / "version.h").write_text(header)

# What lib/CMakeLists.txt compiles into the library, the C interface aside.
sources = re.search(r"add_library\(talpix_objects OBJECT([^)]*)\)", (lib / "CMakeLists.txt").read_text())[1].split()
sources = ["../lib/" + s for s in sources if s != "talpix_c.cpp"]

setup(
    ext_modules=[
        Pybind11Extension(
            "talpix._talpix",
            ["src/module.cpp"] + sources,
            include_dirs=[str(lib), str(top / "include"), str(here / "build" / "include")],
            cxx_std=20,
            extra_compile_args=["-O2", "-fvisibility=hidden"],
        )
    ],
    cmdclass={"build_ext": build_ext},
)
