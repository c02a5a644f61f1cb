import os
import sys

# The module is built into build/python; tests import it from there.
_here = os.path.dirname(os.path.abspath(__file__))
_module_dir = os.environ.get("KELD_MODULE_DIR", os.path.join(_here, "..", "..", "build", "python"))
sys.path.insert(0, os.path.abspath(_module_dir))
