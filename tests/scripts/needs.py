"""What a script test needs from the machine.

A test whose tool is missing is skipped, not failed: it prints one line per
missing tool, "skipped: TOOL is not installed (PACKAGE)", and exits with 77,
which ctest reports as skipped. tests/setup-debian.sh installs every package
named here.
"""
import importlib.util
import os
import shutil
import subprocess
import sys

SKIP = 77

# Where tests/setup-debian.sh puts the npm packages the tests use: outside
# the repository, in the user's cache.
NODE_MODULES = os.path.join(os.environ.get("XDG_CACHE_HOME")
                            or os.path.join(os.environ.get("HOME", "/tmp"), ".cache"),
                            "echoreq-tests", "node_modules")


def node_has(module):
    if shutil.which("node") is None:
        return False
    env = dict(os.environ, NODE_PATH=NODE_MODULES)
    return subprocess.run(["node", "-e", f"require({module!r})"], env=env,
                          capture_output=True).returncode == 0


def require(programs=(), modules=(), node_modules=()):
    """Skips the test unless every (name, package) is there: programs on
    PATH, Python modules, npm modules that node can load."""
    missing = [(name, f"Debian package {package}")
               for name, package in programs if shutil.which(name) is None]
    missing += [(f"the Python module {name}", f"Debian package {package}")
                for name, package in modules if importlib.util.find_spec(name) is None]
    if any(name == "node" for name, _ in missing):
        node_modules = ()
    missing += [(f"the node module {name}", f"npm package {package}")
                for name, package in node_modules if not node_has(name)]
    if missing:
        for name, package in missing:
            print(f"skipped: {name} is not installed ({package})")
        sys.stdout.flush()
        sys.exit(SKIP)
