# The Python module's toolchain: Debian's own interpreter (the one python3-numpy and
# python3-pybind11 belong to), its development files, NumPy and pybind11. Decides the default of
# TESSARO_BUILD_PYTHON.

# A python3 found first on PATH (a per-user interpreter manager's shim, a virtual environment)
# would build a module that Debian's python3 cannot import. Another one can still be named with
# -DPython3_EXECUTABLE=...
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python interpreter the module is built for")
endif()

set(tessaro_python_default OFF)
# A plain interpreter cannot load an extension built with ASan or TSan (their run-time would have
# to be preloaded), so the sanitizer and fuzzing builds leave the module out.
if(TESSARO_SANITIZE STREQUAL "" AND NOT TESSARO_BUILD_FUZZ)
  find_package(Python3 COMPONENTS Interpreter Development.Module NumPy)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(Python3_FOUND AND pybind11_FOUND)
    set(tessaro_python_default ON)
  else()
    message(STATUS "The Python module is left out: python3-dev, python3-numpy and pybind11-dev "
                   "are needed (scripts/install-deps.sh)")
  endif()
endif()
option(TESSARO_BUILD_PYTHON "Build the Python module (import tessaro) and its tests" ${tessaro_python_default})

if(TESSARO_BUILD_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module NumPy)
  find_package(pybind11 CONFIG REQUIRED)
endif()
