#!/usr/bin/env python3
"""Writes the type stub of the kivclient._core extension (``_core.pyi``) from the signatures
and docstrings pybind11 gives its functions, so IDEs complete and explain the object model.

Usage: make_stubs.py PACKAGE_PARENT OUTPUT   (PACKAGE_PARENT holds the built kivclient folder)
"""

import enum
import importlib
import inspect
import re
import sys

PREFIX = "kivclient._core."
KNOWN = {"int", "float", "str", "bool", "bytes", "object", "None", "Any"}
CONTAINERS = {"List": "list", "Dict": "dict", "Tuple": "tuple", "Optional": "Optional"}


def clean_type(text, classes):
    text = text.replace(PREFIX, "")
    # Classes bound after the function that names them appear by their C++ names.
    text = re.sub(r"(?:std::shared_ptr<)?kiv::(\w+)>?", r"\1", text)
    for name, python in CONTAINERS.items():
        text = text.replace(name + "[", python + "[")
    text = re.sub(r"numpy\.ndarray\[[^\]]*\]", "numpy.ndarray", text)

    def word(match):
        name = match.group(0)
        if name in KNOWN or name in classes or name in ("list", "dict", "tuple", "Optional",
                                                         "numpy", "ndarray", "numpy.ndarray"):
            return name
        return "Any"

    if text == "Any":
        return text
    text = re.sub(r"[A-Za-z_][A-Za-z0-9_.]*", word, text)
    return text if re.fullmatch(r"[A-Za-z0-9_.\[\], ]+", text) else "Any"


def split_arguments(text):
    depth, current, parts = 0, "", []
    for char in text:
        if char in "[(":
            depth += 1
        elif char in "])":
            depth -= 1
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def stub_signature(line, classes, method):
    match = re.match(r"^\w*\((.*)\) -> (.+)$", line.strip())
    if not match:
        return None
    arguments = []
    for position, argument in enumerate(split_arguments(match.group(1))):
        if argument.startswith("*"):
            arguments.append(argument)
            continue
        name, _, rest = argument.partition(":")
        annotation, _, default = rest.partition("=")
        name = name.strip()
        if method and position == 0:
            arguments.append("self")
            continue
        typed = f"{name}: {clean_type(annotation.strip(), classes)}"
        arguments.append(typed + (" = ..." if default else ""))
    return f"({', '.join(arguments)}) -> {clean_type(match.group(2), classes)}"


def docstring_of(doc, indent):
    lines = [line for line in (doc or "").splitlines() if not re.match(r"^\w*\(.*\) -> ", line)]
    text = "\n".join(lines).strip().replace('"""', "'''")
    if not text or text.startswith("Overloaded function"):
        return f'{indent}...\n'
    if "\n" in text:
        text = text.replace("\n", "\n" + indent)
    return f'{indent}"""{text}"""\n'


def signatures(doc):
    lines = (doc or "").splitlines()
    if lines and lines[0].endswith("(*args, **kwargs)") and "Overloaded function." in doc:
        return [re.sub(r"^\d+\. ", "", line) for line in lines if re.match(r"^\d+\. ", line)]
    return lines[:1]


def python_signature(function, classes):
    # Functions the package adds in Python: names and defaults, their annotations where they
    # name a class of the module.
    signature = inspect.signature(function)
    parts = []
    for parameter in signature.parameters.values():
        annotation = parameter.annotation
        text = parameter.name
        if isinstance(annotation, str) and annotation in classes:
            text += f": {annotation}"
        if parameter.default is not inspect.Parameter.empty:
            text += " = ..."
        parts.append(text)
    returned = signature.return_annotation
    returned = returned if isinstance(returned, str) and returned in classes else "Any"
    return f"({', '.join(parts)}) -> {returned}"


def write_function(out, name, function, classes, indent, method):
    if inspect.isfunction(function):
        out.append(f"{indent}def {name}{python_signature(function, classes)}:\n")
        out.append(docstring_of(function.__doc__, indent + "    "))
        return
    found = [stub_signature(line, classes, method) for line in signatures(function.__doc__)]
    found = [signature for signature in found if signature]
    if not found:
        found = ["(self, *args: Any, **kwargs: Any) -> Any" if method
                 else "(*args: Any, **kwargs: Any) -> Any"]
    for signature in found:
        if len(found) > 1:
            out.append(f"{indent}@overload\n")
        out.append(f"{indent}def {name}{signature}:\n")
        out.append(docstring_of(function.__doc__, indent + "    "))


def write_class(out, cls, classes):
    bases = [base.__name__ for base in cls.__bases__ if base.__name__ in classes]
    out.append(f"\nclass {cls.__name__}{'(' + ', '.join(bases) + ')' if bases else ''}:\n")
    out.append(docstring_of(cls.__doc__, "    "))
    if hasattr(cls, "__members__"):
        for member in cls.__members__:
            out.append(f"    {member}: ClassVar[{cls.__name__}]\n")
        out.append("    def __int__(self) -> int: ...\n")
        return
    for name, value in sorted(vars(cls).items()):
        if name.startswith("_") and name not in ("__init__", "__len__", "__iter__", "__getitem__",
                                                 "__contains__"):
            continue
        if isinstance(value, property):
            getter = stub_signature(signatures(value.fget.__doc__)[0] if value.fget else "",
                                    classes, True) if value.fget else None
            returned = getter.split(" -> ")[1] if getter else "Any"
            out.append("    @property\n")
            out.append(f"    def {name}(self) -> {returned}:\n")
            out.append(docstring_of(value.__doc__ or (value.fget.__doc__ if value.fget else ""),
                                    "        "))
            if value.fset:
                out.append(f"    @{name}.setter\n")
                out.append(f"    def {name}(self, value: {returned}) -> None: ...\n")
        elif callable(value):
            write_function(out, name, value, classes, "    ", True)


def main():
    sys.path.insert(0, sys.argv[1])
    core = importlib.import_module("kivclient._core")
    classes = {name for name, value in vars(core).items() if inspect.isclass(value)}
    out = ["# Generated from the kivclient._core extension by python/make_stubs.py.\n",
           "from typing import Any, ClassVar, Optional, overload\n\nimport numpy\n"]
    ordered = sorted((value for value in vars(core).values() if inspect.isclass(value)),
                     key=lambda cls: (len(cls.__mro__), cls.__name__))
    for cls in ordered:
        if issubclass(cls, BaseException):
            out.append(f"\nclass {cls.__name__}(Exception):\n")
            out.append(docstring_of(cls.__doc__, "    "))
            out.append("    Number: int\n    Source: str\n    Description: str\n")
            continue
        write_class(out, cls, classes)
    out.append("\n")
    for name, value in sorted(vars(core).items()):
        if inspect.isclass(value) or name.startswith("__"):
            continue
        if callable(value):
            write_function(out, name, value, classes, "", False)
        elif isinstance(value, (int, enum.Enum)) or hasattr(type(value), "__members__"):
            out.append(f"{name}: {type(value).__name__}\n")
    out.append("__version__: str\n")
    with open(sys.argv[2], "w", encoding="utf-8") as handle:
        handle.write("".join(out))


if __name__ == "__main__":
    main()
