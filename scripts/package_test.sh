#!/usr/bin/env bash
# Builds the Debian package and tries it as a user would get it:
#  1. a Release build (no -march=native) installed with
#     `cmake --install --prefix` holds exactly the files the package holds;
#     the cluster scripts keep their run bit, the man page and the changelog
#     are compressed, the changelog's latest entry is this version, and the
#     copyright file is the one made from LICENSE;
#  2. `cpack -G DEB` writes kestravin_<version>_<arch>.deb whose Depends names
#     the package of every library the binary links, with the same files and
#     modes, and lintian reports no error on it;
#  3. `apt-get install ./kestravin_*.deb`, then `Kestravin` from PATH, run in
#     an empty directory on the shipped example at cut-off 60, writes the
#     shipped expected edges byte for byte (one thread and every CPU), and
#     the installed workflow, /usr/share/kestravin/snakemake/Snakefile, run
#     from a folder of data by doc/clusters.md's command, joins the same;
#  4. `man Kestravin` shows every option of `Kestravin --help` and the same
#     version (scripts/man_check.sh);
#  5. the package is removed again, also when a step fails.
# Run as root. A kestravin package installed beforehand is left alone: the
# script stops instead.
#
# Environment (optional): PACKAGE_BUILD=build-release (configured as
# scripts/baseline.sh configures it, so that CI builds the shipped binary
# once), JOBS=n build jobs (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if ((EUID != 0)); then
  echo "package_test: must run as root (it installs and removes the package)" >&2
  exit 1
fi
bash scripts/setup.sh --tests
build=${PACKAGE_BUILD:-build-release}
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
export DEBIAN_FRONTEND=noninteractive

status=$(dpkg-query -W -f='${db:Status-Status}' kestravin 2>/dev/null || true)
if [[ -n $status && $status != not-installed ]]; then
  echo "package_test: a kestravin package is already on this machine ($(dpkg-query -W -f='${Version} ${db:Status-Status}' kestravin)); remove it first, this test will not replace it" >&2
  exit 1
fi

tmp=$(mktemp -d)
installed=0
cleanup() {
  local status=$?
  if ((installed)); then
    echo "package_test: removing the package"
    "${apt[@]}" purge kestravin >/dev/null || { echo "package_test: could not remove kestravin" >&2; status=1; }
    if [[ -e /usr/bin/Kestravin ]]; then
      echo "package_test: /usr/bin/Kestravin is still there after removal" >&2
      status=1
    fi
  fi
  rm -rf "$tmp"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVIN_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
if grep -q -- '-march=native' "$build/build.ninja"; then
  echo "package_test: the build uses -march=native" >&2
  exit 1
fi
version=$("$build/Kestravin" --version)
version=${version#Kestravin }
arch=$(dpkg --print-architecture)

# 1. What `cmake --install` puts under a prefix: this list, nothing else.
expected=$(
  {
    echo bin/Kestravin
    echo share/man/man1/Kestravin.1.gz
    echo share/doc/kestravin/README.md
    (cd doc && find . -maxdepth 1 \( -name '*.md' -o -name '*.png' \) | sed 's|^\./|share/doc/kestravin/doc/|')
    echo share/doc/kestravin/copyright
    echo share/doc/kestravin/changelog.gz
    (cd examples && find . -type f | sed 's|^\./|share/doc/kestravin/examples/|')
    (cd examples && find snakemake cluster -type f | sed 's|^|share/kestravin/|')
  } | sort
)
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
got=$(cd "$tmp/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [[ $got != "$expected" ]]; then
  echo "package_test: cmake --install --prefix installed other files than expected:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi
# The modes of the example files as the repository has them (a run bit
# for the scripts).
modes() { (cd "$1" && find . -type f -printf '%m %P\n' | sort -k2); }
want_modes=$(modes examples)
got_modes=$(modes "$tmp/prefix/share/doc/kestravin/examples")
if [[ $got_modes != "$want_modes" ]]; then
  echo "package_test: the installed examples have other modes than in the repository:" >&2
  diff <(echo "$want_modes") <(echo "$got_modes") >&2 || true
  exit 1
fi
doc=$tmp/prefix/share/doc/kestravin
for f in share/man/man1/Kestravin.1.gz share/doc/kestravin/changelog.gz; do
  gzip -t "$tmp/prefix/$f" || { echo "package_test: $f is not gzip" >&2; exit 1; }
done
changelog_version=$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] ||
  { echo "package_test: the changelog's latest entry is $changelog_version, the program's version $version" >&2; exit 1; }
# The copyright file's licence is LICENSE's text, line for line.
if ! cmp -s <(sed -n '/^Copyright (c) /,$p' LICENSE | tail -n +3) \
  <(sed -n '/^License: /,$p' "$doc/copyright" | tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //'); then
  echo "package_test: the licence in share/doc/kestravin/copyright is not the text of LICENSE" >&2
  exit 1
fi
echo "package_test: cmake --install --prefix: $(wc -l <<<"$got") files as expected, scripts runnable, changelog $changelog_version"

# 2. The package.
rm -f "$build"/kestravin_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/kestravin_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
  echo "package_test: cpack wrote no $deb; it wrote: $(ls "$build"/*.deb 2>/dev/null || echo nothing)" >&2
  exit 1
fi
echo "package_test: $deb, $(stat -c %s "$deb") bytes"
echo "--- dpkg -I $(basename "$deb")"
dpkg -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kestravin && $(field Version) == "$version" && $(field Architecture) == "$arch" ]] ||
  { echo "package_test: Package/Version/Architecture are not kestravin/$version/$arch" >&2; exit 1; }
for f in Maintainer Description Section; do
  [[ -n $(field "$f") ]] || { echo "package_test: the package has no $f" >&2; exit 1; }
done
packaged=$(dpkg-deb -c "$deb" | awk '$1 ~ /^[-l]/ {print $6}' | sed 's|^\./usr/||' | sort)
if [[ $packaged != "$expected" ]]; then
  echo "package_test: the package holds other files (under /usr) than cmake --install:" >&2
  diff <(echo "$expected") <(echo "$packaged") >&2 || true
  exit 1
fi
packaged_modes=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ && $6 ~ /\/examples\// {print $1, $6}' |
  sed 's|\./usr/share/doc/kestravin/examples/||' | sort -k2)
