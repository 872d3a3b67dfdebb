#!/usr/bin/env bash
# The stub of a release build carries no C++ exception runtime: its debug file names no symbol of
# the unwinder or of the exception support (_Unwind_*, __cxa_throw, __gxx_personality_*). The
# Windows stub also imports only the system's DLLs: none of libstdc++, libgcc or winpthread.
#   stub_runtime.sh [RELEASE_BUILD]     by default build/release; also build/windows-release
set -euo pipefail
build=${1:-build/release}
fail() { echo "stub_runtime: $build: $*" >&2; exit 1; }
stub=$build/lib/preinstaller/stub
[[ -f $stub.exe ]] && stub=$stub.exe
[[ -f $stub && -f $stub.debug ]] || fail "no stub with its debug file: build the release preset first"

# nm of the debug file: it keeps the symbol table that the stripped stub has lost.
symbols=$(nm "$stub.debug") || fail "nm cannot read $stub.debug"
[[ $(grep -c . <<<"$symbols") -gt 50 ]] || fail "$stub.debug holds too few symbols to judge"
grep -qE ' T _?main$' <<<"$symbols" || fail "$stub.debug has no main: not the stub's symbols"
runtime=$(grep -E ' _?(_Unwind_[A-Za-z_]+|__cxa_throw|__gxx_personality_[a-z0-9]+)$' <<<"$symbols" |
  awk '{print $NF}' | sort -u || true)
[[ -z $runtime ]] || fail "the stub holds the C++ exception runtime: $(tr '\n' ' ' <<<"$runtime")"

if [[ $stub == *.exe ]]; then
  imports=$(objdump -p "$stub" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [[ -n $imports ]] || fail "objdump finds no imports in $stub"
  foreign=$(grep -E 'libstdc|libgcc|pthread|^lib' <<<"$imports" || true)
  [[ -z $foreign ]] || fail "$stub imports DLLs of the toolchain: $(tr '\n' ' ' <<<"$foreign")"
  echo "stub_runtime: $stub imports $(tr '\n' ' ' <<<"$imports")"
fi
echo "stub_runtime: $stub carries no C++ exception runtime"
