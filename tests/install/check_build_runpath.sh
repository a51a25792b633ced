#!/usr/bin/env bash
# The build tree's programs and libraries look for their libraries only in
# absolute folders or folders relative to themselves ($ORIGIN): no empty entry
# in a run path (the loader reads one as the current folder, where a planted
# library would be loaded), no relative one, and the hosts' installed run path
# leads to the libraries in the build tree too.
#
#   check_build_runpath.sh FILE...
set -uo pipefail
status=0
for file in "$@"; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  if [[ -z $runpath ]]; then
    echo "$file: no run path" >&2; status=1; continue
  fi
  if [[ $runpath == *: || $runpath == :* || $runpath == *::* ]]; then
    echo "$file: an empty entry in its run path [$runpath]" >&2; status=1
  fi
  IFS=: read -r -a entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    if [[ -n $entry && $entry != /* && $entry != '$ORIGIN'* ]]; then
      echo "$file: a relative entry '$entry' in its run path [$runpath]" >&2; status=1
    fi
  done
  # Every library it needs is found (ldd names what is not).
  if ldd "$file" | grep -q "not found"; then
    echo "$file: $(ldd "$file" | grep "not found" | tr -s ' \t' ' ')" >&2; status=1
  fi
done
exit $status