want_packaged=$(cd examples && find . -type f -printf '%M %P\n' | sort -k2)
if [[ $packaged_modes != "$want_packaged" ]]; then
  echo "package_test: the packaged examples have other modes than in the repository:" >&2
  diff <(echo "$want_packaged") <(echo "$packaged_modes") >&2 || true
  exit 1
fi
# lintian, Debian's own check of a package: any error fails (warnings and
# notes are shown).
echo "--- lintian $(basename "$deb")"
if ! lintian --fail-on error --info "$deb"; then
  echo "package_test: lintian reports errors on $deb" >&2
  exit 1
fi
# Every library the binary links must come with a dependency on its package.
depends=$(field Depends)
while read -r lib; do
  path=$(ldd "$build/Kestravin" | awk -v l="$lib" '$1 == l {print $3}')
  owner=""
  for p in "$path" "$(realpath "$path" 2>/dev/null)" "${path#/usr}" "/usr$path"; do
    owner=$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1) && [[ -n $owner ]] && break
  done
  if [[ -z $owner ]]; then
    echo "package_test: no package owns $lib ($path), which the binary links" >&2
    exit 1
  fi
  if ! tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF -- "$owner"; then
    echo "package_test: the binary links $lib from $owner, but Depends ($depends) does not name it" >&2
    exit 1
  fi
  echo "package_test: links $lib -> depends on $owner"
done < <(objdump -p "$build/Kestravin" | awk '$1 == "NEEDED" {print $2}')

