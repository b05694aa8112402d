"""The type stubs name what the module has: every public class, function and member of the stub
exists at run time, and every public one at run time is in the stub."""

import ast
import pathlib

import kelworld

STUB = pathlib.Path(kelworld.__file__).with_name("__init__.pyi")


def public(names: object) -> set:
    return {name for name in names if not name.startswith("_")}  # type: ignore[union-attr]


def stubbed() -> dict:
    """Top-level names of the stub; for a class, its members and those of its stubbed bases."""
    tree = ast.parse(STUB.read_text())
    found: dict = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.add(item.name)
                elif isinstance(item, (ast.AnnAssign, ast.Assign)):
                    target = item.target if isinstance(item, ast.AnnAssign) else item.targets[0]
                    members.add(target.id)  # type: ignore[union-attr]
            for base in node.bases:
                if isinstance(base, ast.Name):
                    members |= found.get(base.id) or set()
            found[node.name] = members
        elif isinstance(node, ast.FunctionDef):
            found[node.name] = None
        elif isinstance(node, ast.Assign):
            found[node.targets[0].id] = None  # type: ignore[attr-defined]
    return found


def test_the_stub_and_the_module_name_the_same_things() -> None:
    assert public(stubbed()) == set(kelworld.__all__)


def test_every_class_member_is_stubbed() -> None:
    for name, members in stubbed().items():
        if members is None or name.startswith("_"):
            continue
        runtime = getattr(kelworld, name)
        if issubclass(runtime, BaseException):
            continue
        # An enumeration's "name" and "value" come with its base.
        missing = public(vars(runtime)) - members - {"name", "value"}
        assert not missing, f"{name}: {sorted(missing)} not in the stub"
        for member in members:
            assert hasattr(runtime, member), f"{name}.{member} is not in the module"
