"""The type stubs against the module they describe: mypy's stubtest over the names and kinds, the
parameters of every call against the signatures the module gives, mypy over the stubs and the
shipped examples, and a wrong stub that each check refuses."""
import ast
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import tessaro

PACKAGE = pathlib.Path(tessaro.__file__).parent
STUB = PACKAGE / "__init__.pyi"
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

# What stubtest always says of a pybind11 extension, and the stubs cannot say otherwise: its
# classes have pybind11's own metaclass, and a class without a constructor takes any arguments
# (and refuses them all) at runtime.
PYBIND11_ARTEFACTS = [
    re.compile(r"^tessaro\.\w+ is inconsistent, metaclass differs$"),
    re.compile(r'^tessaro\.\w+\.__init__ is inconsistent, stub does not have \*args argument "args"$'),
]


def stubtest(package_parent, cwd):
    """stubtest's findings on the package in `package_parent`, less pybind11's own."""
    env = dict(os.environ, PYTHONPATH=str(package_parent))
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--concise", "tessaro"],
                            capture_output=True, text=True, env=env, cwd=cwd, timeout=300)
    findings = [line for line in result.stdout.splitlines() if line.strip()]
    left = [f for f in findings if not any(p.match(f) for p in PYBIND11_ARTEFACTS)]
    assert result.returncode == 0 or findings, result.stderr
    return left


def split_top_level(text):
    """`text` split at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def runtime_parameters(function):
    """The parameters the module's own signature line gives: (name, keyword-only, default text
    or None), without self."""
    line = (function.__doc__ or "").splitlines()[0]
    match = re.match(r"^\w+\((.*)\) -> .*$", line)
    assert match, f"no signature in the docstring of {function!r}: {line!r}"
    parameters, keyword_only = [], False
    for part in split_top_level(match[1]):
        if part == "*":
            keyword_only = True
            continue
        name, _, rest = part.partition(":")
        default = rest.partition("=")[2].strip() if "=" in rest else None
        if name.strip() != "self":
            parameters.append((name.strip(), keyword_only, default))
    return parameters


def stub_parameters(function):
    """The same of a stubbed function: defaults as the module would print them."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    parameters = [(a.arg, False, d) for a, d in zip(positional, defaults)]
    parameters += [(a.arg, True, d) for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    return [(name, keyword, None if d is None else repr(ast.literal_eval(d)))
            for name, keyword, d in parameters if name != "self"]


def call_mismatches(stub_text):
    """Every stubbed call whose parameters (names, order, keyword-only, defaults) differ from the
    module's, and every stubbed call the module lacks."""
    problems = []

    def compare(path, stub, runtime):
        if runtime is None or not callable(runtime):
            problems.append(f"{path}: not a call of the module")
            return
        if (runtime.__doc__ or "").startswith("Initialize self."):
            return  # a class the module gives no signature for
        want, have = runtime_parameters(runtime), stub_parameters(stub)
        if want != have:
            problems.append(f"{path}: the module takes {want}, the stub says {have}")

    for node in ast.parse(stub_text).body:
        if isinstance(node, ast.FunctionDef):
            compare(node.name, node, getattr(tessaro, node.name, None))
        elif isinstance(node, ast.ClassDef):
            cls = getattr(tessaro, node.name, None)
            if cls is None or issubclass(cls, BaseException):
                continue  # exceptions are Python's own classes; stubtest looks at them
            for member in node.body:
                decorators = {ast.unparse(d) for d in getattr(member, "decorator_list", [])}
                if not isinstance(member, ast.FunctionDef) or "property" in decorators:
                    continue
                if member.name.startswith("__") and member.name != "__init__":
                    continue  # the protocol methods pybind11 gives no signature line
                runtime = cls.__dict__.get(member.name)
                if isinstance(runtime, (staticmethod, classmethod)):
                    runtime = runtime.__func__
                compare(f"{node.name}.{member.name}", member, runtime)
    return problems


# Catches a stub that names something the module lacks, lacks something the module has, or
# gives a property as a method (or the reverse), as mypy's own stub checker finds them.
def test_stubtest_finds_nothing_but_pybind11s_own(tmp_path):
    assert stubtest(PACKAGE.parent, tmp_path) == []


# Catches a stubbed call whose parameters are not the module's: a renamed keyword, a wrong
# default, a keyword-only parameter stubbed as positional, a parameter missing or extra.
def test_every_stubbed_call_takes_the_modules_parameters():
    assert call_mismatches(STUB.read_text()) == []


# Catches stubs that do not type-check themselves, and shipped examples that use the module
# otherwise than the stubs say.
def test_the_stubs_and_the_examples_type_check(tmp_path):
    env = dict(os.environ, MYPYPATH=str(PACKAGE.parent))
    for arguments in (["--strict", "-p", "tessaro"],
                      ["--check-untyped-defs", "--ignore-missing-imports", str(EXAMPLES)]):
        result = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir=/dev/null", *arguments],
                                capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300)
        assert result.returncode == 0, result.stdout + result.stderr


# Catches checks that would pass any stub: a stub with a method the module lacks, a renamed
# keyword and a wrong default is refused by stubtest and by the parameter check.
def test_a_wrong_stub_is_refused(tmp_path):
    text = STUB.read_text()
    wrong = text.replace("    def stop_video(self) -> None: ...\n",
                         "    def stop_video(self) -> None: ...\n    def rewind(self) -> None: ...\n")
    wrong = wrong.replace("def next_frame(self, timeout: _Seconds = 5.0, skip: int = 0,",
                          "def next_frame(self, timeout: _Seconds = 2.0, skip: int = 0,")
    wrong = wrong.replace("def wait_camera(self, timeout:", "def wait_camera(self, patience:")
    assert wrong.count("rewind") == 1 and "= 2.0, skip" in wrong and "patience" in wrong
    copy = tmp_path / "package" / "tessaro"
    shutil.copytree(PACKAGE, copy)
    (copy / "__init__.pyi").write_text(wrong)
    assert any(f.startswith("tessaro.Board.rewind ") for f in stubtest(copy.parent, tmp_path))
    problems = call_mismatches(wrong)
    assert sorted(p.split(":")[0] for p in problems) == ["Board.next_frame", "Board.rewind",
                                                          "Board.wait_camera"]