# Paths of the package that dpkg's path filters (as in slim container
# images, /etc/dpkg/dpkg.cfg.d/) would leave out; the last matching rule
# decides, fragments first, then dpkg.cfg.
filters=$(cat /etc/dpkg/dpkg.cfg.d/[0-9a-zA-Z_-]* /etc/dpkg/dpkg.cfg 2>/dev/null | grep -E '^[[:space:]]*path-(exclude|include)' || true)
excluded_paths() {  # path...
  local path rule glob out
  for path; do
    out=0
    while read -r rule; do
      [[ $rule =~ ^path-(exclude|include)[[:space:]=]+(.*[^[:space:]]) ]] || continue
      glob=${BASH_REMATCH[2]}
      # shellcheck disable=SC2053
      if [[ $path == $glob ]]; then
        [[ ${BASH_REMATCH[1]} == exclude ]] && out=1 || out=0
      fi
    done <<<"$filters"
    ((out)) && echo "$path"
  done
}
# Directories too: a file whose directory is left out cannot be unpacked.
mapfile -t left_out < <(excluded_paths $(dpkg-deb -c "$deb" | awk '{print $6}' | sed -e 's|^\.||' -e 's|/$||' | grep .))
dpkg_options=()
if ((${#left_out[@]})); then
  echo "package_test: dpkg's path filters would leave out ${left_out[*]}; installing them anyway for this test (--path-include)"
  for p in "${left_out[@]}"; do dpkg_options+=(-o "DPkg::Options::=--path-include=$p"); done
fi

# 3. Install it as a user would. apt's sandbox user must be able to read it.
chmod 755 "$tmp"
cp "$deb" "$tmp/"
installed=1
"${apt[@]}" "${dpkg_options[@]}" install "$tmp/$(basename "$deb")"
echo "--- dpkg -L kestravin"
dpkg -L kestravin
bin=$(command -v Kestravin || true)
if [[ $bin != /usr/bin/Kestravin ]]; then
  echo "package_test: Kestravin on PATH is '${bin:-nothing}', not /usr/bin/Kestravin" >&2
  exit 1
fi
[[ $(Kestravin --version) == "Kestravin $version" ]] || { echo "package_test: installed Kestravin --version prints $(Kestravin --version)" >&2; exit 1; }
examples=/usr/share/doc/kestravin/examples
mkdir "$tmp/run"
for threads in 1 0; do
  (cd "$tmp/run" && Kestravin -q -t "$threads" "$examples/tir_list.dat" edges.dat 60)
  if ! cmp "$tmp/run/edges.dat" "$examples/tir_list.edges60"; then
    echo "package_test: Kestravin -t $threads on $examples/tir_list.dat at cut-off 60 differs from $examples/tir_list.edges60" >&2
    exit 1
  fi
  rm "$tmp/run/edges.dat"
done
echo "package_test: Kestravin from PATH, 1 thread and every CPU: $(wc -l <"$examples/tir_list.edges60") edges, byte-identical to the shipped tir_list.edges60"

# The installed workflow, run from a folder of data as doc/clusters.md runs
# it (its block marked "snakemake: run", word for word), on the example in
# two parts.
[[ -x /usr/share/kestravin/cluster/concat.sh ]] || { echo "package_test: no runnable /usr/share/kestravin/cluster/concat.sh" >&2; exit 1; }
mkdir "$tmp/data"
cp "$examples/tir_list.dat" "$tmp/data/tirs.dat"
printf 'cutoff: 60\nparts: 2\nthreads: 1\n' >"$tmp/data/config.yaml"
page_run=$(awk '$0 == "<!-- snakemake: run -->" {mark = 1; next}
  mark && !inside && /^```/ {inside = 1; next} inside && /^```$/ {exit} inside {print}' doc/clusters.md)
[[ $page_run == *" -s /usr/share/kestravin/snakemake/Snakefile "* ]] ||
  { echo "package_test: doc/clusters.md's run block does not use the installed Snakefile: $page_run" >&2; exit 1; }
(cd "$tmp/data" && bash -euo pipefail -c "$page_run" >snakemake.log 2>&1) ||
  { echo "package_test: the installed Snakefile failed from a data folder:" >&2; tail -n 20 "$tmp/data/snakemake.log" >&2; exit 1; }
cmp "$tmp/data/kestravin/edges.dat" "$examples/tir_list.edges60" ||
  { echo "package_test: the installed workflow's edges differ from tir_list.edges60" >&2; exit 1; }
echo "package_test: $page_run, from a folder of data: 2 parts joined, byte-identical to tir_list.edges60"

# 4. The man page as `man Kestravin` shows it. Slim images also leave out
# groff's macros (/usr/share/groff), without which man renders nothing:
# reinstall groff-base with them.
if [[ ! -e /usr/share/groff/current/tmac/an.tmac && -n $(excluded_paths /usr/share/groff/current/tmac/an.tmac) ]]; then
  echo "package_test: dpkg's path filters left out groff's macros; reinstalling groff-base with /usr/share/groff"
  "${apt[@]}" -o 'DPkg::Options::=--path-include=/usr/share/groff/*' install --reinstall groff-base >/dev/null
fi
if man -w Kestravin >/dev/null 2>&1; then
  bash scripts/man_check.sh /usr/bin/Kestravin Kestravin
elif env -u MANPATH man -w Kestravin >/dev/null 2>&1; then
  echo "package_test: man finds no Kestravin page with MANPATH=$MANPATH; checking it without MANPATH"
  env -u MANPATH bash scripts/man_check.sh /usr/bin/Kestravin Kestravin
else
  echo "package_test: LAST RESORT: \`man Kestravin' finds no page although $(dpkg -L kestravin | grep '/man1/' || echo 'no man page is installed');" \
    "checking the page shipped in the package with man -l instead" >&2
  page=$(dpkg -L kestravin | grep '/man1/Kestravin\.1' || true)
  if [[ -z $page || ! -f $page ]]; then
    dpkg-deb -x "$deb" "$tmp/unpacked"
    page=$tmp/unpacked/usr/share/man/man1/Kestravin.1.gz
  fi
  bash scripts/man_check.sh /usr/bin/Kestravin "$page"
fi
echo "package_test: passed"
