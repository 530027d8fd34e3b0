#!/usr/bin/env bash
# The Python module, both ways doc/python.md installs it:
#   1. built by CMake (KESTRAVIN_PYTHON=ON) beside the command line, in
#      build-python/, and its pytest suite run against that command line's
#      bytes (python/tests);
#   2. installed by `pip install --no-build-isolation --no-index .` into a
#      fresh venv made with --system-site-packages, offline, and imported
#      and run from there, away from the source tree;
#      A venv of a Python without numpy (Debian's without its packages, a
#      pyenv one) gets setup.py's message naming that Python instead;
#   3. doc/python.md's picture commands run as the page shows them, on the
#      families benchmark's planted genome: they must print the suggestions
#      and families the page quotes and draw a picture of doc/cutoff.png's
#      size.
#
# Environment (optional): JOBS (build jobs, default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh --for build python
jobs=${JOBS:-4}
# Debian's python3, which has the Debian packages (another python3, such as
# a pyenv one, may come first on PATH).
python=/usr/bin/python3

build=build-python
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF -DKESTRAVIN_WERROR=ON \
  -DKESTRAVIN_PYTHON=ON -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build" -j "$jobs" --target Kestravin _kestravin gen_workload >/dev/null
KESTRAVIN_CLI=$root/$build/Kestravin PYTHONPATH=$root/$build/python \
  "$python" -m pytest -q -p no:cacheprovider python/tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/env"
(cd "$work" && CMAKE_BUILD_PARALLEL_LEVEL=$jobs env/bin/pip install -q --no-build-isolation --no-index "$root")
cd "$work"
env/bin/python - "$root" <<'EOF'
import os, sys
import kestravin
root = sys.argv[1]
assert kestravin.__file__.startswith(os.path.realpath("env")), kestravin.__file__
e = kestravin.edges(os.path.join(root, "examples", "tir_list.dat"), 60)
lines = "".join("%d\t%d\t%d\t%s\n" % (r[0], r[1], r[2], "SameStrand" if r[3] == b"+" else "DiffStrand")
                for r in e.tolist())
assert lines == open(os.path.join(root, "examples", "tir_list.edges60")).read(), "edges differ"
print("python: the venv's module gives examples/tir_list.edges60 (%d edges)" % len(e))
EOF
# 2b. pip from a Python that lacks what the build needs: a venv of Debian's
# Python without its packages, and any other python3 on PATH (pyenv, conda)
# without numpy. setup.py must stop before building, with its one message
# naming that Python, not in setuptools' "invalid command 'bdist_wheel'".
bare=("/usr/bin/python3")
other=$(command -v python3 || true)
if [[ -n $other && $(readlink -f "$other") != $(readlink -f /usr/bin/python3) ]] && ! "$other" -c 'import numpy' 2>/dev/null; then
  bare+=("$other")
fi
for base in "${bare[@]}"; do
  rm -rf "$work/bare"
  "$base" -m venv "$work/bare"
  said=$(cd "$work" && bare/bin/pip install --no-build-isolation --no-index "$root" 2>&1) && status=0 || status=$?
  if [[ $status == 0 || $said == *bdist_wheel* || $said != *"kestravin: $work/bare/bin/python"*" has no numpy"*"/usr/bin/python3 -m venv --system-site-packages"* ]]; then
    echo "python: pip from a venv of $base (no numpy) did not stop with setup.py's message (status $status):" >&2
    echo "$said" | tail -n 20 >&2
    exit 1
  fi
  echo "python: pip from a bare venv of $base: $(grep -o 'kestravin: .* has no [^,]*' <<<"$said" | head -n 1)"
done

env/bin/python -m kestravin plot "$root/examples/tir_list.dat" --cutoff 60 -o "$work/picture.png" >/dev/null
[[ $(head -c 8 "$work/picture.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]

# 3. The page's block after "<!-- picture: NAME -->".
block() {
  awk -v name="$1" '
    $0 == "<!-- picture: " name " -->" {mark = 1; next}
    mark && !inside && /^```/ {inside = 1; next}
    inside && /^```$/ {exit}
    inside {print}' "$root/doc/python.md"
}
mkdir "$work/page" "$work/bin"
ln -s "$root/$build" "$work/page/build"
ln -s "$root/bench" "$work/page/bench"   # the planted genome's generator
ln -s "$python" "$work/bin/python3"
(cd "$work/page" && PATH=$work/bin:$PATH PYTHONPATH=$root/$build/python bash -euo pipefail <(block run) >"$work/said")
diff <(block output) "$work/said"
size() { od -An -tx1 -j16 -N8 "$1" | tr -d ' \n'; }  # the PNG's width and height
[[ $(size "$work/page/cutoff.png") == $(size "$root/doc/cutoff.png") ]]
echo "python: passed (CMake build, pytest, pip install into a venv, plot, the page's picture)"
