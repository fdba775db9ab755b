#!/usr/bin/env bash
# The native lint: clang-format (as a check, or --fix to rewrite) on every C++
# file of ours, then clang-tidy on each library and module source of the
# build in $1 (its compile_commands.json). A file whose text, the headers, the
# .clang-tidy file and the compile flags are unchanged since it last passed
# is not checked again (stamps in $1/tidy/).
set -euo pipefail

build=$1
fix=${2:-}
bin=$(dirname "$0")/../.venv/bin
cd "$(dirname "$0")/.."

git rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
  echo "lint-native: lists the sources with git, so it needs a git checkout" >&2
  exit 1
}
# The generated table keeps its generator's layout.
mapfile -t files < <(git ls-files -co --exclude-standard -- 'src/native/*.[ch]pp' 'tests/native/*.[ch]pp' \
                       'tests/fuzz/*.[ch]pp' 'bench/native/*.[ch]pp' 'tools/pgo/*.[ch]pp' | grep -v 'unicode_escape_ranges.cpp$')
[ ${#files[@]} -gt 0 ] || { echo "lint-native: no C++ sources found" >&2; exit 1; }
if [ "$fix" = "--fix" ]; then
  exec "$bin/clang-format" -i "${files[@]}"
fi
"$bin/clang-format" --dry-run --Werror "${files[@]}" || {
  echo "clang-format: run \`make format-native\`" >&2
  exit 1
}

mkdir -p "$build/tidy"
common=$(cat .clang-tidy $(git ls-files -co --exclude-standard -- 'src/native/*.hpp') "$build/compile_commands.json" |
         sha1sum | cut -c1-12)
stamps=()
for source in $(git ls-files -co --exclude-standard -- 'src/native/*.cpp' 'tools/pgo/*.cpp'); do
  stamp="$build/tidy/$(echo "$source" | tr / _).$common.$(sha1sum < "$source" | cut -c1-12)"
  [ -e "$stamp" ] || stamps+=("$source" "$stamp")
done
[ ${#stamps[@]} -eq 0 ] && exit 0
# Each job checks one source and stamps it when clean; xargs fails if any job did.
# The compile flags are GCC's, whose -Wconversion leaves signedness alone;
# Clang's would add -Wsign-conversion (CMakeLists.txt turns it off likewise).
printf '%s\n' "${stamps[@]}" | xargs -P 2 -n 2 sh -c '
  out=$("$0" -p "$1" --quiet --extra-arg=-Wno-sign-conversion "$2" 2>&1) && status=0 || status=$?
  printf "%s\n" "$out" | grep -v "warnings generated" || true
  [ "$status" -eq 0 ] && rm -f "${3%.*.*}".* && touch "$3"' "$bin/clang-tidy" "$build"
